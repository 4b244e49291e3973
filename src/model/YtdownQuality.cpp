/*
 * Converts a quality record to and from JSON and reads a pixel height from its resolution text,
 * using its own strict decimal parser that accepts no spaces, no locale forms and no overflow.
 */
#include "model/YtdownQuality.h"

#include <QJsonValue>

#include <limits>

namespace model {
namespace {

// An optional "+" or "-" followed by ASCII digits only; nullopt for anything else or on overflow.
std::optional<qint64> parseDecimal(QStringView text) {
  bool negative = false;
  if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
    negative = text.front() == u'-';
    text = text.mid(1);
  }
  if (text.isEmpty()) return std::nullopt;
  // A negative number may reach one more than the positive limit: 9223372036854775808 for qint64's
  // minimum.
  const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
  quint64 value = 0;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    const quint64 digit = c.unicode() - u'0';
    // Checks value * 10 + digit <= limit without overflowing: with the positive limit, value
    // 922337203685477580 takes digit 7 but rejects 8.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // Negating 2^63 as qint64 would overflow, so that one value maps straight to the minimum.
  if (negative) return value == limit ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(value);
  return static_cast<qint64>(value);
}

}  // namespace

qint64 YtdownQuality::heightFromResolution() const {
  // Empty parts are dropped, so "1920x" gives 1920 and "x" gives 0; an upper-case "1920X1080" is
  // one piece that is not a number, so 0.
  const QStringList pieces = mediaRes.split(QLatin1Char('x'), Qt::SkipEmptyParts);
  if (pieces.isEmpty()) return 0;
  return parseDecimal(pieces.last()).value_or(0);
}

QJsonObject YtdownQuality::toJson() const {
  QJsonObject o{{QStringLiteral("mediaUrl"), mediaUrl},
                {QStringLiteral("mediaQuality"), mediaQuality},
                {QStringLiteral("mediaRes"), mediaRes},
                {QStringLiteral("mediaExtension"), mediaExtension},
                {QStringLiteral("mediaType"), mediaType}};
  if (mediaFileSize) o.insert(QStringLiteral("mediaFileSize"), *mediaFileSize);
  return o;
}

std::optional<YtdownQuality> YtdownQuality::fromJson(const QJsonObject& object) {
  YtdownQuality q;
  const std::pair<const char*, QString*> required[] = {{"mediaUrl", &q.mediaUrl},
                                                       {"mediaQuality", &q.mediaQuality},
                                                       {"mediaRes", &q.mediaRes},
                                                       {"mediaExtension", &q.mediaExtension},
                                                       {"mediaType", &q.mediaType}};
  for (const auto& [key, field] : required) {
    const QJsonValue v = object.value(QLatin1String(key));
    // A missing or non-string required field rejects the whole record; the member defaults are
    // never used for it.
    if (!v.isString()) return std::nullopt;
    *field = v.toString();
  }
  const QJsonValue size = object.value(QStringLiteral("mediaFileSize"));
  // The size may be a string, absent or null (null means no size); any other JSON type rejects the
  // record.
  if (size.isString()) {
    q.mediaFileSize = size.toString();
  } else if (!size.isUndefined() && !size.isNull()) {
    return std::nullopt;
  }
  return q;
}

}  // namespace model
