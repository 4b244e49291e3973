#pragma once

#include "model/DownloadItem.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace torrent {

// The torrent tool's console output turned into the state of a download record. Nothing here
// fails: text that matches none of the patterns changes nothing. Main thread.

// The readout parser: the progress readout lines of a chunk ("[#..." with a percentage and a
// binary size unit) give progress, downloaded and total size, speed and remaining time; every
// "[#" line gives the peers ("CN:") and seeds ("SD:"). While the record is resuming, a chunk
// without real traffic is ignored as a whole. Ends with the progress check and the 100 % cap.
void parseHelperOutput(model::DownloadItem& item, const QString& output);

// The peers ("CN:") and seeds ("SD:") that one readout line gives.
struct ReadoutSwarm {
  std::optional<qint64> peers;
  std::optional<qint64> seeds;
};
ReadoutSwarm readoutSwarmCounts(const QString& line);

// The statistics parser: the diagnostic line for lines that speak of the swarm, and the upload
// speed.
void parseTorrentStatsLine(const QString& output, model::DownloadItem& item);

// Whether a chunk gets a statistics parse now: for a torrent, unless its peer text changed less
// than 5 s before `now`.
bool statisticsParseDue(const model::DownloadItem& item, const QDateTime& now);

// One chunk of a run's standard output, in order: the readout parser, then the statistics parser
// when it is due (on the platform clock).
void handleOutputChunk(model::DownloadItem& item, const QString& chunk);

// The progress from the two sizes, unless the record is resuming or a size is unknown.
void updateAccurateProgress(model::DownloadItem& item);
// The diagnostic line of the two sizes (changes nothing).
void logDownloadedSize(const model::DownloadItem& item);

// A size with its unit ("1.2MiB", "1536KB/s") in bytes; "KB" and "KiB" alike are 1024 bytes, and
// so on up to "TB"/"TiB". Nothing for a text without a size, a unit after a space, lower-case
// units, or a size beyond 64 bits.
std::optional<qint64> parseSizeString(const QString& text);

// The whole numbers written in the text, in order (a run of digits too long for 64 bits is
// skipped).
std::vector<qint64> extractNumbers(const QString& text);

// The text cut at every newline character (a CR LF pair gives an empty line between).
QStringList splitOutputLines(const QString& text);

}  // namespace torrent
