// The keychain: jobs in order and bounded in time (a store in memory on a test clock), the account
// items on it, and the desktop's Secret Service itself (a private gnome-keyring).
#include "MemorySecretBackend.h"
#include "PrivateKeyring.h"
#include "QtTestSupport.h"
#include "TempHome.h"

#include "account/AccountRecords.h"
#include "account/AccountServices.h"
#include "account/KeychainManager.h"
#include "platform/Clock.h"
#include "platform/KeychainSecretBackend.h"
#include "platform/SecretStore.h"

#include <QDirIterator>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using account::AuthToken;
using account::KeychainManager;
using account::LocalUserSession;
using platform::SecretOutcome;
using platform::SecretStore;
using testsupport::MemorySecretBackend;

// A fixed time, so tokens built twice compare equal after a round trip through the keychain.
const QDateTime kWhen(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

// Both leading string fields hold the given text, and the user and times are fixed, so two calls
// with the same argument give equal tokens.
AuthToken sampleToken(const QString& access) {
  return {access, access, kWhen, {"42", "ada@example.com", std::nullopt, account::LoginMethod::email, "D", kWhen, kWhen}};
}

// The memory backend shares its state with the test, which can hold, release or fail jobs and read
// items directly; the store runs on the manual clock, so its job time limit fires only on advance.
// Members are built in declaration order, so the clock and the state exist before the store, and
// the store before the keychain.
struct StoreFixture {
  platform::ScopedManualClock clock;
  std::shared_ptr<MemorySecretBackend::State> state = std::make_shared<MemorySecretBackend::State>();
  SecretStore store{std::make_unique<MemorySecretBackend>(state), *clock};
  KeychainManager keychain{store};

  // settle waits until the store's queue is empty, for jobs whose callers take no completion.
  bool settle() { return QTest::qWaitFor([this] { return store.pendingJobs() == 0; }, 10000); }
};

TEST(SecretStore, JobsRunOneAtATimeInOrder) {
  StoreFixture f;
  // hold makes the backend keep each job unanswered until released.
  f.state->hold = true;
  QStringList done;
  f.store.write("a", "1", nullptr, [&](const SecretOutcome&) { done << "write a"; });
  f.store.read("a", nullptr, [&](const SecretOutcome& o) { done << "read a=" + QString::fromLatin1(o.data); });
  f.store.remove("a", nullptr, [&](const SecretOutcome&) { done << "remove a"; });
  f.store.read("a", nullptr, [&](const SecretOutcome& o) { done << (o.status == SecretOutcome::Status::notFound ? "a gone" : "a?"); });
  // A short wait gives a second job the chance to start if the store did not queue it.
  QTest::qWait(10);
  EXPECT_EQ(f.state->jobs, 1) << "the next job waits for the one before";
  f.state->hold = false;
  // Releasing answers the held job; each later job then runs in turn.
  MemorySecretBackend::release(*f.state);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() == 4; }, 5000));
  // The read after the remove sees notFound, which only holds if jobs finish in the order they
  // were queued.
  EXPECT_EQ(done, (QStringList{"write a", "read a=1", "remove a", "a gone"}));
}

TEST(SecretStore, AJobThatNeverAnswersFailsAfterItsTimeAndTheNextRuns) {
  StoreFixture f;
  f.state->hold = true;  // a locked keyring: the first job waits on its prompt for ever
  std::optional<SecretOutcome> first, second;
  f.store.read("a", nullptr, [&](const SecretOutcome& o) { first = o; });
  f.store.read("b", nullptr, [&](const SecretOutcome& o) { second = o; });
  // At kJobTimeoutMs - 1 the first job is still waiting; the next millisecond fails it.
  f.clock->advance(SecretStore::kJobTimeoutMs - 1);
  EXPECT_FALSE(first);
  f.clock->advance(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, SecretOutcome::Status::failed);
  EXPECT_EQ(first->errorText, "The keychain did not answer within 60 s");
  // The second job starts (and waits in its turn); the first one's late answer changes nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.state->held.size() == 2; }, 5000));
  f.state->hold = false;
  // Releasing answers both held jobs, the timed-out one included.
  MemorySecretBackend::release(*f.state);
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.has_value(); }, 5000));
  EXPECT_EQ(second->status, SecretOutcome::Status::notFound);
  // The late answer did not replace the failure already delivered.
  EXPECT_EQ(first->status, SecretOutcome::Status::failed);
  EXPECT_EQ(f.store.pendingJobs(), 0u);
}

TEST(SecretStore, ACompletionIsSkippedOnceItsContextIsGone) {
  StoreFixture f;
  bool called = false;
  {
    // The context is destroyed before the job completes, so the completion must not run.
    QObject context;
    f.store.read("a", &context, [&](const SecretOutcome&) { called = true; });
  }
  ASSERT_TRUE(f.settle());
  EXPECT_FALSE(called);
}

