// The two clients of the account server against the stand-in server over HTTPS: how each answer
// becomes a result, where requests may go, and what they carry.
#include "AccountFixture.h"

#include "account/AccountSettings.h"

#include <QJsonDocument>

namespace {

using accounttest::AccountFixture;
using accounttest::kWaitMs;
using namespace account;
using Reply = testsupport::FakeAccountServer::Reply;

// Waits for one completion of a client and hands its result back.
template <typename Result, typename Start>
std::optional<Result> await(Start start) {
  // The callback fills the optional; qWaitFor runs the event loop until it is filled or kWaitMs
  // passes, and a timeout gives nullopt, which the callers' ASSERT_TRUE turns into a failure.
  std::optional<Result> result;
  start([&result](const Result& r) { result = r; });
  if (!QTest::qWaitFor([&result] { return result.has_value(); }, kWaitMs)) return std::nullopt;
  return result;
}

// Each helper makes one call of the server client with fixed arguments and waits for its envelope;
// "T" is the token that the later header and body checks look for.
class AccountClients : public AccountFixture {
 protected:
  std::optional<ServerResponse<UserLoginResponse>> login() {
    return await<ServerResponse<UserLoginResponse>>(
        [&](auto done) { services->server().login("ada@example.com", "correct horse", nullptr, done); });
  }
  std::optional<ServerResponse<SessionValidation>> check() {
    return await<ServerResponse<SessionValidation>>(
        [&](auto done) { services->server().validateSession("T", accounttest::kDeviceId, nullptr, done); });
  }
  std::optional<ServerResponse<ProfileUpdateResponse>> profile() {
    return await<ServerResponse<ProfileUpdateResponse>>(
        [&](auto done) { services->server().updateProfile("T", "Ada", "L", nullptr, done); });
  }
};

// The user object that the login payloads below embed, with the id as a string.
const QByteArray kUser =
    R"({"id":"7","name":"Ada","email":"ada@example.com","createdAt":"2024-01-15T10:30:00Z","lastLoginAt":"2024-01-15T10:30:00Z","deviceUUID":"D"})";

TEST_F(AccountClients, EachAnswerOfTheServerClientBecomesOneEnvelope) {
  const std::string payload = R"({"success":true,"user":)" + kUser.toStdString() + R"(,"token":"tok"})";
  const std::string profileUser = R"({"id":"7","first_name":"Ada","last_name":"L","name":"Ada L"})";
  enum Which { signIn, sessionCheck, profileChange };
  // The cases show the rules: only status 200 can succeed (201 and 204 fail), and an error text
  // comes only from the server's "error" or "message" key, with "error" taking precedence on the
  // 401. A false envelope keeps its data but not its success. A numeric user id fails the login. A
  // bare profile payload succeeds without data, and a wrapped one without "message" fails.
  const struct {
    const char* name;
    Which which;
    Reply reply;
    bool success;
    bool data;
    const char* error;  // exact: the server's own words; nullptr: none (the caller says what failed)
  } cases[] = {
      {"envelope with data", signIn, {200, R"({"success":true,"data":)" + payload + "}"}, true, true, nullptr},
      {"bare payload", signIn, {200, payload}, true, true, nullptr},
      {"server's failure without data", signIn, {200, R"({"success":false,"error":"Nope"})"}, false, false, "Nope"},
      {"server's failure with a message", signIn, {200, R"({"success":false,"message":"Later"})"}, false, false,
       "Later"},
      {"envelope false with data", signIn, {200, R"({"success":false,"data":)" + payload + "}"}, false, true, nullptr},
      {"status 201", signIn, {201, payload}, false, false, nullptr},
      {"status 204", signIn, {204, ""}, false, false, nullptr},
      {"status 401 with the server's error", signIn, {401, R"({"error":"Bad password","message":"m"})"}, false, false,
       "Bad password"},
      {"status 500", sessionCheck, {500, "\xff\xfe"}, false, false, nullptr},
      {"status 502 with HTML", signIn, {502, "<html><body>Bad Gateway</body></html>"}, false, false, nullptr},
      {"empty body", signIn, {200, ""}, false, false, nullptr},
      {"not JSON", sessionCheck, {200, "<html>"}, false, false, nullptr},
      {"user id as a number", signIn, {200, R"({"success":true,"user":{"id":7},"token":"t"})"}, false, false, nullptr},
      {"check: the server's failure comes back as read", sessionCheck, {200, R"({"success":false,"error":"Nope"})"},
       false, false, "Nope"},
      {"check: bare verdict", sessionCheck, {200, R"({"valid":false})"}, true, true, nullptr},
      {"check: success only", sessionCheck, {200, R"({"success":true})"}, true, false, nullptr},
      {"profile: bare payload with its own success", profileChange,
       {200, R"({"success":true,"message":"ok","user":)" + profileUser + "}"}, true, false, nullptr},
      {"profile: wrapped", profileChange,
       {200, R"({"success":true,"data":{"success":true,"message":"ok","user":)" + profileUser + "}}"}, true, true,
       nullptr},
      {"profile: payload without message", profileChange,
       {200, R"({"success":true,"data":{"success":true,"user":)" + profileUser + "}}"}, false, false, nullptr},
  };
  // SCOPED_TRACE labels every failure inside the loop with the case's name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The action is the name under which the server's canned reply is set and its requests are
    // logged.
    const char* action = c.which == signIn ? "login" : c.which == sessionCheck ? "validateSession" : "updateProfile";
    server.SetReply(action, c.reply);
    bool success = false, data = false;
    std::optional<QString> error;
    if (c.which == signIn) {
      const auto r = login();
      ASSERT_TRUE(r);
      // The three branches differ only in their result types; std::tie copies the three observed
      // fields out, so the checks after the branches are shared.
      std::tie(success, data, error) = std::tuple(r->success, r->data.has_value(), r->error);
    } else if (c.which == sessionCheck) {
      const auto r = check();
      ASSERT_TRUE(r);
      std::tie(success, data, error) = std::tuple(r->success, r->data.has_value(), r->error);
    } else {
      const auto r = profile();
      ASSERT_TRUE(r);
      std::tie(success, data, error) = std::tuple(r->success, r->data.has_value(), r->error);
    }
    EXPECT_EQ(success, c.success);
    EXPECT_EQ(data, c.data);
    if (!c.error) {
      // The streamed text is built only when the expectation fails, which is when the error holds
      // a value, so the dereference runs only then.
      EXPECT_FALSE(error) << error->toStdString();
    } else {
      EXPECT_EQ(error, QString(c.error));
    }
    // Clearing the canned reply keeps it from outliving its case.
    server.ClearReply(action);
  }
}

