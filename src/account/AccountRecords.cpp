/*
 * Stores the account records, a user, its token and a local session, as compact JSON bytes. Each
 * toJson writes dates through dateValue, each fromJson reads with a JsonMemberReader and finish,
 * and encode and decode wrap these as bytes. A session nests a user and a token, and the token
 * nests its own user, so a stored session holds a user twice. decode fails when the bytes are not
 * a JSON object or when any record, nested ones included, breaks a rule.
 */
#include "account/AccountRecords.h"

#include "account/AccountJson.h"
#include "model/JsonMemberReader.h"

#include <QJsonDocument>

namespace account {
namespace {

using model::JsonMemberReader;
using json::finish;
using json::nested;

// Writes a date in the same reference-seconds form that requiredDate reads, so stored dates read
// back.
QJsonValue dateValue(const QDateTime& when) { return model::toReferenceSeconds(when); }


// The parse and the record read share one error pointer; whichever step fails first sets it.
template <typename Record>
std::optional<Record> decodeRecord(const QByteArray& json, QString* error) {
  const std::optional<QJsonObject> object = model::parseJsonObject(json, error);
  if (!object) return std::nullopt;
  return Record::fromJson(*object, error);
}

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }


}  // namespace

// Exact, case-sensitive texts: anything else, such as "Email" or an empty text, gives nothing. It
// is the inverse of loginMethodText.
std::optional<LoginMethod> loginMethodFromText(const QString& text) {
  if (text == QLatin1String("email")) return LoginMethod::email;
  if (text == QLatin1String("apple")) return LoginMethod::apple;
  if (text == QLatin1String("google")) return LoginMethod::google;
  return std::nullopt;
}

QString loginMethodText(LoginMethod method) {
  switch (method) {
    case LoginMethod::email: return QStringLiteral("email");
    case LoginMethod::apple: return QStringLiteral("apple");
    case LoginMethod::google: return QStringLiteral("google");
  }
  // Reached only for a value outside the three enumerators, such as one cast from an integer, and
  // gives an empty text.
  return {};
}

QJsonObject User::toJson() const {
  QJsonObject o{{"id", id},
                {"email", email},
                {"loginMethod", loginMethodText(loginMethod)},
                {"deviceUUID", deviceUUID},
                {"createdAt", dateValue(createdAt)},
                {"lastLoginAt", dateValue(lastLoginAt)}};
  // name is written only when present, so an absent name stays absent when read back instead of
  // becoming an empty text.
  if (name) o.insert("name", *name);
  return o;
}

std::optional<User> User::fromJson(const QJsonObject& object, QString* error) {
  JsonMemberReader r(object);
  User u;
  u.id = r.requiredText("id");
  u.email = r.requiredText("email");
  u.name = r.optionalText("name");
  u.loginMethod = r.requiredEnum("loginMethod", loginMethodFromText, LoginMethod::email);
  u.deviceUUID = r.requiredText("deviceUUID");
  u.createdAt = r.requiredDate("createdAt");
  u.lastLoginAt = r.requiredDate("lastLoginAt");
  return finish(r, std::move(u), error);
}

QByteArray User::encode() const { return compact(toJson()); }
std::optional<User> User::decode(const QByteArray& json, QString* error) { return decodeRecord<User>(json, error); }

QJsonObject AuthToken::toJson() const {
  return {{"accessToken", accessToken},
          {"refreshToken", refreshToken},
          {"expiresAt", dateValue(expiresAt)},
          {"user", user.toJson()}};
}

std::optional<AuthToken> AuthToken::fromJson(const QJsonObject& object, QString* error) {
  JsonMemberReader r(object);
  AuthToken t;
  t.accessToken = r.requiredText("accessToken");
  t.refreshToken = r.requiredText("refreshToken");
  t.expiresAt = r.requiredDate("expiresAt");
  t.user = nested<User>(r, "user");
  return finish(r, std::move(t), error);
}

QByteArray AuthToken::encode() const { return compact(toJson()); }
std::optional<AuthToken> AuthToken::decode(const QByteArray& json, QString* error) {
  return decodeRecord<AuthToken>(json, error);
}

QJsonObject LocalUserSession::toJson() const {
  return {{"user", user.toJson()},
          {"token", token.toJson()},
          {"lastVerifiedAt", dateValue(lastVerifiedAt)},
          {"deviceUUID", deviceUUID}};
}

std::optional<LocalUserSession> LocalUserSession::fromJson(const QJsonObject& object, QString* error) {
  JsonMemberReader r(object);
  LocalUserSession s;
  s.user = nested<User>(r, "user");
  // A failure inside the token's user shows both members, as member "token": member "user":
  // followed by the reason.
  s.token = nested<AuthToken>(r, "token");
  s.lastVerifiedAt = r.requiredDate("lastVerifiedAt");
  s.deviceUUID = r.requiredText("deviceUUID");
  return finish(r, std::move(s), error);
}

QByteArray LocalUserSession::encode() const { return compact(toJson()); }
std::optional<LocalUserSession> LocalUserSession::decode(const QByteArray& json, QString* error) {
  return decodeRecord<LocalUserSession>(json, error);
}

}  // namespace account
