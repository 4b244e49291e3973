#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace browser {

// Reading the members of an extension's request. A member of the wrong JSON type counts as
// missing.
std::optional<QString> textMember(const QJsonObject& object, const char* key);
// The text "referer", or "referrer" when "referer" is missing, without the user information of its
// URL (model::withoutUserInfo).
std::optional<QString> refererMember(const QJsonObject& object);
// Why the add path would refuse the request's link (AddDownloadFlow::refusal), noted in the log;
// nothing when it takes it. The request is then answered with the reason, in its protocol's form.
std::optional<QString> refusedLink(const QString& url);
// An object whose values are all texts; anything else (absent, another type, one value that is not
// a text) gives no headers.
QMap<QString, QString> headerMember(const QJsonObject& object, const char* key);
// A short text from a request as it may appear in a log line: one line, at most 100 characters.
QString shownInLog(const QString& text);

}  // namespace browser