TEST_F(AccountClients, ServerClientRequestsCarryTheirHeadersAndBodies) {
  // A registered account lets the login succeed without a canned reply, so the request below is
  // the real one the client built.
  server.AddAccount("ada@example.com", "correct horse", "Ada");
  ASSERT_TRUE(login()->success);
  const auto sent = server.Requests("login");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Header("content-type"), "application/json");
  EXPECT_EQ(sent[0].Header("x-app-version"), "2.5.0");
  EXPECT_EQ(sent[0].Header("x-platform"), "macOS");
  // Signing in carries no bearer token, so the authorization header is empty.
  EXPECT_EQ(sent[0].Header("authorization"), "");
  const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(sent[0].body)).object();
  // The body has exactly 13 keys; only three of them are checked by value.
  EXPECT_EQ(body.size(), 13);
  EXPECT_EQ(body.value("deviceUUID"), accounttest::kDeviceId);
  EXPECT_EQ(body.value("platformType"), "app");
  EXPECT_EQ(body.value("loginMethod"), "email");

  ASSERT_TRUE(profile());
  // The profile change sends its token as a bearer authorization header.
  EXPECT_EQ(server.Requests("updateProfile").at(0).Header("authorization"), "Bearer T");
  ASSERT_TRUE(check());
  const QJsonObject checkBody =
      QJsonDocument::fromJson(QByteArray::fromStdString(server.Requests("validateSession").at(0).body)).object();
  // The session check sends exactly these three keys and nothing more.
  EXPECT_EQ(checkBody, (QJsonObject{{"token", "T"}, {"deviceUUID", accounttest::kDeviceId}, {"platformType", "app"}}));
}

