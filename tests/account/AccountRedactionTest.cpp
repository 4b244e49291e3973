// Every account request with the diagnostics on: no password, token, code, verifier, client secret
// or reset link ever reaches the log.
#include "AccountFixture.h"
#include "QtTestSupport.h"

namespace {

using accounttest::AccountFixture;
using accounttest::kWaitMs;

// Adds nothing to AccountFixture. The test below drives the fixture's server, google, defaults,
// clock, services and auth() through one test that has its own suite name.
class AccountRedaction : public AccountFixture {};

// Runs every account path once with the log captured: a registration, a refused and an accepted
// sign-in, statistics, a profile change, a session check, a reset request, a restart, a sign-out
// and a Google sign-in. It then checks that no secret those paths handled appears in any log line.
TEST_F(AccountRedaction, NoSecretReachesTheLog) {
  testsupport::LogCapture log;
  // Both passwords contain spaces, so the word split below checks each word on its own as well as
  // the whole.
  const QString registrationPassword = "first pass, with spaces";
  const QString password = "correct horse \"battery\" staple";
  const std::string clientSecret = "GOCSPX-client-secret-42";
  // The client secret goes into both the app's settings and the google object, so the token
  // exchange really carries it.
  defaults->setString("GoogleClientSecret", QString::fromStdString(clientSecret));
  google.SetClientSecret(clientSecret);
  server.AddAccount("ada@example.com", password.toStdString(), "Ada");

  ASSERT_TRUE(run([&](auto done) { auth().registerUser("grace@example.com", registrationPassword, "Grace", done); }));
  ASSERT_TRUE(run([&](auto done) { auth().login("ada@example.com", "a wrong password", done); }));
  ASSERT_TRUE(signIn("ada@example.com", password));
  ASSERT_TRUE(keychainSettled());
  ASSERT_TRUE(storedToken().has_value());
  bool statsDone = false;
  services->server().userStats(storedToken()->accessToken, auth().currentUser()->id, nullptr,
                               [&](const auto&) { statsDone = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return statsDone; }, kWaitMs));
  std::optional<bool> renamed;
  auth().updateProfile("Ada", "King", [&](bool ok) { renamed = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return renamed.has_value(); }, kWaitMs));
  // Advancing by exactly one interval starts the first session check. The wait needs both its
  // verdict and the end of its request before going on.
  clock->advance(account::AuthenticationManager::kSessionCheckIntervalMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return auth().sessionVerdicts() == 1 && !auth().isSessionCheckInFlight(); }, kWaitMs));
  ASSERT_TRUE(run([&](auto done) { auth().forgotPassword("ada@example.com", done); }));
  ASSERT_TRUE(keychainSettled());
  restart();  // brings the session back and reports the device with the token
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.Requests("update-device-uuid").size() == 1; }, kWaitMs));
  ASSERT_TRUE(run([&](auto done) { auth().logout(done); }));

  bool finished = false;
  auth().loginWithGoogle([&] { finished = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, kWaitMs));
  auto browsed = google.Browse(opened.back().toString(QUrl::FullyEncoded).toStdString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kWaitMs));
  ASSERT_EQ(browsed.get(), 200);
  ASSERT_TRUE(auth().isAuthenticated());
  ASSERT_TRUE(run([&](auto done) { auth().logout(done); }));
  ASSERT_TRUE(keychainSettled());

  // The fixed secrets come first, then every token, code, ID token and code verifier issued during
  // the run. The floor of 13 fails a run that issued too few for the check to mean anything.
  std::vector<std::string> secrets = {registrationPassword.toStdString(), password.toStdString(), "a wrong password",
                                      clientSecret, testsupport::FakeAccountServer::kResetLink, "RESET-LINK-SECRET-7f3a"};
  for (const auto& t : server.IssuedTokens()) secrets.push_back(t);
  for (const auto& t : google.IssuedCodes()) secrets.push_back(t);
  for (const auto& t : google.IssuedAccessTokens()) secrets.push_back(t);
  for (const auto& t : google.IssuedIdTokens()) secrets.push_back(t);
  for (const auto& request : google.TokenRequests()) secrets.push_back(request.at("code_verifier"));
  ASSERT_GE(secrets.size(), 13u);
  // More than 20 captured lines shows the diagnostics were really on while the requests ran.
  ASSERT_GT(log.lines.size(), 20);
  for (const std::string& secret : secrets) {
    // Also the parts of a secret with spaces: a password's words after the first must not leak.
    for (const QString& piece : QString::fromStdString(secret).split(' ', Qt::SkipEmptyParts)) {
      // Pieces shorter than five characters are skipped, since short words could match ordinary
      // log text. For "first pass, with spaces", "first", "pass," and "spaces" are checked and
      // "with" is not.
      if (piece.size() < 5) continue;
      for (const QString& line : log.lines) {
        EXPECT_FALSE(line.contains(piece)) << "\"" << piece.toStdString() << "\" in: " << line.toStdString();
      }
    }
  }
}

}  // namespace
