// The stored account records and the account server's messages: their JSON rules, field by field.
#include "account/AccountMessages.h"
#include "account/AccountRecords.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace account;

// Reference instant used by the sample user and by the date tests.
const QDateTime kJan2024(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);

User sampleUser() {
  // lastLoginAt is one hour (3600 s) after createdAt.
  return {"42", "ada@example.com", QStringLiteral("Ada"), LoginMethod::email, "DEVICE-1", kJan2024,
          kJan2024.addSecs(3600)};
}

// Returns `json` with one member changed. An Undefined value removes the key, and any other value
// sets it. The result is re-encoded in compact form.
QByteArray withMember(const QByteArray& json, const char* key, const QJsonValue& value) {
  QJsonObject o = QJsonDocument::fromJson(json).object();
  if (value.isUndefined()) {
    o.remove(QLatin1String(key));
  } else {
    o.insert(QLatin1String(key), value);
  }
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

TEST(AccountRecords, UserMembersFollowTheStoredRules) {
  // The encoding of the sample user. Each case changes just one member of it.
  const QByteArray good = sampleUser().encode();
  const struct {
    const char* name;
    const char* key;
    QJsonValue value;
    bool reads;
  } cases[] = {
      {"as written", "id", "42", true},
      {"an unknown key is ignored", "nickname", "ada", true},
      {"name null reads as none", "name", QJsonValue::Null, true},
      {"name absent", "name", QJsonValue::Undefined, true},
      {"id written as a number", "id", 42, false},
      {"e-mail missing", "email", QJsonValue::Undefined, false},
      {"login method apple", "loginMethod", "apple", true},
      {"login method google", "loginMethod", "google", true},
      {"login method with a capital", "loginMethod", "Email", false},
      {"login method unknown", "loginMethod", "facebook", false},
      {"login method empty", "loginMethod", "", false},
      {"date as ISO text", "createdAt", "2024-01-01T00:00:00Z", false},
      {"date null", "lastLoginAt", QJsonValue::Null, false},
      {"device identifier as a number", "deviceUUID", 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    // On failure, `error` is filled in and printed next to a mismatch.
    const auto user = User::decode(withMember(good, c.key, c.value), &error);
    EXPECT_EQ(user.has_value(), c.reads) << error.toStdString();
    // Whether the name is null or absent, a user that reads has no name. The other keys are not
    // checked this way.
    if (user && QLatin1String(c.key) == QLatin1String("name")) {
      EXPECT_FALSE(user->name.has_value());
    }
  }
}

TEST(AccountRecords, DatesAreSecondsSince2001) {
  // 725760000 is 8400 days of 86400 seconds. Read as seconds from the encoding's reference
  // instant, it lands on kJan2024.
  const QByteArray json = withMember(sampleUser().encode(), "createdAt", 725760000);
  const auto user = User::decode(json);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->createdAt, kJan2024);
  // Encoding writes the same count back as a JSON number.
  EXPECT_EQ(QJsonDocument::fromJson(sampleUser().encode()).object().value("createdAt").toDouble(), 725760000.0);

  User noName = sampleUser();
  noName.name.reset();
  // An empty name leaves the key out entirely, and the display name falls back to the e-mail.
  EXPECT_FALSE(QJsonDocument::fromJson(noName.encode()).object().contains("name")) << "no null is written";
  EXPECT_EQ(noName.displayName(), "ada@example.com");
}

TEST(AccountRecords, TokenAndSessionCarryTheUserAndFailWithIt) {
  const User user = sampleUser();
  // The token expires 604800 s (7 days) after kJan2024 and embeds the same user.
  const AuthToken token{"access", "access", kJan2024.addSecs(604800), user};
  const LocalUserSession session{user, token, kJan2024, "DEVICE-1"};
  EXPECT_EQ(AuthToken::decode(token.encode()), token);
  // Both records survive an encode and decode with nothing changed.
  ASSERT_EQ(LocalUserSession::decode(session.encode()), session);
  const QJsonObject stored = QJsonDocument::fromJson(session.encode()).object();
  // The session stores the user both at its top level and inside its token.
  EXPECT_EQ(stored.value("token").toObject().value("user"), stored.value("user")) << "the user twice";

  // The two copies of the user are read each on its own: a bad one inside the token fails the session.
  QJsonObject broken = stored;
  QJsonObject brokenToken = broken.value("token").toObject();
  QJsonObject brokenUser = brokenToken.value("user").toObject();
  // A capitalised login method is rejected, as in the user table above.
  brokenUser.insert("loginMethod", "Google");
  brokenToken.insert("user", brokenUser);
  broken.insert("token", brokenToken);
  QString error;
  EXPECT_FALSE(LocalUserSession::decode(QJsonDocument(broken).toJson(), &error));
  // The error names the token, which shows which of the two copies failed.
  EXPECT_TRUE(error.contains("token")) << error.toStdString();
  EXPECT_FALSE(AuthToken::decode(QJsonDocument(brokenToken).toJson()));

  // Two users that differ are still read: nothing requires them to be equal.
  brokenUser.insert("loginMethod", "google");
  brokenToken.insert("user", brokenUser);
  broken.insert("token", brokenToken);
  const auto differing = LocalUserSession::decode(QJsonDocument(broken).toJson());
  ASSERT_TRUE(differing);
  EXPECT_EQ(differing->token.user.loginMethod, LoginMethod::google);
  EXPECT_EQ(differing->user.loginMethod, LoginMethod::email);

  // An array and text that is not JSON are both refused.
  EXPECT_FALSE(LocalUserSession::decode("[]"));
  EXPECT_FALSE(LocalUserSession::decode("not json"));
}

TEST(AccountMessages, RepliesReadAsTheirMessagesOrFailWhole) {
  // The times here are text, and lastLoginAt is not a time at all.
  const QJsonObject serverUser{{"id", "7"},          {"name", "Ada"},
                               {"email", "a@b.co"},  {"createdAt", "2024-01-15T10:30:00.5Z"},
                               {"lastLoginAt", "x"}, {"deviceUUID", "D"}};
  struct Case {
    const char* name;
    bool reads;
  };
  // `e` is shared across calls and overwritten each time, so it is read right after the call that
  // set it.
  auto check = [](const Case& c, bool read, const QString& error) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read, c.reads) << error.toStdString();
  };
  QString e;
  // Times stay text here (even when they will not parse); an id must be text.
  check({"server user with unparsable times", true}, ServerUser::fromJson(serverUser, &e).has_value(), e);
  QJsonObject numericId = serverUser;
  numericId.insert("id", 7);
  check({"server user id as a number", false}, ServerUser::fromJson(numericId, &e).has_value(), e);
  const QJsonObject login{{"success", true}, {"user", serverUser}, {"token", "t"}};
  check({"sign-in payload", true}, UserLoginResponse::fromJson(login, &e).has_value(), e);
  QJsonObject badLogin = login;
  badLogin.insert("user", numericId);
  check({"sign-in payload with a bad user", false}, UserLoginResponse::fromJson(badLogin, &e).has_value(), e);

  // Dates are numbers in this record. lastActivity may carry a fraction, but a download count may
  // not.
  const QJsonObject stats{{"totalDownloads", 3}, {"downloadsThisMonth", 2}, {"downloadsToday", 1},
                          {"joinDate", 725760000}, {"lastActivity", 725760000.25}};
  check({"statistics", true}, UserStats::fromJson(stats, &e).has_value(), e);
  QJsonObject textDate = stats;
  textDate.insert("joinDate", "2024-01-01T00:00:00Z");
  check({"statistics with a text date", false}, UserStats::fromJson(textDate, &e).has_value(), e);
  QJsonObject fraction = stats;
  fraction.insert("totalDownloads", 2.5);
  check({"statistics with a fraction of a download", false}, UserStats::fromJson(fraction, &e).has_value(), e);

  // "valid" must be a JSON boolean, and the reason may be left out.
  check({"verdict without reason", true}, SessionValidation::fromJson({{"valid", false}}, &e).has_value(), e);
  check({"verdict as 1", false}, SessionValidation::fromJson({{"valid", 1}}, &e).has_value(), e);
  check({"verdict as text", false}, SessionValidation::fromJson({{"valid", "true"}}, &e).has_value(), e);

  const QJsonObject profileUser{{"id", "7"}, {"first_name", "A"}, {"last_name", "L"}, {"name", "A L"}};
  // A profile reply without "message" is refused, even when the user is well formed.
  check({"profile reply without message", false},
        ProfileUpdateResponse::fromJson({{"success", true}, {"user", profileUser}}, &e).has_value(), e);
  check({"profile reply", true},
        ProfileUpdateResponse::fromJson({{"success", true}, {"message", "ok"}, {"user", profileUser}}, &e).has_value(),
        e);
  check({"reset reply with success only", true}, ForgotPasswordResponse::fromJson({{"success", false}}, &e).has_value(),
        e);

  // Envelopes: data is optional, an error must be text, and a bad payload fails the envelope.
  check({"envelope without data", true}, readEnvelope<SessionValidation>({{"success", true}}, &e).has_value(), e);
  // An envelope's error must be text, and a payload that is malformed inside "data" fails the
  // whole envelope.
  check({"envelope with a number as error", false},
        readEnvelope<SessionValidation>({{"success", false}, {"error", 5}}, &e).has_value(), e);
  check({"envelope with a bad payload", false},
        readEnvelope<SessionValidation>({{"success", true}, {"data", QJsonObject{{"valid", "no"}}}}, &e).has_value(), e);
  // A payload that is not wrapped in an envelope does not read as one.
  check({"bare verdict is no envelope", false}, readEnvelope<SessionValidation>({{"valid", false}}, &e).has_value(), e);
}

