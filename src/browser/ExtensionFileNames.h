#pragma once

#include <QString>

namespace browser {

// The file-name cleaning that the browser bridges apply to titles: each of the ten characters
// / \ ? % * | " < > : becomes "_", then white space and line breaks are trimmed from both ends.
// Everything else stays (letters of any script, dots, inner spaces). The result is not yet a safe
// file name: a name that goes into a record passes through the program's file-name sanitizer too.
QString sanitizeFileName(const QString& text);

// The file name of a stream that an extension captured: the cleaned page title, "_", the time
// in whole seconds since 1970 and "." with "webm" for the video type webm (any case) or "mp4"
// for every other type. Without a title: the last path component of the URL as it stands, or,
// when the URL has none, "video_", the time and the extension.
QString videoFileName(const QString& url, const QString& pageTitle, const QString& videoType, qint64 secondsSince1970);

// The last component of a URL's path, percent-decoded, trailing "/" ignored: empty when the text
// is not a URL or its path has none ("" or "/").
QString lastPathComponent(const QString& url);
// A file's name from its URL alone: the last path component as it stands, or "download_", the time
// in whole seconds since 1970 and ".bin".
QString downloadFileName(const QString& url, qint64 secondsSince1970);
// A stream's name from its URL alone: the last path component (".mp4" appended when it has no
// "."), or "video_", the time and ".mp4".
QString streamFileName(const QString& url, qint64 secondsSince1970);

}  // namespace browser
