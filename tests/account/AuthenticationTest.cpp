// The authentication manager against the stand-in account server: registration, sign-in, sign-out,
// the stored session across runs, the profile change and the 60 s session check on a test clock.
#include "AccountFixture.h"
#include "QtTestSupport.h"

#include "account/StatisticsDataManager.h"
#include "model/NotificationNames.h"
#include "model/StatisticsManager.h"
#include "model/StorageManager.h"

#include <QJsonDocument>

#include <sys/stat.h>

namespace {

using accounttest::AccountFixture;
using accounttest::kWaitMs;
using namespace account;

// The exact text errorMessage() must equal after a check ends the session; it is compared
// character for character.
const QString kSignedInElsewhere = QStringLiteral("تم تسجيل الدخول من جهاز آخر. يرجى تسجيل الدخول مرة أخرى.");

// Registers one account on the server before each test, and adds helpers for timed session checks
// and for a sign-out against a keychain that does not answer.
class Authentication : public AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    server.AddAccount("ada@example.com", "correct horse", "Ada Lovelace");
  }
  // Moves the clock to the next session check and waits for its verdict.
  bool nextCheck() {
    // Records the verdict count so the wait sees only the check this advance starts. Also
    // requiring isSessionCheckInFlight to be false makes sure that check has fully finished.
    const int before = auth().sessionVerdicts();
    clock->advance(AuthenticationManager::kSessionCheckIntervalMs);
    return QTest::qWaitFor([&] { return auth().sessionVerdicts() > before && !auth().isSessionCheckInFlight(); },
                           kWaitMs);
  }
  // Signs out while the keyring does not answer (a locked keyring); the sign-out's removals then
  // give up after their time, leaving the session in the keychain.
  bool signOutWhileTheKeychainHangs() {
    // The number of logout requests so far, so the later wait sees this sign-out's own request.
    const size_t told = server.Requests("logout").size();
    // While hold is set, the backend answers no job, so each removal the sign-out queues stays
    // pending.
    secrets->hold = true;
    bool finished = false;
    auth().logout([&] { finished = true; });
    // Signed out before the keychain has answered anything.
    EXPECT_TRUE(finished);
    EXPECT_FALSE(auth().isAuthenticated());
    EXPECT_FALSE(auth().currentUser());
    EXPECT_FALSE(auth().token());
    EXPECT_FALSE(auth().isLoading());
    EXPECT_FALSE(auth().isSessionValidationRunning());
    EXPECT_GT(services->secretStore().pendingJobs(), 0u) << "the removal runs in the background";
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.Requests("logout").size() > told; }, kWaitMs))
        << "the server is told";
    // Each pass moves the clock by one job timeout so the oldest pending job gives up. It then
    // waits for the next job to start or the queue to empty, and gives up with false if neither
    // happens within kWaitMs.
    while (finished && services->secretStore().pendingJobs() > 0) {
      const int started = secrets->jobs;
      clock->advance(platform::SecretStore::kJobTimeoutMs);
      if (!QTest::qWaitFor([&] { return secrets->jobs > started || services->secretStore().pendingJobs() == 0; },
                           kWaitMs)) {
        return false;
      }
    }
    // Drops the held requests, so a later release cannot answer them.
    secrets->held.clear();  // never answered
    secrets->hold = false;
    return finished && !auth().isAuthenticated();
  }
  // The flag the manager keeps in the settings file while a keychain removal of a signed-out
  // session is still owed.
  bool signOutPending() const { return defaults->boolValue(AuthenticationManager::kSignOutPendingKey); }
};

// Empty registration fields fail on the e-mail first. An address with no dot in its domain fails
// the format check. Neither sends a request.
TEST_F(Authentication, RefusedInputSendsNothing) {
  ASSERT_TRUE(run([&](auto done) { auth().registerUser("", "", "", done); }));
  EXPECT_EQ(auth().errorMessage(), QString("Email is required"));
  EXPECT_FALSE(auth().isLoading());
  ASSERT_TRUE(run([&](auto done) { auth().login("ada@example", "x", done); }));
  EXPECT_EQ(auth().errorMessage(), QString("Invalid email format. Please enter a valid email address"));
  EXPECT_TRUE(server.Server().Requests().empty());
}

