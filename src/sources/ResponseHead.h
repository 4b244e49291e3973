#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace sources {

// What the link probes keep of one HTTP answer: its status, the URL it came from after every
// redirect, and its header lines. The body is never part of it.
struct ResponseHead {
  int status = 0;
  QUrl url;
  QList<QPair<QByteArray, QByteArray>> headers;

  // The first header of that name (compared without regard to case), as UTF-8 text.
  std::optional<QString> header(const QByteArray& name) const;
};

// A whole decimal number with at most one leading "+" or "-" that fits in 64 bits; anything else
// (empty, spaces, other characters, overflow) is no number.
std::optional<qint64> parseInteger(const QString& text);

// The total of a Content-Range value ("bytes 0-0/12345"): the part after the one "/", when it is
// a number. "*" (unknown) and malformed values give nothing.
std::optional<qint64> contentRangeTotal(const QString& value);

// The last non-empty segment of the URL's path, percent-decoded and made safe as a file name;
// nothing when the path is empty or only "/".
std::optional<QString> fileNameFromUrlPath(const QUrl& url);

// Decodes %XX escapes; nothing when an escape is malformed or the bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString& text);

}  // namespace sources