TEST(AccountKeychain, ItemsAreIndependentAndABadItemReadsAsNothing) {
  StoreFixture f;
  testsupport::LogCapture log;
  // The outer optional is empty until the callback runs; the inner one is empty when nothing
  // usable is stored.
  std::optional<std::optional<AuthToken>> token;
  std::optional<std::optional<LocalUserSession>> session;
  // Each load clears both results and waits for both callbacks, so stale values from the previous
  // load cannot pass.
  auto load = [&] {
    token.reset();
    session.reset();
    f.keychain.loadToken(nullptr, [&](const std::optional<AuthToken>& t) { token = t; });
    f.keychain.loadSession(nullptr, [&](const std::optional<LocalUserSession>& s) { session = s; });
    return QTest::qWaitFor([&] { return token && session; }, 5000);
  };
  ASSERT_TRUE(load());
  EXPECT_FALSE(*token);
  EXPECT_FALSE(*session);
  EXPECT_TRUE(log.contains("❌ No session found in keychain (status: not found)"));

  f.keychain.saveToken(sampleToken("T1"));
  ASSERT_TRUE(load());
  EXPECT_EQ(**token, sampleToken("T1"));
  EXPECT_FALSE(*session) << "the session is never made from the token";

  // A session item is written straight into the backend with an empty user, which does not decode.
  f.state->items["user_session"] = R"({"user":{}})";
  ASSERT_TRUE(load());
  EXPECT_FALSE(*session);
  EXPECT_TRUE(f.state->items.contains("user_session")) << "an item that does not read stays until replaced";
  EXPECT_TRUE(log.contains("❌ Failed to decode session: "));

  const LocalUserSession stored{sampleToken("T1").user, sampleToken("T1"), kWhen, "D"};
  f.keychain.saveSession(stored);
  ASSERT_TRUE(load());
  EXPECT_EQ(**session, stored);
  EXPECT_TRUE(log.contains("✅ Session decoded successfully for user: ada@example.com")) << "no name: the e-mail";

  // A second deleteAll on an empty keychain must not fail or leave anything.
  f.keychain.deleteAll();
  f.keychain.deleteAll();
  ASSERT_TRUE(load());
  EXPECT_FALSE(*token);
  EXPECT_FALSE(*session);
  EXPECT_TRUE(f.state->items.isEmpty());

  // failNext makes the next backend job fail; saveToken takes no completion, so the failure shows
  // only in the log.
  f.state->failNext = true;
  f.keychain.saveToken(sampleToken("T2"));
  ASSERT_TRUE(f.settle());
  EXPECT_TRUE(log.contains("Failed to store token in keychain: The keyring refused"));
}

// The desktop's Secret Service, as the program reaches it.
TEST(DesktopKeychain, StoresReadsAndRemovesTheAccountItems) {
  // TempHome gives the test its own home folders, so nothing from the user's own keychain is read.
  testsupport::TempHome home;
  testsupport::PrivateKeyring keyring;
  ASSERT_TRUE(keyring.start());
  keyring.useInThisProcess();
  // The real desktop backend on the real clock, reaching the private keyring made usable in this
  // process by the line above.
  SecretStore store(account::AccountServices::desktopSecrets(), platform::Clock::current());
  KeychainManager keychain(store);

  // The save and the load are queued in order, so the load sees the saved item without waiting for
  // the save.
  keychain.saveToken(sampleToken("TOKEN-IN-KEYRING"));
  std::optional<std::optional<AuthToken>> token;
  keychain.loadToken(nullptr, [&](const std::optional<AuthToken>& t) { token = t; });
  // A long wait, since a real keyring may be slow to answer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return token.has_value(); }, 30000));
  ASSERT_TRUE(*token);
  EXPECT_EQ(**token, sampleToken("TOKEN-IN-KEYRING"));

  // Another client of the same keyring sees the item under the service name.
  QProcess lookup;
  // The lookup runs on the private keyring's bus, so it reads the same store the program wrote to.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DBUS_SESSION_BUS_ADDRESS", keyring.busAddress());
  lookup.setProcessEnvironment(environment);
  // secret-tool searches by the attribute server set to the program's service name.
  lookup.start("secret-tool", {"search", "--all", "server", "com.dravolin.app"});
  ASSERT_TRUE(lookup.waitForFinished(20000));
  // Both output streams are kept so a failure message from secret-tool shows in the assertion.
  const QString listing = QString::fromUtf8(lookup.readAllStandardOutput() + lookup.readAllStandardError());
  EXPECT_TRUE(listing.contains("auth_token")) << listing.toStdString();

  token.reset();
  // deleteAll and the following load are queued in order, so the load sees the removal.
  keychain.deleteAll();
  keychain.loadToken(nullptr, [&](const std::optional<AuthToken>& t) { token = t; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return token.has_value(); }, 30000));
  EXPECT_FALSE(*token);
}

// Without a Secret Service, nothing is kept anywhere else.
TEST(DesktopKeychain, WithoutSecretServiceJobsFailAndNoFileIsWritten) {
  testsupport::TempHome home;  // the test's session bus address leads nowhere
  // The desktop backend with no reachable Secret Service behind it.
  SecretStore store(account::AccountServices::desktopSecrets(), platform::Clock::current());
  std::optional<SecretOutcome> written, read;
  store.write("auth_token", "secret-value", nullptr, [&](const SecretOutcome& o) { written = o; });
  store.read("auth_token", nullptr, [&](const SecretOutcome& o) { read = o; });
  // Both jobs answer, failing, within the wait instead of hanging.
  ASSERT_TRUE(QTest::qWaitFor([&] { return written && read; }, 30000));
  EXPECT_EQ(written->status, SecretOutcome::Status::failed);
  EXPECT_FALSE(read->ok());
  // Every file under the temporary home, hidden ones and subfolders included, is searched for the
  // secret, showing it was not written anywhere as a fallback.
  QDirIterator files(QString::fromStdString(home.path()), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("secret-value")) << file.fileName().toStdString();
  }
}

}  // namespace
