/*
 * Writes the account server's request bodies and reads its replies. Each request's encode builds a
 * compact JSON object through Body, which opens the object when it is made and closes it in take,
 * so members come out in the order they are written; sign-in and registration share
 * writeLoginFields, and registration puts "name" first. Each reply's fromJson collects members
 * through a JsonMemberReader, and finish turns a failed reader into nothing plus its reason;
 * nested reads an inner payload and names it in any failure. readEnvelope wraps a payload type in
 * the success, data and error envelope, and parseInternetDateTime turns the server's time texts
 * into UTC.
 */
#include "account/AccountMessages.h"

#include "account/AccountJson.h"
#include "model/JsonMemberReader.h"
#include "model/JsonWriter.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace account {
namespace {

using model::JsonMemberReader;
using json::finish;
using json::nested;

// A request object of text members, in the given order.
class Body {
 public:
  // The object is opened here and closed only by take, so take is the last call on a Body.
  Body() { w_.beginObject(); }
  Body& text(const char* key, const QString& value) {
    w_.key(key);
    w_.value(value);
    return *this;
  }
  QByteArray take() {
    w_.endObject();
    return w_.take();
  }

 private:
  model::JsonWriter w_;
};

// Writes the thirteen sign-in members in this fixed order; registration reuses it after "name", so
// a member added here appears in both bodies.
void writeLoginFields(Body& body, const ServerLoginRequest& r) {
  body.text("email", r.email)
      .text("password", r.password)
      .text("deviceUUID", r.deviceUUID)
      .text("appVersion", r.appVersion)
      .text("platform", r.platform)
      .text("platformType", r.platformType)
      .text("deviceType", r.deviceType)
      .text("deviceModel", r.deviceModel)
      .text("osVersion", r.osVersion)
      .text("timezone", r.timezone)
      .text("country", r.country)
      .text("language", r.language)
      .text("loginMethod", r.loginMethod);
}

}  // namespace

QByteArray ServerLoginRequest::encode() const {
  Body body;
  writeLoginFields(body, *this);
  return body.take();
}

QByteArray RegistrationRequest::encode() const {
  Body body;
  body.text("name", name);
  writeLoginFields(body, login);
  return body.take();
}

QByteArray UserStatsRequest::encode() const { return Body().text("userId", userId).text("deviceUUID", deviceUUID).take(); }

QByteArray SessionValidationRequest::encode() const {
  return Body().text("token", token).text("deviceUUID", deviceUUID).text("platformType", platformType).take();
}

QByteArray ProfileUpdateRequest::encode() const {
  // The keys are snake case here, unlike the other bodies, and are the same keys ProfileUser reads
  // back.
  return Body().text("first_name", firstName).text("last_name", lastName).take();
}

QByteArray ForgotPasswordRequest::encode() const { return Body().text("email", email).take(); }

QByteArray UpdateDeviceUUIDRequest::encode() const {
  return Body().text("token", token).text("deviceUUID", deviceUUID).take();
}

// All six members are required, so a user missing any one of them fails, and through nested so
// does the reply that holds it.
std::optional<ServerUser> ServerUser::fromJson(const QJsonObject& object, QString* error) {
  JsonMemberReader r(object);
  ServerUser u;
  u.id = r.requiredText("id");
  u.name = r.requiredText("name");
  u.email = r.requiredText("email");
  u.createdAt = r.requiredText("createdAt");
  u.lastLoginAt = r.requiredText("lastLoginAt");
  u.deviceUUID = r.requiredText("deviceUUID");
  return finish(r, std::move(u), error);
}

std::optional<UserLoginResponse> UserLoginResponse::fromJson(const QJsonObject& object, QString* error) {
  JsonMemberReader r(object);
  UserLoginResponse p;
  p.success = r.requiredBool("success");
  // A bad user fails r with a message such as member "user": followed by the user's own reason,
  // and finish then returns nothing for the whole reply.
  p.user = nested<ServerUser>(r, "user");
  p.token = r.requiredText("token");
  p.message = r.optionalText("message");
  return finish(r, std::move(p), error);
}

std::optional<UserStats> UserStats::fromJson(const QJsonObject& object, QString* error) {
  JsonMemberReader r(object);
  UserStats s;
  s.totalDownloads = r.requiredInteger("totalDownloads");
  s.downloadsThisMonth = r.requiredInteger("downloadsThisMonth");
  s.downloadsToday = r.requiredInteger("downloadsToday");
  s.joinDate = r.requiredDate("joinDate");
  s.lastActivity = r.requiredDate("lastActivity");
  return finish(r, std::move(s), error);
}

