#pragma once

#include <QString>

namespace platform::FileNames {

// The program's one file-name sanitizer (see dravo::SanitizeFileName) for Qt strings.
QString sanitize(const QString& name);
// The last component of a URL's path, percent-decoded and sanitized.
QString fromUrl(const QString& url);

}  // namespace platform::FileNames