// Registration signs in with a stored token but no stored session, and starts no session check. It
// also writes the user to a settings file that only its owner may read and write.
TEST_F(Authentication, RegistrationSignsInWithoutSessionOrCheck) {
  ASSERT_TRUE(run([&](auto done) { auth().registerUser("grace@example.com", "hopper1", "Grace Hopper", done); }));
  ASSERT_TRUE(auth().isAuthenticated()) << auth().errorMessage().value_or("").toStdString();
  EXPECT_EQ(auth().currentUser()->name, QString("Grace Hopper"));
  EXPECT_FALSE(auth().isSessionValidationRunning());
  ASSERT_TRUE(keychainSettled());
  const auto token = storedToken();
  ASSERT_TRUE(token);
  // 604800 s is seven days from the test clock's now.
  EXPECT_EQ(token->expiresAt, clock->now().addSecs(604800));
  EXPECT_FALSE(storedSession());
  // "current_user" holds the user's JSON in the 0600 settings file.
  const auto currentUser = defaults->data("current_user");
  ASSERT_TRUE(currentUser);
  EXPECT_EQ(User::decode(*currentUser), auth().currentUser());
  ASSERT_TRUE(defaults->synchronize());
  // Masking st_mode with 0777 drops the file-type bits, leaving only the permission bits to
  // compare with 0600.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(defaults->filePath()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second registration of the address fails with the server's text.
  ASSERT_TRUE(run([&](auto done) { auth().registerUser("grace@example.com", "hopper1", "Grace", done); }));
  EXPECT_TRUE(auth().errorMessage().has_value());

  // With only a token stored, the next run brings no session back, while current_user stays in the
  // settings.
  restart();
  ASSERT_TRUE(keychainSettled());
  EXPECT_FALSE(auth().isAuthenticated()) << "a registration stores no session";
  EXPECT_TRUE(defaults->data("current_user")) << "nothing removes it";
}

// The sign-in completes before the keychain answers. Only afterwards are the held jobs released
// and the saved session checked, and a second run restores it once its delayed read is answered.
TEST_F(Authentication, SignInShowsAtOnceAndComesBackAfterARestart) {
  secrets->hold = true;  // the keychain is slow to answer
  ASSERT_TRUE(signIn());
  EXPECT_TRUE(auth().isSessionValidationRunning());
  EXPECT_GT(services->secretStore().pendingJobs(), 0u) << "the sign-in did not wait for the keychain";
  secrets->hold = false;
  // Answers the jobs held so far; with hold cleared, later jobs are answered as they arrive.
  testsupport::MemorySecretBackend::release(*secrets);
  ASSERT_TRUE(keychainSettled());
  const auto session = storedSession();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->user, *auth().currentUser());
  EXPECT_EQ(session->deviceUUID, accounttest::kDeviceId);
  // 2592000 s is thirty days, so a sign-in's token lasts longer than a registration's seven.
  EXPECT_EQ(session->token.expiresAt, clock->now().addSecs(2592000));
  EXPECT_EQ(session->user.createdAt, QDateTime(QDate(2024, 1, 15), QTime(10, 30), Qt::UTC));
  EXPECT_EQ(session->user.lastLoginAt, QDateTime(QDate(2024, 3, 1), QTime(10, 30), Qt::UTC));

  // The next run signs in when the keychain's read answers, and reports this device to the server.
  secrets->hold = true;
  restart();
  // Gives the new run time to act. With the keychain read still held, it must not be signed in
  // yet.
  QTest::qWait(20);
  EXPECT_FALSE(auth().isAuthenticated());
  secrets->hold = false;
  testsupport::MemorySecretBackend::release(*secrets);
  ASSERT_TRUE(QTest::qWaitFor([&] { return auth().isAuthenticated(); }, kWaitMs));
  EXPECT_EQ(auth().currentUser(), session->user);
  EXPECT_TRUE(auth().isSessionValidationRunning());
  // The restored run reports this device exactly once. The JSON body carries the stored access
  // token and the fixture's device id.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.Requests("update-device-uuid").size() == 1; }, kWaitMs));
  const QJsonObject body = QJsonDocument::fromJson(
      QByteArray::fromStdString(server.Requests("update-device-uuid")[0].body)).object();
  EXPECT_EQ(body.value("token").toString(), session->token.accessToken);
  EXPECT_EQ(body.value("deviceUUID").toString(), accounttest::kDeviceId);
}

