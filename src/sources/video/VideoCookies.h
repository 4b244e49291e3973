#pragma once

#include <QByteArray>
#include <QString>

namespace sources {

// A browser's Cookie header value as a Netscape cookie file for `domain` (written with a leading
// dot): three header lines, then one tab-separated line per "name=value" piece. Empty pieces,
// pieces without "=" and pieces whose name or value holds a tab or a line break are left out.
QByteArray netscapeCookieFile(const QString& cookieHeader, const QString& domain);

// Writes the cookie file of a video-site request (for the video site's main domain) into the
// private cookie folder. Returns the file's path, or the empty text when it could not be written.
// The file is deleted with the record that keeps its path.
QString saveYouTubeCookies(const QString& cookieHeader);

}  // namespace sources
