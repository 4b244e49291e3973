/*
 * Turns a service reply body into YtdownResponse with two levels of strictness. The root must be a
 * JSON object. Its "api" object, when present and not null, is read through StrictReader, where a
 * present value of the wrong JSON type fails the whole decode with a message naming that field.
 * Elements of mediaItems must be objects, but their own fields go through lenientText, where any
 * non-string is simply left unset. A reply without api decodes to an empty response, not an error.
 */
#include "sources/video/YtdownResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace sources {
namespace {

// Reads fields of one object strictly; the first field of a wrong type is remembered.
class StrictReader {
 public:
  explicit StrictReader(const QJsonObject& object) : object_(object) {}

  std::optional<QString> text(const char* key) {
    const QJsonValue v = present(key);
    if (v.isUndefined()) return std::nullopt;
    if (!v.isString()) return fail(key);
    return v.toString();
  }
  // Accepts only a JSON number that is whole, finite and within qint64. For example, 12.0 reads as
  // 12, while 12.5, 1e19 or the text "12" mark the field wrong.
  std::optional<qint64> integer(const char* key) {
    const QJsonValue v = present(key);
    if (v.isUndefined()) return std::nullopt;
    const double d = v.toDouble();
    // Every whole number a signed 64-bit field holds; 2^63 itself is out of range.
    if (!v.isDouble() || !std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0) {
      return fail<qint64>(key);
    }
    // toInteger keeps a value that is held exactly as an integer, and otherwise falls back to the
    // checked double.
    return v.toInteger(static_cast<qint64>(d));
  }
  std::optional<QJsonObject> object(const char* key) {
    const QJsonValue v = present(key);
    if (v.isUndefined()) return std::nullopt;
    if (!v.isObject()) return fail<QJsonObject>(key);
    return v.toObject();
  }
  std::optional<QJsonArray> array(const char* key) {
    const QJsonValue v = present(key);
    if (v.isUndefined()) return std::nullopt;
    if (!v.isArray()) return fail<QJsonArray>(key);
    return v.toArray();
  }

  const QString& wrongField() const { return wrong_; }

 private:
  // Absent and null both read as "not there".
  QJsonValue present(const char* key) const {
    const QJsonValue v = object_.value(QLatin1String(key));
    return v.isNull() ? QJsonValue(QJsonValue::Undefined) : v;
  }
  template <typename T = QString>
  std::optional<T> fail(const char* key) {
    if (wrong_.isEmpty()) wrong_ = QLatin1String(key);
    return std::nullopt;
  }

  const QJsonObject& object_;
  QString wrong_;
};

// A missing, null, numeric or other non-string value all give nullopt.
std::optional<QString> lenientText(const QJsonObject& object, const char* key) {
  const QJsonValue v = object.value(QLatin1String(key));
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

QString wrongType(const QString& field) {
  return QStringLiteral("The video service's reply has a value of the wrong type for \"%1\"").arg(field);
}

}  // namespace

YtdownMediaItem YtdownMediaItem::fromJson(const QJsonObject& object) {
  YtdownMediaItem item;
  item.mediaUrl = lenientText(object, "mediaUrl");
  item.mediaQuality = lenientText(object, "mediaQuality");
  item.mediaRes = lenientText(object, "mediaRes");
  item.mediaFileSize = lenientText(object, "mediaFileSize");
  item.mediaExtension = lenientText(object, "mediaExtension");
  item.type = lenientText(object, "type");
  return item;
}

std::optional<YtdownResponse> YtdownResponse::decode(const QByteArray& body, QString* error) {
  auto failWith = [&](const QString& reason) -> std::optional<YtdownResponse> {
    if (error) *error = reason;
    return std::nullopt;
  };
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    return failWith(QStringLiteral("The video service's reply is not valid JSON (%1)").arg(parseError.errorString()));
  }
  if (!doc.isObject()) return failWith(QStringLiteral("The video service's reply is not a JSON object"));

  const QJsonObject root = doc.object();
  StrictReader top(root);
  // Only api is read from the root; any other root field is ignored.
  const std::optional<QJsonObject> apiObject = top.object("api");
  if (!top.wrongField().isEmpty()) return failWith(wrongType(top.wrongField()));

  YtdownResponse response;
  // With api absent or null, a listing yields no qualities and a conversion poll sees no link.
  if (!apiObject) return response;

  StrictReader r(*apiObject);
  YtdownApiData api;
  api.status = r.text("status");
  api.message = r.text("message");
  if (const auto items = r.array("mediaItems")) {
    std::vector<YtdownMediaItem> list;
    list.reserve(static_cast<size_t>(items->size()));
    for (const QJsonValue& element : *items) {
      // One non-object element fails the whole reply at once, before the later fields are read.
      if (!element.isObject()) return failWith(wrongType(QStringLiteral("mediaItems")));
      list.push_back(YtdownMediaItem::fromJson(element.toObject()));
    }
    api.mediaItems = std::move(list);
  }
  api.percent = r.text("percent");
  api.fileUrl = r.text("fileUrl");
  api.fileName = r.text("fileName");
  api.progress = r.text("progress");
  api.position = r.integer("position");
  // Every strict read has run by now. For example, a numeric status together with a string
  // position reports status, because status is read first.
  if (!r.wrongField().isEmpty()) return failWith(wrongType(r.wrongField()));
  response.api = std::move(api);
  return response;
}

}  // namespace sources
