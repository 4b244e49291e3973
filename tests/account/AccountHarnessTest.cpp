// The harness's account commands, as a person would drive them: against the stand-in account
// server and Google endpoints, with the keychain on a private gnome-keyring, across restarts.
#include "FakeAccountServer.h"
#include "FakeGoogleProvider.h"
#include "HarnessClient.h"
#include "PrivateKeyring.h"
#include "TempHome.h"
#include "TestCertificates.h"

#include "platform/Defaults.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using testsupport::HarnessClient;

// Runs the program's harness as a separate process in a temporary home. It talks to the harness
// through HarnessClient commands, with a private keyring standing in for the session bus.
class AccountHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::TrustTestCaForOpenSsl();  // handed on to the harness
    // The keyring starts first, because launch and keyringItems both pass on its bus address.
    ASSERT_TRUE(keyring.start());
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(google.Start());
    // The one account the e-mail sign-ins below succeed with. The password here must match theirs.
    server.AddAccount("ada@example.com", "correct horse", "Ada Lovelace");
    // Written to the same defaults path under the temporary home that the harness is launched
    // with. No services are built in this process.
    platform::Defaults settings(QString::fromStdString(home.configDir()) + "/Dravolin/defaults.json",
                                platform::Defaults::Mode::Cached);
    settings.setString("AccountServerOrigin", QString::fromStdString(server.Origin()));
    settings.setString("GoogleClientID", testsupport::FakeGoogleProvider::kClientId);
    settings.setString("GoogleAuthorizationEndpoint", QString::fromStdString(google.AuthorizationEndpoint()));
    settings.setString("GoogleTokenEndpoint", QString::fromStdString(google.TokenEndpoint()));
    // The settings are in Cached mode, so the file is synchronized explicitly. The assertion makes
    // sure it is written before any harness starts.
    ASSERT_TRUE(settings.synchronize());
  }

  std::unique_ptr<HarnessClient> launch() {
    // The harness inherits only the keyring's bus address as an extra variable. Its keychain calls
    // therefore go to the private keyring.
    auto harness = std::make_unique<HarnessClient>(QString::fromStdString(home.path()),
                                                   QStringList{"DBUS_SESSION_BUS_ADDRESS=" + keyring.busAddress()});
    // A failed start yields nullptr, which the tests turn into a failure with
    // ASSERT_TRUE(harness).
    if (!harness->start()) return nullptr;
    return harness;
  }
  // The account state once `holds` is true of it (the start-up restore answers when the keychain
  // does), or the last state seen.
  static QJsonObject stateWhen(HarnessClient& harness, const std::function<bool(const QJsonObject&)>& holds) {
    // Polls up to 300 times, 50 ms apart, which is about 15 s plus the time each send takes. A
    // failed send counts as an empty object. The last state is returned even if `holds` never
    // became true.
    QJsonObject state;
    for (int i = 0; i < 300; ++i) {
      state = harness.send({{"cmd", "accountState"}}).value_or(QJsonObject());
      if (holds(state)) break;
      QTest::qWait(50);
    }
    return state;
  }
  // The account items in the keyring, as another client of it lists them.
  QString keyringItems() {
    QProcess search;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // secret-tool must reach the same private keyring as the harness, so it gets the same bus
    // address.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", keyring.busAddress());
    search.setProcessEnvironment(environment);
    search.start("secret-tool", {"search", "--all", "server", "com.dravolin.app"});
    search.waitForFinished(20000);
    // Standard output and standard error are joined. Callers only look for item names in the text,
    // so an error message shows up as "not found".
    return QString::fromUtf8(search.readAllStandardOutput() + search.readAllStandardError());
  }

  // Members are destroyed in reverse order of declaration, so the home outlives the keyring.
  testsupport::TempHome home;  // first: the keyring keeps its files there
  testsupport::PrivateKeyring keyring;
  testsupport::FakeAccountServer server;
  testsupport::FakeGoogleProvider google;
};

