#pragma once

#include "model/DownloadItem.h"

#include <QString>

#include <optional>

namespace torrent {

// The kinds of trouble that the torrent tool's error output names, tested in order on a whole
// chunk (case-sensitive; the first row that holds decides).
struct TorrentErrorRow {
  int number = 0;      // 1 to 7, in testing order
  QString diagnostic;  // the line written for the chunk
  // The hard errors (rows 1 to 4 and 7) fail the download with these texts; the others only
  // write their line.
  std::optional<QString> errorMessage;
  std::optional<QString> notificationMessage;
  bool failsDownload() const { return errorMessage.has_value(); }
};
std::optional<TorrentErrorRow> classifyTorrentErrorOutput(const QString& chunk);

// Applies a chunk of a torrent record's error output: logs it, writes the row's line and, for a
// hard error, marks the record failed with the row's text. The row that decided, if any (nothing
// for a record that is not a torrent's).
std::optional<TorrentErrorRow> applyTorrentErrorOutput(model::DownloadItem& item, const QString& chunk);

// What an exit status of the tool means, and what the user may try.
QString torrentErrorDescription(int status);
QString torrentErrorSuggestion(int status);

}  // namespace torrent
