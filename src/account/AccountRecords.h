#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace account {

// How the user signed in; stored as its raw text.
enum class LoginMethod { email, apple, google };
// The case of a raw text ("email", "apple", "google", exactly), or nothing.
std::optional<LoginMethod> loginMethodFromText(const QString& text);
QString loginMethodText(LoginMethod method);

// The records of the account signed in on this computer and their stored JSON. Every record is one
// JSON object keyed by field name; a required field must be present, non-null and of its type; an
// absent optional field is left out (null reads as absent); dates are numbers of seconds since
// 2001-01-01T00:00:00Z; unknown keys are ignored. A record that breaks a rule fails as a whole.

// The signed-in user.
struct User {
  QString id;
  QString email;
  std::optional<QString> name;
  LoginMethod loginMethod = LoginMethod::email;
  QString deviceUUID;
  QDateTime createdAt;
  QDateTime lastLoginAt;

  // The name when there is one, else the e-mail (how diagnostics name the user).
  QString displayName() const { return name.value_or(email); }

  QJsonObject toJson() const;
  static std::optional<User> fromJson(const QJsonObject& object, QString* error = nullptr);
  QByteArray encode() const;
  static std::optional<User> decode(const QByteArray& json, QString* error = nullptr);
  bool operator==(const User&) const = default;
};

// The credential of the signed-in user.
struct AuthToken {
  QString accessToken;
  QString refreshToken;
  QDateTime expiresAt;  // nominal: nothing compares it with the clock
  User user;

  QJsonObject toJson() const;
  static std::optional<AuthToken> fromJson(const QJsonObject& object, QString* error = nullptr);
  QByteArray encode() const;
  static std::optional<AuthToken> decode(const QByteArray& json, QString* error = nullptr);
  bool operator==(const AuthToken&) const = default;
};

// The stored session that brings a signed-in user back at start.
struct LocalUserSession {
  User user;
  AuthToken token;
  QDateTime lastVerifiedAt;  // when the session was stored
  QString deviceUUID;

  QJsonObject toJson() const;
  static std::optional<LocalUserSession> fromJson(const QJsonObject& object, QString* error = nullptr);
  QByteArray encode() const;
  static std::optional<LocalUserSession> decode(const QByteArray& json, QString* error = nullptr);
  bool operator==(const LocalUserSession&) const = default;
};

}  // namespace account
