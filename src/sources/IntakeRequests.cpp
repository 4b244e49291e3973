/*
 * Turns loosely typed request dictionaries into the typed requests of the header: variant maps
 * from posters, and JSON values from the extension's queue. The three value helpers check the
 * exact stored type and give nothing on a mismatch, so each reader falls back to its field's
 * default rather than converting, say, a number into text. A missing required text makes the whole
 * read fail, or marks a queue entry incomplete; file names pass through cleanFilename with the
 * URL's name as fallback.
 */
#include "sources/IntakeRequests.h"

#include "model/URLParts.h"
#include "sources/video/VideoFileNames.h"

#include <QJsonObject>

#include <cmath>
#include <limits>

namespace sources {

std::optional<QString> textValue(const QVariant& value) {
  // Exact type only: an integer or byte array stored under a text key counts as missing, although
  // QVariant could convert it.
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

std::optional<bool> boolValue(const QVariant& value) {
  if (value.typeId() != QMetaType::Bool) return std::nullopt;
  return value.toBool();
}

std::optional<qint64> int64Value(const QVariant& value) {
  // Signed types fit as they are; unsigned ones only up to 2^63 - 1; floating values only when
  // finite and whole, so 3.0 gives 3 while 3.5 and NaN give nothing.
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
      return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort: {
      const qulonglong n = value.toULongLong();
      if (n > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) return std::nullopt;
      return static_cast<qint64>(n);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = value.toDouble();
      // 2^63 itself does not fit; every double below it that is whole does.
      if (!std::isfinite(d) || d != std::trunc(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
        return std::nullopt;
      }
      // The range check admits -2^63 itself, which is exact as a double and the smallest qint64,
      // so this cast stays in range.
      return static_cast<qint64>(d);
    }
    default:
      return std::nullopt;
  }
}

std::optional<NewDownloadRequest> readNewDownloadRequest(const QVariantMap& info) {
  const auto url = textValue(info.value(QStringLiteral("url")));
  if (!url) return std::nullopt;
  NewDownloadRequest request;
  request.url = *url;
  const auto name = textValue(info.value(QStringLiteral("fileName")));
  // A given name is cleaned; without a name text the URL's name is cleaned instead, and when the
  // cleaned result is empty the uncleaned URL name below takes its place with fileNameGiven false.
  request.fileName = cleanFilename(name ? *name : model::fileNameFromURL(*url));
  request.fileNameGiven = name && !request.fileName.isEmpty();
  if (request.fileName.isEmpty()) request.fileName = model::fileNameFromURL(*url);
  // Missing, fractional, non-numeric or out-of-range sizes all become 0.
  request.fileSize = int64Value(info.value(QStringLiteral("fileSize"))).value_or(0);
  request.source = textValue(info.value(QStringLiteral("source"))).value_or(QStringLiteral("unknown"));
  request.showAddDownloadOnly = boolValue(info.value(QStringLiteral("showAddDownloadOnly"))).value_or(false);
  request.userAgent = textValue(info.value(QStringLiteral("userAgent"))).value_or(QString());
  auto referer = textValue(info.value(QStringLiteral("referer")));
  // "referer" wins when both are present as text; the other spelling is read only when it is
  // absent or not text.
  if (!referer) referer = textValue(info.value(QStringLiteral("referrer")));
  request.referer = referer.value_or(QString());
  request.cookie = textValue(info.value(QStringLiteral("cookie"))).value_or(QString());
  request.headersOrigin = textValue(info.value(QStringLiteral("headersOrigin"))).value_or(QString());
  const QVariant receipt = info.value(QLatin1String(kIntakeReceiptKey));
  // Only a value stored with the IntakeReceipt metatype is taken; any other callable or value
  // leaves the receipt empty.
  if (receipt.metaType() == QMetaType::fromType<IntakeReceipt>()) request.receipt = receipt.value<IntakeReceipt>();
  return request;
}

std::optional<VideoRequest> readVideoRequest(const QVariantMap& info) {
  const auto url = textValue(info.value(QStringLiteral("url")));
  const auto title = textValue(info.value(QStringLiteral("title")));
  const auto quality = textValue(info.value(QStringLiteral("quality")));
  if (!url || !title || !quality) return std::nullopt;
  VideoRequest request{*url, *title, *quality, {}};
  const QVariant headers = info.value(QStringLiteral("headers"));
  QVariantMap map;
  if (headers.typeId() == QMetaType::QVariantMap) {
    map = headers.toMap();
  } else if (headers.typeId() == QMetaType::QVariantHash) {
    const QVariantHash hash = headers.toHash();
    for (auto it = hash.begin(); it != hash.end(); ++it) map.insert(it.key(), it.value());
  }
  for (auto it = map.begin(); it != map.end(); ++it) {
    const auto value = textValue(it.value());
    // One non-text value discards every header collected so far, yet the request itself is still
    // returned.
    if (!value) {
      request.headers.clear();  // not a dictionary of texts: no headers at all
      return request;
    }
    request.headers.insert(it.key(), *value);
  }
  return request;
}

std::optional<QString> headerValue(const QMap<QString, QString>& headers, const char* name) {
  const QString usual = QString::fromLatin1(name);
  // QMap lookup is exact, so the usual and lower-case spellings are tried directly before the full
  // case-insensitive scan; with several spellings present, "User-Agent" wins over "user-agent",
  // which wins over the first other match in key order.
  for (const QString& key : {usual, usual.toLower()}) {
    const auto it = headers.constFind(key);
    if (it != headers.constEnd()) return *it;
  }
  for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
    if (it.key().compare(usual, Qt::CaseInsensitive) == 0) return *it;
  }
  return std::nullopt;
}

QueueEntry readQueueEntry(const QJsonValue& value) {
  QueueEntry entry;
  if (!value.isObject()) {
    entry.kind = QueueEntry::Kind::notADictionary;
    return entry;
  }
  const QJsonObject object = value.toObject();
  const auto text = [&](const char* key) -> std::optional<QString> {
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString();
  };
  // Missing or non-boolean flags read as false.
  const auto flag = [&](const char* key) {
    const QJsonValue v = object.value(QLatin1String(key));
    return v.isBool() && v.toBool();
  };
  // From here on, any early return leaves the entry incomplete.
  entry.kind = QueueEntry::Kind::incomplete;
  const auto url = text("url");
  // A video entry needs url, title and quality; its other keys are ignored.
  if (flag("isYouTube")) {
    const auto title = text("title");
    const auto quality = text("quality");
    if (!url || !title || !quality) return entry;
    entry.kind = QueueEntry::Kind::video;
    entry.url = *url;
    entry.title = *title;
    entry.quality = *quality;
    return entry;
  }
  const auto name = text("fileName");
  if (!url || !name) return entry;
  entry.kind = QueueEntry::Kind::file;
  entry.url = *url;
  entry.fileName = cleanFilename(*name);
  if (entry.fileName.isEmpty()) entry.fileName = model::fileNameFromURL(*url);
  entry.detectionMethod = text("detectionMethod").value_or(QStringLiteral("unknown"));
  entry.hasRedirects = flag("hasRedirects");
  entry.isIntermediatePage = flag("isIntermediatePage");
  entry.userAgent = text("userAgent").value_or(QString());
  entry.referrer = text("referrer").value_or(QString());
  entry.cookie = text("cookie").value_or(QString());
  return entry;
}

}  // namespace sources