// finishPendingWork(ms) returns false while jobs remain after ms, so a hung keychain delays
// quitting by at most that long. Once the jobs are released, the same call completes the sign-in's
// saves.
TEST_F(Authentication, QuitWaitsForTheKeychainOnlyAsLongAsItIsAllowed) {
  secrets->hold = true;  // a keychain that does not answer
  ASSERT_TRUE(signIn());
  EXPECT_FALSE(services->finishPendingWork(50)) << "it does not hold the quit";
  secrets->hold = false;
  testsupport::MemorySecretBackend::release(*secrets);
  EXPECT_TRUE(services->finishPendingWork(kWaitMs));
  EXPECT_TRUE(storedSession()) << "the sign-in's saves landed before the quit";
}

// A refused sign-in keeps the current session and sets errorMessage. The sign-out after it ignores
// the server's 500, clears the session in memory and in the keychain, and keeps that earlier
// message.
TEST_F(Authentication, SignOutClearsTheSessionEvenWhenTheServerFails) {
  ASSERT_TRUE(signIn());
  ASSERT_TRUE(run([&](auto done) { auth().login("ada@example.com", "wrong", done); }));
  const auto earlier = auth().errorMessage();
  ASSERT_TRUE(earlier);
  EXPECT_TRUE(auth().isAuthenticated()) << "a failed sign-in leaves the session";
  // Makes the server answer logout with status 500 and the body "down".
  server.SetReply("logout", {500, "down"});
  ASSERT_TRUE(run([&](auto done) { auth().logout(done); }));
  EXPECT_FALSE(auth().isAuthenticated());
  EXPECT_FALSE(auth().currentUser());
  EXPECT_FALSE(auth().isSessionValidationRunning());
  EXPECT_EQ(auth().errorMessage(), earlier) << "sign-out leaves the message";
  ASSERT_TRUE(services->finishPendingWork(kWaitMs));
  EXPECT_TRUE(secrets->items.isEmpty());
  EXPECT_EQ(server.Requests("logout").size(), 1u);

  // Without a session token nothing is sent, and the user is signed out all the same.
  ASSERT_TRUE(run([&](auto done) { auth().logout(done); }));
  // After finishPendingWork any logout request would be recorded, so a count still at one shows
  // the second sign-out sent none.
  ASSERT_TRUE(services->finishPendingWork(kWaitMs));
  EXPECT_EQ(server.Requests("logout").size(), 1u);
}

// A sign-out never waits for the keychain. When the keychain does not remove the session, the next
// launch removes it instead of bringing it back; the settings file holds only that it is owed.
TEST_F(Authentication, SignOutIsImmediateAndAFailedRemovalIsDoneAtTheNextLaunch) {
  // The first sign-out leaves the session in the hung keychain and sets the pending flag. The
  // restart then deletes that session instead of restoring it, logs why, and sends no device
  // update.
  ASSERT_TRUE(signIn());
  ASSERT_TRUE(keychainSettled());
  ASSERT_TRUE(signOutWhileTheKeychainHangs());
  EXPECT_TRUE(storedSession()) << "the keychain kept it";
  EXPECT_TRUE(signOutPending());
  ASSERT_TRUE(defaults->synchronize());
  QFile settings(defaults->filePath());
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  // The settings file may hold the pending flag but never the session's access token.
  EXPECT_FALSE(settings.readAll().contains(storedSession()->token.accessToken.toUtf8()));

  // Capturing starts before restart() so the line the restart writes is seen.
  testsupport::LogCapture log;
  restart();
  ASSERT_TRUE(keychainSettled());
  EXPECT_FALSE(auth().isAuthenticated());
  EXPECT_TRUE(secrets->items.isEmpty()) << "the removal was tried again";
  EXPECT_FALSE(signOutPending());
  EXPECT_TRUE(log.contains("🗑️ The keychain may still hold a signed-out session; removing it instead of restoring it"))
      << log.lines.join('\n').toStdString();
  EXPECT_TRUE(server.Requests("update-device-uuid").empty()) << "nothing of that session was used";

  // Once nothing is owed, a new session comes back as usual.
  ASSERT_TRUE(signIn());
  ASSERT_TRUE(keychainSettled());
  restart();
  ASSERT_TRUE(QTest::qWaitFor([&] { return auth().isAuthenticated(); }, kWaitMs));
}

