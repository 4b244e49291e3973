#pragma once

#include <QString>

namespace platform::FileNames {

// The program's one file-name sanitizer (see dravo::SanitizeFileName) for Qt strings.
QString sanitize(const QString& name);
// `base` followed by `ending` within a name's 255 bytes (see dravo::FitFileName): the ending stays
// whole, the base gives way.
QString fit(const QString& base, const QString& ending);
// The last component of a URL's path, percent-decoded and sanitized.
QString fromUrl(const QString& url);

}  // namespace platform::FileNames
