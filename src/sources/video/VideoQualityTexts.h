#pragma once

#include <QString>

namespace sources {

// The texts that describe a video quality. A requested quality (as a browser extension words it,
// in English, Arabic or French) is turned into one canonical form, which is kept with the record
// and later read back for the file name's label and for choosing among the service's qualities.

// The canonical form of a requested quality: the format selector of the height it names, the
// selector of the best quality, "worst", or the request itself when no rule knows it.
QString normalizeQuality(const QString& quality);

// The format selector of a height, e.g. for 720:
// bestvideo[height<=720][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=720]+bestaudio/best[height<=720]
QString formatSelectorForHeight(qint64 height);

// The short label of a quality or format selector for a file name: "720p", "4K", "Best Quality",
// "Lowest Quality", "Best Available", or the text in upper case.
QString qualityLabel(const QString& quality);

}  // namespace sources