// A sign-in whose session reaches the keychain replaces the signed-out one: that session is the one
// the next launch brings back.
TEST_F(Authentication, ASessionStoredAfterAFailedRemovalComesBack) {
  // A sign-out against a hung keychain, then a new sign-in whose save lands. The pending flag
  // clears, and the restart restores the second session, whose token is IssuedTokens()[1].
  ASSERT_TRUE(signIn());
  ASSERT_TRUE(keychainSettled());
  ASSERT_TRUE(signOutWhileTheKeychainHangs());
  ASSERT_TRUE(signIn());
  ASSERT_TRUE(keychainSettled());
  EXPECT_FALSE(signOutPending());
  restart();
  ASSERT_TRUE(QTest::qWaitFor([&] { return auth().isAuthenticated(); }, kWaitMs));
  ASSERT_EQ(server.IssuedTokens().size(), 2u);
  EXPECT_EQ(auth().token()->accessToken.toStdString(), server.IssuedTokens()[1]);
}

// Without a Secret Service every keychain job fails: the sign-in lasts for the run all the same,
// and the requests that need the session's token (statistics, profile change, session check,
// sign-out) carry it.
TEST_F(Authentication, WithoutAKeychainTheSessionsTokenServesItsRequests) {
  // failAll makes every keychain job fail, so the session exists only in memory for this run.
  secrets->failAll = true;
  model::StatisticsManager statistics{defaults.get()};
  model::StorageManager storage{defaults.get()};
  // Built on this run's services, the data manager fetches statistics once signed in, so its
  // request shows which token was sent.
  StatisticsDataManager data(statistics, storage, platform::NotificationCenter::defaultCenter(), services.get());
  ASSERT_TRUE(signIn());
  ASSERT_EQ(server.IssuedTokens().size(), 1u);
  const std::string token = server.IssuedTokens()[0];

  ASSERT_TRUE(QTest::qWaitFor([&] { return data.mergedReplies() == 1; }, kWaitMs));
  EXPECT_EQ(server.Requests("stats").at(0).Header("authorization"), "Bearer " + token);
  // 12 is the download total the test server's statistics reply gives this account.
  EXPECT_EQ(data.counts().totalDownloads, 12);

  std::optional<bool> renamed;
  auth().updateProfile("Ada", "King", [&](bool accepted) { renamed = accepted; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return renamed.has_value(); }, kWaitMs));
  EXPECT_TRUE(*renamed);
  EXPECT_EQ(auth().currentUser()->name, QString("Ada King"));
  EXPECT_EQ(server.Requests("updateProfile").at(0).Header("authorization"), "Bearer " + token);

  ASSERT_TRUE(nextCheck());
  ASSERT_EQ(server.Requests("validateSession").size(), 1u);
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(server.Requests("validateSession")[0].body))
                .object().value("token").toString().toStdString(), token);
  EXPECT_TRUE(auth().isAuthenticated());
  // No ignored verdicts shows the check was made with the token in use.
  EXPECT_EQ(auth().ignoredSessionVerdicts(), 0);

  ASSERT_TRUE(run([&](auto done) { auth().logout(done); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.ActiveTokens().empty(); }, kWaitMs)) << "signed out on the server";
  // With every keychain job failing, nothing was ever written there.
  EXPECT_TRUE(secrets->items.isEmpty()) << "nothing was kept anywhere";
}