TEST(AccountMessages, RequestsCarryEveryKeyInOrder) {
  ServerLoginRequest login;
  login.email = "a@b.co";
  // A registration with an empty name, built from the login request. Every member not set here
  // keeps its default.
  const RegistrationRequest registration{"", login};
  const QByteArray body = registration.encode();
  // Checks the key order: name, email and password come first, in that order.
  EXPECT_TRUE(body.startsWith(R"({"name":"","email":"a@b.co","password":"",)")) << body.toStdString();
  const QJsonObject object = QJsonDocument::fromJson(body).object();
  // 14 keys: the three above plus the eleven device and locale keys checked below.
  EXPECT_EQ(object.size(), 14);
  for (const char* key : {"deviceUUID", "appVersion", "platform", "platformType", "deviceType", "deviceModel",
                          "osVersion", "timezone", "country", "language", "loginMethod"}) {
    EXPECT_TRUE(object.value(QLatin1String(key)).isString()) << key;
  }
  // Exact bytes, so both key order and empty values are pinned.
  EXPECT_EQ(ProfileUpdateRequest({"Ada", ""}).encode(), R"({"first_name":"Ada","last_name":""})");
  EXPECT_EQ(SessionValidationRequest({"t", "d", "app"}).encode(), R"({"token":"t","deviceUUID":"d","platformType":"app"})");
}