// Dates go out in the same reference-seconds form that requiredDate reads in fromJson.
QJsonObject UserStats::toJson() const {
  return {{"totalDownloads", totalDownloads},
          {"downloadsThisMonth", downloadsThisMonth},
          {"downloadsToday", downloadsToday},
          {"joinDate", model::toReferenceSeconds(joinDate)},
          {"lastActivity", model::toReferenceSeconds(lastActivity)}};
}

std::optional<SessionValidation> SessionValidation::fromJson(const QJsonObject& object, QString* error) {
  JsonMemberReader r(object);
  SessionValidation v;
  v.valid = r.requiredBool("valid");
  v.reason = r.optionalText("reason");
  return finish(r, std::move(v), error);
}

std::optional<ProfileUser> ProfileUser::fromJson(const QJsonObject& object, QString* error) {
  JsonMemberReader r(object);
  ProfileUser u;
  u.id = r.requiredText("id");
  u.firstName = r.requiredText("first_name");
  u.lastName = r.requiredText("last_name");
  u.name = r.requiredText("name");
  return finish(r, std::move(u), error);
}

std::optional<ProfileUpdateResponse> ProfileUpdateResponse::fromJson(const QJsonObject& object, QString* error) {
  JsonMemberReader r(object);
  ProfileUpdateResponse p;
  p.success = r.requiredBool("success");
  p.message = r.requiredText("message");
  p.user = nested<ProfileUser>(r, "user");
  return finish(r, std::move(p), error);
}

std::optional<ForgotPasswordResponse> ForgotPasswordResponse::fromJson(const QJsonObject& object, QString* error) {
  JsonMemberReader r(object);
  ForgotPasswordResponse p;
  p.success = r.requiredBool("success");
  p.message = r.optionalText("message");
  p.resetLink = r.optionalText("resetLink");
  // Read only when it is a text: a reason of another form does not spoil the reply.
  if (const QJsonValue reason = object.value(QStringLiteral("error")); reason.isString()) p.error = reason.toString();
  return finish(r, std::move(p), error);
}

// "success" is required and "data" optional; when "data" is present it must read as T, else the
// whole envelope fails with member "data": and T's reason. An envelope without data still reads,
// with data empty, so callers check data even when success is true.
template <typename T>
std::optional<ServerResponse<T>> readEnvelope(const QJsonObject& body, QString* error) {
  JsonMemberReader r(body);
  ServerResponse<T> envelope;
  envelope.success = r.requiredBool("success");
  if (const std::optional<QJsonObject> data = r.optionalObject("data")) {
    QString why;
    envelope.data = T::fromJson(*data, &why);
    if (!envelope.data) r.fail(QStringLiteral("member \"data\": ") + why);
  }
  envelope.error = r.optionalText("error");
  return finish(r, std::move(envelope), error);
}

// readEnvelope is defined only in this file, so these four payload types are the only ones other
// files can link against; a new payload type needs its own line here.
template std::optional<ServerResponse<UserLoginResponse>> readEnvelope(const QJsonObject&, QString*);
template std::optional<ServerResponse<UserStats>> readEnvelope(const QJsonObject&, QString*);
template std::optional<ServerResponse<SessionValidation>> readEnvelope(const QJsonObject&, QString*);
template std::optional<ServerResponse<ProfileUpdateResponse>> readEnvelope(const QJsonObject&, QString*);

std::optional<QDateTime> parseInternetDateTime(const QString& text) {
  static const QRegularExpression form(
      QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
  const QRegularExpressionMatch m = form.match(text);
  if (!m.hasMatch()) return std::nullopt;
  auto number = [&m](int group) { return m.capturedView(group).toInt(); };
  // QDate and QTime reject fields that the pattern lets through, such as month 13, February 30 or
  // hour 24, and the text then gives nothing.
  const QDate date(number(1), number(2), number(3));
  const QTime time(number(4), number(5), number(6));
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  int offsetSeconds = 0;
  // Group 8 holds the sign only when an offset was written; after "Z" it is empty and the offset
  // stays zero.
  if (!m.capturedView(8).isEmpty()) {
    const int hours = number(9);
    const int minutes = number(10);
    // The pattern allows any two digits, so offsets such as +24:00 or +05:60 are refused here.
    if (hours > 23 || minutes > 59) return std::nullopt;
    // For "+03:00" this gives (3 * 3600 + 0) * 1 = 10800 seconds, so 13:30 at that offset becomes
    // 10:30 UTC; "-05:30" gives -19800.
    offsetSeconds = (hours * 3600 + minutes * 60) * (m.capturedView(8) == u"-" ? -1 : 1);
  }
  const QDateTime when(date, time, QTimeZone(offsetSeconds));
  if (!when.isValid()) return std::nullopt;
  // Always returned in UTC, so times written with different offsets compare and store alike.
  return when.toUTC();
}

}  // namespace account
