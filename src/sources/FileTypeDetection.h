#pragma once

#include "model/DownloadItem.h"

#include <QString>

namespace sources {

// The file type of a new download from its URL, path or file name alone, without asking the
// server. The end of the whole text counts (query and fragment included). No side effects.
model::DownloadItem::FileType detectFileType(const QString& text);

}  // namespace sources