TEST_F(AccountHarness, SignsInSurvivesARestartAndSignsOut) {
  {
    auto harness = launch();
    ASSERT_TRUE(harness);
    const auto state = harness->send({{"cmd", "accountState"}});
    ASSERT_TRUE(state);
    EXPECT_EQ(state->value("configured"), true);
    EXPECT_EQ(state->value("googleConfigured"), true);
    EXPECT_EQ(state->value("signedIn"), false);
    // 36 characters is the length of a hyphenated UUID text such as kDeviceId.
    EXPECT_EQ(state->value("deviceId").toString().size(), 36);

    // A wrong password gives ok false with a text error, and the session stays signed out for the
    // correct sign-in that follows.
    const auto refused = harness->send({{"cmd", "accountLogin"}, {"method", "email"}, {"email", "ada@example.com"},
                                        {"password", "wrong password"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->value("ok"), false);
    EXPECT_TRUE(refused->value("error").isString());

    const auto signedIn = harness->send({{"cmd", "accountLogin"}, {"method", "email"}, {"email", "ada@example.com"},
                                         {"password", "correct horse"}});
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->value("ok"), true);
    EXPECT_EQ(signedIn->value("user").toObject().value("email"), "ada@example.com");
    EXPECT_EQ(signedIn->value("user").toObject().value("loginMethod"), "email");
    EXPECT_EQ(signedIn->value("sessionCheck"), true);

    const auto stats = harness->send({{"cmd", "accountStatistics"}});
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->value("ok"), true);
    EXPECT_EQ(stats->value("stats").toObject().value("totalDownloads"), 12);
    // The server reports 12 and the harness home has no downloads, so the shown figure is the
    // server's.
    EXPECT_EQ(stats->value("shown").toObject().value("totalDownloads"), 12) << "the server's count is the larger";
    const auto figures = harness->send({{"cmd", "statistics"}});
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->value("ok"), true);
    // The local figures are all zero because nothing was downloaded in this home. Only the shown
    // figures carry the server's numbers, and they leave out totalDataDownloaded.
    EXPECT_EQ(figures->value("local").toObject(),
              (QJsonObject{{"totalDownloads", 0}, {"downloadsToday", 0}, {"downloadsThisWeek", 0},
                           {"downloadsThisMonth", 0}, {"totalDataDownloaded", 0}}));
    EXPECT_EQ(figures->value("shown").toObject(),
              (QJsonObject{{"totalDownloads", 12}, {"downloadsToday", 2}, {"downloadsThisWeek", 0},
                           {"downloadsThisMonth", 5}}));

    const auto renamed = harness->send({{"cmd", "accountUpdateProfile"}, {"firstName", "Ada"}, {"lastName", "King"}});
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->value("ok"), true);
    // The display name is first and last name joined by a space: "Ada" and "King" give "Ada King".
    EXPECT_EQ(renamed->value("user").toObject().value("name"), "Ada King");

    const auto reset = harness->send({{"cmd", "accountForgotPassword"}, {"email", "nobody@example.com"}});
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->value("ok"), false);
    // The server's own error text is passed through unchanged.
    EXPECT_EQ(reset->value("error"), "Email not registered");

    const auto check = harness->send({{"cmd", "accountCheckSession"}});
    ASSERT_TRUE(check && check->value("ok").toBool());
    // The check command returns at once. The count of finished checks is polled until it reaches
    // 1, which proves the check has completed.
    const QJsonObject checked = stateWhen(*harness, [](const QJsonObject& s) { return s.value("sessionChecks").toInt() == 1; });
    EXPECT_EQ(checked.value("sessionChecks"), 1);
    EXPECT_EQ(checked.value("signedIn"), true);
    // The harness must exit with 0. The assertion below relies on the quit having waited for
    // keychain writes.
    ASSERT_EQ(harness->quit(), 0);
  }
  EXPECT_TRUE(keyringItems().contains("user_session")) << "the quit waited for the keychain";

  {
    auto harness = launch();
    ASSERT_TRUE(harness);
    // The start-up restore waits on the keychain, so the state is polled until it shows a
    // signed-in user.
    const QJsonObject restored = stateWhen(*harness, [](const QJsonObject& s) { return s.value("signedIn").toBool(); });
    ASSERT_EQ(restored.value("signedIn"), true);
    // The restored name is the renamed one. This shows that the profile update was saved with the
    // session.
    EXPECT_EQ(restored.value("user").toObject().value("name"), "Ada King");
    EXPECT_EQ(restored.value("sessionCheck"), true);
    const auto out = harness->send({{"cmd", "accountLogout"}});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->value("signedIn"), false);
    EXPECT_TRUE(out->value("user").isNull());
    ASSERT_EQ(harness->quit(), 0);
  }
  // After sign-out, neither account item is left in the keyring, and the server no longer holds
  // any token for the session.
  EXPECT_FALSE(keyringItems().contains("auth_token"));
  EXPECT_FALSE(keyringItems().contains("user_session"));
  EXPECT_EQ(server.ActiveTokens().size(), 0u) << "the server was told";
}

// A second sign-in while the first waits for the browser gets its own address, and the first
// attempt's listener is closed.
TEST_F(AccountHarness, GoogleSignInReportsTheBrowserAddressOfEachAttempt) {
  auto harness = launch();
  ASSERT_TRUE(harness);
  std::string urls[2];
  for (std::string& url : urls) {
    // Each Google login returns at once, marked pending, with the address the browser should open.
    const auto pending = harness->send({{"cmd", "accountLogin"}, {"method", "google"}});
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->value("ok"), true);
    EXPECT_EQ(pending->value("pending"), true);
    url = pending->value("authorizeUrl").toString().toStdString();
    // rfind with start 0 is a prefix test: the address must begin with the authorization endpoint
    // followed by "?".
    ASSERT_EQ(url.rfind(google.AuthorizationEndpoint() + "?", 0), 0u) << url;
  }
  ASSERT_NE(urls[0], urls[1]);
  // The first address is tried before the second, so a listener left open by the first attempt
  // would show up here.
  EXPECT_EQ(google.Browse(urls[0]).get(), -1) << "the first attempt's listener is closed";

  auto browsed = google.Browse(urls[1]);
  // On failure, the provider's last refusal is printed.
  ASSERT_EQ(browsed.get(), 200) << google.LastRefusal();
  // Waits until loading ends, so the state seen is the final result of the browser round trip.
  const QJsonObject state = stateWhen(*harness, [](const QJsonObject& s) { return !s.value("loading").toBool(); });
  EXPECT_EQ(state.value("signedIn"), true) << state.value("error").toString().toStdString();
  EXPECT_TRUE(state.value("error").isNull());
  EXPECT_EQ(state.value("user").toObject().value("loginMethod"), "google");
  EXPECT_EQ(state.value("user").toObject().value("email"), "ada@example.com");
  // Exactly one token request: only the second attempt got as far as exchanging its code.
  EXPECT_EQ(google.TokenRequests().size(), 1u);
  ASSERT_EQ(harness->quit(), 0);
}

}  // namespace