TEST(AccountMessages, ServerTimesAreReadStrictly) {
  const struct {
    const char* text;
    std::optional<QDateTime> when;
  } cases[] = {
      {"2024-01-15T10:30:00Z", QDateTime(QDate(2024, 1, 15), QTime(10, 30), Qt::UTC)},
      {"2024-01-15T13:30:00+03:00", QDateTime(QDate(2024, 1, 15), QTime(10, 30), Qt::UTC)},
      {"2024-01-15T05:00:00-05:30", QDateTime(QDate(2024, 1, 15), QTime(10, 30), Qt::UTC)},
      {"2024-01-15T10:30:00.5Z", std::nullopt},   // a fraction
      {"2024-01-15T10:30:00", std::nullopt},      // no zone
      {"2024-01-15 10:30:00Z", std::nullopt},     // no "T"
      {"2024-02-30T10:30:00Z", std::nullopt},     // no such day
      {"2024-01-15T24:00:00Z", std::nullopt},
      {"2024-01-15T10:30:00+0300", std::nullopt},
      {"2024-01-15t10:30:00z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Only the exact form with a "T", whole seconds and a "Z" or ±hh:mm offset parses. Anything
    // else yields nullopt.
    const auto when = parseInternetDateTime(QString::fromLatin1(c.text));
    EXPECT_EQ(when, c.when) << c.text;
  }
}

}  // namespace
