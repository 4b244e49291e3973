#pragma once

#include "manager/DownloadManagerViewModel.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace torrent {

using TorrentFile = manager::DownloadManagerViewModel::TorrentFile;
using TorrentInfo = manager::DownloadManagerViewModel::TorrentInfo;
using TorrentFilePriority = TorrentFile::TorrentFilePriority;

// A file as the tool's listing gives it: selected, its path as its name, no progress, normal
// priority.
TorrentFile listedTorrentFile(qint64 index, const QString& name, qint64 size);

// The priorities' texts ("skip", "low", "normal", "high"), and the exact reverse.
QString torrentFilePriorityText(TorrentFilePriority priority);
std::optional<TorrentFilePriority> torrentFilePriorityFromText(const QString& text);
const QList<TorrentFilePriority>& allTorrentFilePriorities();

// The JSON forms: members in their fixed order, the id never written. A file needs all seven
// members; a summary all but "creationDate" (seconds since 2001-01-01 UTC, written only when
// present). A value read gets a new id. Nothing (and the reason) for a missing member, a member
// of the wrong form or an unknown priority.
QByteArray encodeTorrentFile(const TorrentFile& file);
std::optional<TorrentFile> decodeTorrentFile(const QJsonObject& object, QString* error = nullptr);
QByteArray encodeTorrentInfo(const TorrentInfo& info);
std::optional<TorrentInfo> decodeTorrentInfo(const QJsonObject& object, QString* error = nullptr);

}  // namespace torrent
