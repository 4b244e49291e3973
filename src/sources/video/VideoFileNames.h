#pragma once

#include "model/DownloadItem.h"

#include <QString>

namespace sources {

// The file name of a video download: the title (with characters that cannot stand in a file name
// replaced by "_"), "_ [", the quality's label, "]" and ".mp4", e.g. "My Video_ [720p].mp4". When
// that name is taken, by a file in `folder` or by a record of `downloads` saved to that folder,
// "_1", "_2", ... go before ".mp4" until a free name is found. `folder` is the Downloads folder
// ("~/Downloads" expanded) unless given.
QString generateUniqueFilename(const QString& title, const QString& quality, const model::DownloadList& downloads,
                               const QString& folder = {});

// A file name that arrived with a path reduced to its last component ("folder/file.zip" gives
// "file.zip") and passed through the program's file-name sanitizer. The empty text stays empty.
QString cleanFilename(const QString& name);

}  // namespace sources
