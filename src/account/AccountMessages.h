#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// The JSON bodies exchanged with the account server. Requests are written, never read; replies
// are read, never written, by the same rules as the stored records: a required key must be
// present, non-null and of its JSON type (a number is no text, 1 is no Boolean, a date is a number
// of seconds since 2001-01-01T00:00:00Z); an absent or null optional key reads as absent; unknown
// keys are ignored; a reply that breaks a rule fails as a whole.
namespace account {

// The reply envelope, over a payload type.
template <typename T>
struct ServerResponse {
  bool success = false;
  std::optional<T> data;
  std::optional<QString> error;

  static ServerResponse failure(const QString& text) { return {false, std::nullopt, text}; }
};

// Request bodies, written as compact UTF-8 JSON with every key of the message.
struct ServerLoginRequest {
  QString email, password, deviceUUID, appVersion, platform, platformType, deviceType, deviceModel, osVersion,
      timezone, country, language, loginMethod;
  QByteArray encode() const;
};

struct RegistrationRequest {
  QString name;
  ServerLoginRequest login;  // the thirteen fields that follow "name"
  QByteArray encode() const;
};

struct UserStatsRequest {
  QString userId, deviceUUID;
  QByteArray encode() const;
};

struct SessionValidationRequest {
  QString token, deviceUUID, platformType;
  QByteArray encode() const;
};

struct ProfileUpdateRequest {
  QString firstName, lastName;  // "first_name", "last_name"
  QByteArray encode() const;
};

struct ForgotPasswordRequest {
  QString email;
  QByteArray encode() const;
};

struct UpdateDeviceUUIDRequest {
  QString token, deviceUUID;
  QByteArray encode() const;
};

// Reply payloads.
struct ServerUser {
  QString id, name, email;
  QString createdAt, lastLoginAt;  // ISO 8601 internet date-time texts, converted by the reader's user
  QString deviceUUID;
  static std::optional<ServerUser> fromJson(const QJsonObject& object, QString* error);
};

// The payload of sign-in and of registration.
struct UserLoginResponse {
  bool success = false;
  ServerUser user;
  QString token;
  std::optional<QString> message;
  static std::optional<UserLoginResponse> fromJson(const QJsonObject& object, QString* error);
};
using UserRegistrationResponse = UserLoginResponse;

struct UserStats {
  qint64 totalDownloads = 0;
  qint64 downloadsThisMonth = 0;
  qint64 downloadsToday = 0;
  QDateTime joinDate;
  QDateTime lastActivity;
  static std::optional<UserStats> fromJson(const QJsonObject& object, QString* error);
  QJsonObject toJson() const;  // the same keys and forms, for reports
};

struct SessionValidation {
  bool valid = false;
  std::optional<QString> reason;
  static std::optional<SessionValidation> fromJson(const QJsonObject& object, QString* error);
};

struct ProfileUser {
  QString id, firstName, lastName, name;
  static std::optional<ProfileUser> fromJson(const QJsonObject& object, QString* error);
};

struct ProfileUpdateResponse {
  bool success = false;
  QString message;
  ProfileUser user;
  static std::optional<ProfileUpdateResponse> fromJson(const QJsonObject& object, QString* error);
};

// Never wrapped in an envelope.
struct ForgotPasswordResponse {
  bool success = false;
  std::optional<QString> message;
  std::optional<QString> error;  // the server's reason for a refusal, when it gives one
  // Read and never used: not logged, shown or opened.
  std::optional<QString> resetLink;
  static std::optional<ForgotPasswordResponse> fromJson(const QJsonObject& object, QString* error);
};

// How a reply body becomes an envelope.
enum class ReplyRule {
  // An envelope with data, else the bare payload (sign-in, registration, statistics).
  envelopeWithData,
  // Any envelope, else the bare payload (session check, profile change).
  anyEnvelope,
};

// `body` read as an envelope of T ("success", optional "data" and "error"); an envelope without
// data reads too.
template <typename T>
std::optional<ServerResponse<T>> readEnvelope(const QJsonObject& body, QString* error);

// A time of the server ("2024-01-15T10:30:00Z", "2024-01-15T13:30:00+03:00"): full date, "T",
// full time without fraction, "Z" or an offset. Anything else gives nothing.
std::optional<QDateTime> parseInternetDateTime(const QString& text);

}  // namespace account
