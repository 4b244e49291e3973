/*
 * Helpers that read members of a parsed extension request and check their JSON types, so each
 * handler can treat a wrongly typed member as absent. They also check links against the add path's
 * refusal rule, and reduce request text to a short single-line form before it goes into the log.
 */
#include "browser/ExtensionMessageFields.h"

#include "model/URLParts.h"
#include "platform/Log.h"
#include "sources/AddDownloadFlow.h"

#include <QJsonValue>

namespace browser {

std::optional<QString> textMember(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  // Null, number, object or missing all give nothing. An empty string is returned as an empty
  // text, not as nothing.
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

std::optional<QString> refererMember(const QJsonObject& object) {
  std::optional<QString> value = textMember(object, "referer");
  // "referrer" is consulted only when "referer" is missing or is not a text.
  if (!value) value = textMember(object, "referrer");
  // Without the user information of its page's URL, as browsers send it.
  if (value) value = model::withoutUserInfo(*value);
  return value;
}

std::optional<QString> refusedLink(const QString& url) {
  std::optional<QString> reason = sources::AddDownloadFlow::refusal(url);
  if (reason) platform::dlog(QStringLiteral("🚫 Request refused: ") + *reason);
  return reason;
}

QMap<QString, QString> headerMember(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isObject()) return {};
  QMap<QString, QString> headers;
  const QJsonObject members = value.toObject();
  for (auto it = members.begin(); it != members.end(); ++it) {
    // A single value that is not a text discards every header gathered so far.
    if (!it.value().isString()) return {};
    headers.insert(it.key(), it.value().toString());
  }
  return headers;
}

QString shownInLog(const QString& text) {
  // The text is cut first and cleaned after. Example: 150 characters give the first 100 followed
  // by "...", so 103 in all.
  QString out = text.left(100);
  for (QChar& c : out) {
    // Control characters and Unicode line or paragraph separators become "?" so that the entry
    // stays on one log line.
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u'?';
  }
  return text.size() > out.size() ? out + QStringLiteral("...") : out;
}

}  // namespace browser
