/*
 * Parses the parts of a response head that the link probes use: header lookup, integers,
 * Content-Range totals, file names from URL paths and percent-decoding. Each helper answers
 * nothing, never a partial value, on malformed input.
 */
#include "sources/ResponseHead.h"

#include "platform/FileNames.h"

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace sources {

std::optional<QString> ResponseHead::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    // A linear scan, so with a repeated header the earliest line wins.
    if (key.compare(name, Qt::CaseInsensitive) == 0) return QString::fromUtf8(value);
  }
  return std::nullopt;
}

std::optional<qint64> parseInteger(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::string_view number(bytes.constData(), static_cast<size_t>(bytes.size()));
  std::string_view digits = number;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // The sign is checked apart from the digits, so a lone "-" or "+" leaves no digits and gives
  // nothing.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  if (number.front() == '+') number.remove_prefix(1);  // from_chars takes "-" but not "+"
  qint64 value = 0;
  const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Overflow makes from_chars report an error, so "9223372036854775808" gives nothing.
  if (error != std::errc() || stop != number.data() + number.size()) return std::nullopt;
  return value;
}

std::optional<qint64> contentRangeTotal(const QString& value) {
  const QStringList parts = value.split(QLatin1Char('/'));
  if (parts.size() != 2) return std::nullopt;
  return parseInteger(parts[1]);
}

std::optional<QString> fileNameFromUrlPath(const QUrl& url) {
  // A path such as "/" or "//" has nothing left once its slashes go.
  if (url.path().remove(QLatin1Char('/')).isEmpty()) return std::nullopt;
  return platform::FileNames::fromUrl(url.toString(QUrl::FullyEncoded));
}

std::optional<QString> percentDecoded(const QString& text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const QByteArray in = text.toUtf8();
  QByteArray out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.append(in[i]);
      continue;
    }
    // A "%" needs two more characters, so "ab%4" gives nothing.
    if (i + 2 >= in.size()) return std::nullopt;
    const int high = hex(in[i + 1]);
    const int low = hex(in[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.append(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // A stateless decoder judges the bytes on their own: "%C3%A9" gives "é", while a lone "%E9"
  // fails as invalid UTF-8.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = decoder.decode(out);
  if (decoder.hasError()) return std::nullopt;
  return decoded;
}

}  // namespace sources