// In the first case the default reply is kept and no error is expected. A refusal shows the
// server's message, or the fixed fallback when the reply has none.
TEST_F(Authentication, PasswordResetReportsTheServersAnswer) {
  const struct {
    const char* name;
    std::optional<testsupport::FakeAccountServer::Reply> reply;
    std::optional<QString> error;
  } cases[] = {
      {"sent", std::nullopt, std::nullopt},
      {"refused with a message", testsupport::FakeAccountServer::Reply{200, R"({"success":false,"message":"Slow down"})"},
       QString("Slow down")},
      {"refused without one", testsupport::FakeAccountServer::Reply{200, R"({"success":false})"},
       QString("Failed to send reset email")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A set reply stays in place, so each later case overrides the previous one rather than
    // clearing it.
    if (c.reply) server.SetReply("forgot-password", *c.reply);
    ASSERT_TRUE(run([&](auto done) { auth().forgotPassword("ada@example.com", done); }));
    EXPECT_EQ(auth().errorMessage(), c.error);
    EXPECT_FALSE(auth().isLoading());
  }
}

// A name change reaches the token and the stored session, so it is there after a restart.
TEST_F(Authentication, ProfileNameChangeSurvivesARestart) {
  // accepted starts as true, so the check proves that the signed-out call answered false at once.
  bool accepted = true;
  auth().updateProfile("Grace", "Hopper", [&](bool ok) { accepted = ok; });
  EXPECT_FALSE(accepted) << "signed out: refused at once";
  EXPECT_TRUE(server.Requests("updateProfile").empty());

  ASSERT_TRUE(signIn());
  std::optional<bool> result;
  auth().updateProfile("Grace", "Hopper", [&](bool ok) { result = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs));
  EXPECT_TRUE(*result);
  EXPECT_EQ(auth().currentUser()->name, QString("Grace Hopper"));
  ASSERT_TRUE(keychainSettled());
  // The new name must reach all three stored copies: the token's user, the session's user and the
  // session token's user.
  EXPECT_EQ(storedToken()->user.name, QString("Grace Hopper"));
  EXPECT_EQ(storedSession()->user.name, QString("Grace Hopper"));
  EXPECT_EQ(storedSession()->token.user.name, QString("Grace Hopper"));

  restart();
  ASSERT_TRUE(QTest::qWaitFor([&] { return auth().isAuthenticated(); }, kWaitMs));
  EXPECT_EQ(auth().currentUser()->name, QString("Grace Hopper"));
}

// Each case signs in afresh and only then sets its reply. A session ends only on an explicit
// valid:false. A status 500, an empty body, missing data or success:false keep it. Reasons
// containing "Table not created yet", "Session not found or inactive" or "not in sessions table"
// also keep it; the lower-case "table not created yet" does not, so that match is case-sensitive.
TEST_F(Authentication, SessionVerdicts) {
  const struct {
    const char* name;
    testsupport::FakeAccountServer::Reply reply;
    bool ends;
  } cases[] = {
      {"valid", {200, R"({"success":true,"data":{"valid":true}})"}, false},
      {"status 500", {500, "oops"}, false},
      {"empty body", {200, ""}, false},
      {"success without data", {200, R"({"success":true})"}, false},
      {"server's failure", {200, R"({"success":false,"error":"busy"})"}, false},
      {"bare verdict, invalid", {200, R"({"valid":false})"}, true},
      {"invalid without reason", {200, R"({"success":true,"data":{"valid":false}})"}, true},
      {"another device", {200, R"({"success":true,"data":{"valid":false,"reason":"Logged in elsewhere"}})"}, true},
      {"table not created", {200, R"({"success":true,"data":{"valid":false,"reason":"Table not created yet"}})"}, false},
      {"table, lower case", {200, R"({"success":true,"data":{"valid":false,"reason":"table not created yet"}})"}, true},
      {"session not found, with more words",
       {200, R"json({"success":true,"data":{"valid":false,"reason":"Error: Session not found or inactive (42)"}})json"}, false},
      {"token not in the table",
       {200, R"({"success":true,"data":{"valid":false,"reason":"Token valid but not in sessions table"}})"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's reply before signIn, so that sign-in meets no ending verdict.
    server.ClearReply("validateSession");
    ASSERT_TRUE(signIn());
    server.SetReply("validateSession", c.reply);
    int posted = 0;
    QObject observer;
    // Counts the kSessionExpired announcements made during this case.
    platform::NotificationCenter::defaultCenter().addObserver(&observer, model::kSessionExpired,
                                                              [&](const platform::Notification&) { ++posted; });
    const size_t before = server.Requests("validateSession").size();
    // One millisecond short of the interval sends nothing. The last millisecond starts the first
    // check, which pins it at exactly kSessionCheckIntervalMs.
    clock->advance(AuthenticationManager::kSessionCheckIntervalMs - 1);
    QTest::qWait(20);
    EXPECT_EQ(server.Requests("validateSession").size(), before) << "the first check comes after 60 s";
    const int verdicts = auth().sessionVerdicts();
    clock->advance(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth().sessionVerdicts() > verdicts && !auth().isSessionCheckInFlight(); },
                                kWaitMs));
    // An ending verdict signs out and stops the periodic check; any other verdict leaves both
    // running.
    EXPECT_EQ(auth().isAuthenticated(), !c.ends);
    EXPECT_EQ(auth().isSessionValidationRunning(), !c.ends);
    EXPECT_EQ(posted, c.ends ? 1 : 0);
    if (c.ends) {
      EXPECT_EQ(auth().errorMessage(), kSignedInElsewhere);
      ASSERT_TRUE(keychainSettled());
      // The ended session is removed from the keychain too.
      EXPECT_TRUE(secrets->items.isEmpty());
    } else {
      EXPECT_FALSE(auth().errorMessage());
    }
  }
}

// While one check's request is held on the server, further ticks start no second request. After
// the release, the next interval's check runs as usual.
TEST_F(Authentication, ATickWhileACheckIsUnderWayIsSkipped) {
  ASSERT_TRUE(signIn());
  server.HoldSessionChecks();
  clock->advance(AuthenticationManager::kSessionCheckIntervalMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.HeldSessionChecks() == 1; }, kWaitMs));
  // Ticks as the timer's own (the clock stays short of the request's time-out).
  auth().validateSession();
  auth().validateSession();
  QTest::qWait(50);
  EXPECT_EQ(server.Requests("validateSession").size(), 1u);
  server.ReleaseSessionChecks();
  ASSERT_TRUE(QTest::qWaitFor([&] { return auth().sessionVerdicts() == 1 && !auth().isSessionCheckInFlight(); }, kWaitMs));
  ASSERT_TRUE(nextCheck());
  EXPECT_EQ(server.Requests("validateSession").size(), 2u);
  EXPECT_TRUE(auth().isAuthenticated());
}