TEST_F(AccountClients, EachAnswerOfTheActionClientBecomesAValueOrAnError) {
  NetworkManager& network = services->network();
  using Dictionary = ActionResult<QJsonObject>;
  // The cases show that a status other than 200 fails with that status as the error code, in the
  // "AuthenticationManager" domain. An array body is accepted as an empty object, and an empty
  // body fails.
  const struct {
    const char* name;
    const char* action;
    Reply reply;
    bool ok;
    int code;  // of the error, when not ok (0: not checked)
  } cases[] = {
      {"google: object", "googleLogin", {200, R"({"token":"t","user":{}})"}, true, 0},
      {"google: an array is an empty object", "googleLogin", {200, "[1,2]"}, true, 0},
      {"google: empty body", "googleLogin", {200, ""}, false, 0},
      {"google: status 201", "googleLogin", {201, "{}"}, false, 201},
      {"device: status 500", "update-device-uuid", {500, "oops"}, false, 500},
      {"device: confirmed", "update-device-uuid", {200, R"({"success":true})"}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetReply(c.action, c.reply);
    // The case's action picks which client method is called.
    const auto result = await<Dictionary>([&](auto done) {
      if (QLatin1String(c.action) == QLatin1String("googleLogin")) {
        network.googleLogin({{"id_token", "x"}}, nullptr, done);
      } else {
        network.updateDeviceUUID("T", "D", nullptr, done);
      }
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ok(), c.ok);
    if (!c.ok && c.code != 0) {
      EXPECT_EQ(result->error.code, c.code);
      EXPECT_EQ(result->error.domain, "AuthenticationManager");
    }
    // Only the array case checks that the value came back empty.
    if (result->ok() && QString(c.name).contains("array")) {
      EXPECT_TRUE(result->value->isEmpty());
    }
    server.ClearReply(c.action);
  }

  // The logout error keeps the status as its code, but its description is fixed and ignores the
  // server's own text.
  server.SetReply("logout", {401, R"({"error":"whatever the server says"})"});
  const auto out = await<ActionResult<bool>>([&](auto done) { network.logout("T", nullptr, done); });
  ASSERT_TRUE(out);
  EXPECT_EQ(out->error.code, 401);
  EXPECT_EQ(out->error.localizedDescription, "Logout failed");
  const auto logoutRequest = server.Requests("logout").at(0);
  EXPECT_EQ(logoutRequest.Header("authorization"), "Bearer T");
  EXPECT_EQ(logoutRequest.Header("x-platform"), "") << "the action client sends only its own header";
  // Logout sends its token in the header only, with an empty body.
  EXPECT_TRUE(logoutRequest.body.empty());

  server.SetReply("forgot-password", {200, R"({"message":"no success key"})"});
  // A forgot-password answer lacking the "success" key is an error.
  EXPECT_FALSE((await<ActionResult<ForgotPasswordResponse>>(
                    [&](auto done) { network.forgotPassword("a@b.co", nullptr, done); }))
                   ->ok());
  server.SetReply("forgot-password", {200, R"({"success":false})"});
  // When "success" is present, even as false, the answer is a value, with success false and no
  // message.
  const auto reset = await<ActionResult<ForgotPasswordResponse>>(
      [&](auto done) { network.forgotPassword("a@b.co", nullptr, done); });
  ASSERT_TRUE(reset && reset->ok());
  EXPECT_FALSE(reset->value->success);
  EXPECT_FALSE(reset->value->message);
}

// A 307 to another origin is not followed, so the login fails and the password-bearing body never
// reaches it. A 307 on the same origin is followed, and 307 keeps the method and body.
TEST_F(AccountClients, RedirectsStayOnTheServersOrigin) {
  // Another HTTPS origin on this machine that must never be reached.
  testsupport::TestServer elsewhere(testsupport::TestServer::Options{true, 0, "127.0.0.1", false});
  ASSERT_TRUE(elsewhere.Start());
  const std::string away = "https://127.0.0.1:" + std::to_string(elsewhere.Port()) + "/api/auth/login";
  server.SetReply("login", {307, "", {{"Location", away}}});
  const auto redirected = login();
  ASSERT_TRUE(redirected);
  EXPECT_FALSE(redirected->success);
  EXPECT_TRUE(elsewhere.Requests().empty()) << "the body with the password went to another origin";

  // The same origin is followed, body and all.
  server.Server().SetScript("/api/auth/login-moved", [](const testsupport::LoggedRequest& request) {
    testsupport::TestServer::ScriptedResponse moved;
    // The moved path answers with success only when the forwarded body still holds the password,
    // so a success proves the body was resent.
    moved.body = request.body.find("correct horse") != std::string::npos
                     ? R"({"success":true,"user":)" + kUser.toStdString() + R"(,"token":"moved"})"
                     : "{}";
    moved.headers = {{"Content-Type", "application/json"}, {"Content-Length", std::to_string(moved.body.size())}};
    return moved;
  });
  server.SetReply("login", {307, "", {{"Location", server.Origin() + "/api/auth/login-moved"}}});
  const auto followed = login();
  ASSERT_TRUE(followed);
  EXPECT_TRUE(followed->success);
  // The token "moved" proves the answer came from the redirected path, not the original one.
  EXPECT_EQ(followed->data->token, "moved");
}

// The cases show httpsOrigin trims spaces and drops a trailing slash. Any other scheme, any path,
// query or user info, and a missing host all give no origin.
TEST_F(AccountClients, OnlyAnHttpsOriginIsConfigured) {
  const struct {
    const char* text;
    std::optional<QString> origin;
  } cases[] = {
      {"https://accounts.example", "https://accounts.example"},
      {"https://accounts.example:8443/", "https://accounts.example:8443"},
      {" https://accounts.example ", "https://accounts.example"},
      {"http://accounts.example", std::nullopt},
      {"http://127.0.0.1:8080", std::nullopt},
      {"https://accounts.example/api", std::nullopt},
      {"https://accounts.example?x=1", std::nullopt},
      {"https://user:pw@accounts.example", std::nullopt},
      {"https://", std::nullopt},
      {"accounts.example", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(AccountSettings::httpsOrigin(c.text), c.origin) << c.text;

  // A plain-http server on this machine, named as the origin: nothing is sent to it.
  testsupport::TestServer plain;
  ASSERT_TRUE(plain.Start());
  // A plain-http base URL stored as the origin is rejected, so the settings report no origin.
  defaults->setString("AccountServerOrigin", QString::fromStdString(plain.BaseUrl()));
  EXPECT_FALSE(services->settings().serverOrigin());
  const auto refused = login();
  ASSERT_TRUE(refused);
  // The server client refuses before sending anything, with the same text that stands for a
  // missing origin.
  EXPECT_EQ(refused->error, QString("Account server not configured"));
  // The sign-in through auth() reports that same message.
  ASSERT_TRUE(run([&](auto done) { auth().login("ada@example.com", "correct horse", done); }));
  EXPECT_EQ(auth().errorMessage(), QString("Account server not configured"));
  // Neither the plain-http server nor the HTTPS one received any request.
  EXPECT_TRUE(plain.Requests().empty());
  EXPECT_TRUE(server.Server().Requests().empty());

  // No origin at all: the same, for every request of both clients.
  defaults->setString("AccountServerOrigin", "");
  // With an empty origin, a forgot-password request through auth() is refused in the same way, and
  // nothing is sent.
  ASSERT_TRUE(run([&](auto done) { auth().forgotPassword("ada@example.com", done); }));
  EXPECT_EQ(auth().errorMessage(), QString("Account server not configured"));
  EXPECT_TRUE(server.Server().Requests().empty());
}

TEST_F(AccountClients, AnUntrustedCertificateIsRefused) {
  ::unsetenv("SSL_CERT_FILE");  // the test CA is no longer trusted
  // Without the test CA the TLS handshake fails, so the login comes back as a failure and the
  // server logs no login request.
  const auto refused = login();
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->success);
  EXPECT_TRUE(server.Requests("login").empty());
}

}  // namespace
