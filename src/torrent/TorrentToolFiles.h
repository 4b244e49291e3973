#pragma once

#include <QString>
#include <QStringList>

namespace torrent {

// The torrent tool's leftovers of one download in the tool folder: the per-download names, the
// shared session and DHT names, and (when asked) the torrent-file names, in the order they are
// tried. Every name is `fileName` with a fixed suffix, or a fixed shared name.
QStringList toolFileNames(const QString& fileName, bool includeTorrentFiles);

// Deletes those exact names in `toolFolder` and, when `fileName` contains "_", in the tool
// folder's sub-folder of that name; nothing else is touched (no folder, nothing recursive,
// nothing outside the tool folder). Each deletion and failure is logged; missing names are not.
void deleteToolFiles(const QString& toolFolder, const QString& fileName, bool includeTorrentFiles);

}  // namespace torrent