// A verdict about a token that was signed out meanwhile changes nothing for the new session.
TEST_F(Authentication, AVerdictForATokenNoLongerStoredIsIgnored) {
  // A check started for the first session is answered only after a sign-out and a new sign-in. Its
  // invalid verdict counts as ignored and leaves the new session, the message and the stored copy
  // as they were.
  ASSERT_TRUE(signIn());
  server.HoldSessionChecks();
  auth().validateSession();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.HeldSessionChecks() == 1; }, kWaitMs));
  ASSERT_TRUE(run([&](auto done) { auth().logout(done); }));
  ASSERT_TRUE(signIn());
  server.ReleaseSessionChecks();  // the old token is no longer in use: the server says invalid
  ASSERT_TRUE(QTest::qWaitFor([&] { return auth().sessionVerdicts() == 1 && !auth().isSessionCheckInFlight(); }, kWaitMs));
  // The stale verdict is counted here instead of ending the session.
  EXPECT_EQ(auth().ignoredSessionVerdicts(), 1);
  EXPECT_TRUE(auth().isAuthenticated());
  EXPECT_FALSE(auth().errorMessage());
  ASSERT_TRUE(keychainSettled());
  EXPECT_TRUE(storedSession());
  // The new session's own check still counts.
  ASSERT_TRUE(nextCheck());
  EXPECT_EQ(auth().ignoredSessionVerdicts(), 1);
  EXPECT_TRUE(auth().isAuthenticated());
}

}  // namespace
