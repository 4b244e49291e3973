// The update check: version comparison, reading the feed, and checks against the test server over
// HTTPS (the test CA is trusted by this process's default TLS configuration, nothing else changes).
#include "QtTestSupport.h"
#include "TempHome.h"
#include "QtTestCa.h"
#include "TestServer.h"

#include "app/MenuCommands.h"
#include "app/UpdateFeed.h"
#include "app/UpdateManager.h"
#include "manager/FileOpener.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

using app::UpdateManager;
using testsupport::LogCapture;
using testsupport::TestServer;

// Bounds each wait on the event loop. A wait ends as soon as its condition holds, so this bound
// only matters when something never happens. The stalled feed is ended by the manual clock, not by
// this bound.
constexpr int kPatienceMs = 30000;  // a loopback answer never takes this long

// Stands in for the desktop opener. It records each URL passed to openUrl, so a test can see what
// the "Update Now" answer or installUpdate opened. The other two requests do nothing.
class PageOpener : public manager::FileOpener {
 public:
  void openUrl(const QUrl& url) override { opened << url.toString(); }
  void revealInFolder(const QString&) override {}
  void openWithChooser(const QString&) override {}
  QStringList opened;
};

// Builds one RSS item. An empty title leaves out <title>, and an empty version leaves out the
// enclosure, so that item carries no version at all. The description is always the same CDATA text
// with markup in it, and the tests expect it back unchanged. For example, item("2.0", page) gives
// an enclosure whose URL ends in "-2.0.tar.gz" and whose version attribute is "2.0".
std::string item(const std::string& version, const std::string& link, const std::string& title = "") {
  std::string text = "<item>";
  if (!title.empty()) text += "<title>" + title + "</title>";
  text += "<description><![CDATA[Faster <b>segments</b>.]]></description><link>" + link + "</link>";
  if (!version.empty()) {
    text += "<enclosure url=\"https://example.org/dl/Dravolin-" + version + ".tar.gz\" version=\"" + version +
            "\" length=\"1\" type=\"application/octet-stream\"/>";
  }
  return text + "</item>";
}

// Wraps the items, pasted in as raw text, in an RSS 2.0 channel after an XML declaration. An empty
// string gives a channel with only a title, which is the "no item at all" case.
std::string feed(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>Dravolin</title>" + items +
         "</channel></rss>";
}

}  // namespace

// sign is the expected sign of the comparison, or nullopt where compareVersions must give no
// result. Missing trailing parts count as zero ("2.0" equals "2.0.0"). Parts compare as numbers
// ("1.10" is above "1.9"). A non-numeric part, an empty part or a prefix such as "v" gives no
// result.
TEST(UpdateVersions, ComparedNumericallyPartByPart) {
  const struct {
    const char* a;
    const char* b;
    std::optional<int> sign;
  } cases[] = {
      {"1.10", "1.9", 1}, {"1.9", "1.10", -1}, {"2.0", "2.0.0", 0}, {"0.1", "0.1.0", 0}, {"10", "9.99.99", 1},
      {"1.0.1", "1.0", 1}, {"1.x", "1.0", std::nullopt}, {"", "1", std::nullopt}, {"1..2", "1.2", std::nullopt},
      {"v2.0", "1.0", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = app::compareVersions(c.a, c.b);
    // ASSERT stops the test before the dereference below when only one side has a value.
    ASSERT_EQ(result.has_value(), c.sign.has_value()) << c.a << " vs " << c.b;
    if (result) {
      // (x > 0) - (x < 0) reduces any int to -1, 0 or 1, so only the sign is checked. A result of
      // 7 becomes 1, and -3 becomes -1.
      EXPECT_EQ((*result > 0) - (*result < 0), *c.sign) << c.a << " vs " << c.b;
    }
  }
}

// Order in the feed does not matter: "1.10" wins over "1.9" by number. Items without a version, or
// whose link is not https, are skipped. A feed with items but none usable is an error, while an
// empty channel is not. Any text after the root element fails the whole parse.
TEST(UpdateFeed, ReadsTheNewestUsableRelease) {
  const std::string page = "https://example.org/releases";
  const struct {
    const char* name;
    std::string xml;
    bool error;
    QString version;  // of the newest item; empty for none
  } cases[] = {
      {"newest by number", feed(item("1.9", page) + item("1.10", page) + item("1.2", page)), false, "1.10"},
      {"items without a version or an https page are skipped",
       feed(item("", page) + item("3.0", "http://example.org/releases") + item("2.0", page)), false, "2.0"},
      {"no usable item", feed(item("3.0", "http://example.org/releases") + item("", page)), true, ""},
      {"no item at all", feed(""), false, ""},
      {"not XML", "this is not a feed", true, ""},
      {"cut short", feed(item("2.0", page)).substr(0, 120), true, ""},
      {"another document", "<html><body>2.0</body></html>", true, ""},
      {"garbage after the feed", feed(item("2.0", page)) + "<rss>", true, ""},
  };
  for (const auto& c : cases) {
    const app::Appcast result = app::parseAppcast(QByteArray::fromStdString(c.xml));
    EXPECT_EQ(!result.error.isEmpty(), c.error) << c.name << ": " << result.error.toStdString();
    EXPECT_EQ(result.newest ? result.newest->version : QString(), c.version) << c.name;
  }
  // A single titled item checks each field copied out. The CDATA wrapper is removed, but the HTML
  // inside the description is kept as it is.
  const auto read = app::parseAppcast(QByteArray::fromStdString(feed(item("2.0", page, "Dravolin 2.0"))));
  ASSERT_TRUE(read.newest);
  EXPECT_EQ(read.newest->title, "Dravolin 2.0");
  EXPECT_EQ(read.newest->description, "Faster <b>segments</b>.");
  EXPECT_EQ(read.newest->link, QString::fromStdString(page));
  EXPECT_EQ(read.newest->enclosureURL, "https://example.org/dl/Dravolin-2.0.tar.gz");
}

namespace {

// Each test gets a fresh temporary home, a manual clock, a TLS server for the feeds and a
// plain-http server. The plain server shows that an http feed address is refused.
class UpdateCheckTest : public ::testing::Test {
 protected:
  // Runs once for the suite, before any fixture is built, so every TLS request in these tests
  // depends on it.
  static void SetUpTestSuite() { ASSERT_TRUE(testsupport::trustTestCaInQt()); }
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(plain.Start());
  }

  // Registers a fixed answer with an RSS content type and an exact Content-Length. The body is
  // captured by value because the script runs after serve has returned.
  void serve(const std::string& path, const std::string& body) {
    server.SetScript(path, [body](const testsupport::LoggedRequest&) {
      TestServer::ScriptedResponse answer;
      answer.headers = {{"Content-Type", "application/rss+xml"}, {"Content-Length", std::to_string(body.size())}};
      answer.body = body;
      return answer;
    });
  }
  // Stores the feed address in the standard defaults. The tests switch it between checks on the
  // same manager and expect each check to use the address set last.
  static void useFeed(const std::string& url) {
    platform::Defaults::standard().setString("UpdateFeedURL", QString::fromStdString(url));
  }
  // Pumps events until no check is in progress, returning false after kPatienceMs. Background
  // checks never show as in progress, so those tests wait on signals instead.
  static bool finished(const UpdateManager& updates) {
    return QTest::qWaitFor([&] { return !updates.isCheckingForUpdates(); }, kPatienceMs);
  }

  // Members are built in declaration order, so the temporary home exists before the clock, the
  // servers and the opener, and it is destroyed after them.
  testsupport::TempHome home;
  // Time stands still unless a test advances it. That is why publishDate can be compared with
  // now(), and why the feed timeout fires only on advance().
  platform::ScopedManualClock clock;
  TestServer server{TestServer::Options{.tls = true}};
  TestServer plain;
  std::shared_ptr<PageOpener> opener = std::make_shared<PageOpener>();
};

}  // namespace

// The steps build on each other: the first check finds 99.0, and each later failure must leave
// that result in place.
TEST_F(UpdateCheckTest, UserChecksFollowTheFeedAndErrorsKeepWhatWasFound) {
  const std::string page = "https://example.org/releases/99.0";
  // Two items; 99.0 is the newest by number.
  serve("/newer.xml", feed(item("1.0", page) + item("99.0", page)));
  // The running version with ".0" appended compares equal, so this feed means up to date.
  serve("/same.xml", feed(item(UpdateManager::currentVersion().toStdString() + ".0", page)));
  // A document cut short inside an item, so parsing fails.
  serve("/broken.xml", "<rss><channel><item><title>Dravolin 99</title>");
  server.SetScript("/missing.xml", [](const testsupport::LoggedRequest&) {
    TestServer::ScriptedResponse answer;
    answer.status = 404;
    answer.headers = {{"Content-Length", "0"}};
    return answer;
  });
  // This request never gets an answer, so only the feed timeout can end the check.
  server.SetScript("/slow.xml", [](const testsupport::LoggedRequest&) {
    TestServer::ScriptedResponse answer;
    answer.hang = true;
    return answer;
  });
  // Started only to get a port and then stopped, so an https request to that port finds nothing
  // listening.
  TestServer closed;
  ASSERT_TRUE(closed.Start());
  const std::string refused = "https://localhost:" + std::to_string(closed.Port()) + "/feed.xml";
  closed.Stop();

  UpdateManager updates(opener);
  int failures = 0;
  QObject::connect(&updates, &UpdateManager::checkFailed, [&] { ++failures; });
  // Before any check, the status already reads up to date and the alert offers only "OK".
  EXPECT_EQ(updates.statusText(), "You're up to date") << "before any check";
  EXPECT_EQ(app::MenuCommands::updateStatusAlert(updates).buttons, QStringList{"OK"});
  {
    LogCapture log;
    // With no update found, installUpdate neither opens anything nor logs.
    updates.installUpdate();
    EXPECT_TRUE(log.lines.isEmpty()) << "nothing to install, nothing logged";
  }

  // A newer release.
  useFeed(server.Url("/newer.xml"));
  updates.checkForUpdates();
  // The checking status is set during the call itself, before any answer arrives.
  EXPECT_EQ(updates.statusText(), "Checking for updates...");
  ASSERT_TRUE(finished(updates));
  ASSERT_TRUE(updates.updateAvailable());
  EXPECT_EQ(updates.statusText(), "Update 99.0 available");
  const app::UpdateInfo info = *updates.updateInfo();
  // The feed item has no title, so the fallback title is used.
  EXPECT_EQ(info.title, "Dravolin Update") << "the feed gives no title";
  EXPECT_EQ(info.description, "Faster <b>segments</b>.");
  EXPECT_EQ(info.releaseNotes, info.description);
  EXPECT_EQ(info.downloadURL, "https://example.org/dl/Dravolin-99.0.tar.gz");
  // The item carries no publication date, so the manager takes the clock's current time.
  EXPECT_EQ(info.publishDate, clock->now());
  const auto alert = app::MenuCommands::updateStatusAlert(updates);
  EXPECT_EQ(alert.buttons, (QStringList{"OK", "Update Now"}));
  EXPECT_EQ(alert.informativeText, "Current Version: " + UpdateManager::currentVersion() + " (Build " +
                                       UpdateManager::currentBuild() + ")\n\nStatus: Update 99.0 available");
  // Answer 0 is "OK". Answer 1 opens the item's link, the release page, not the enclosure
  // download.
  app::MenuCommands::answerUpdateStatus(updates, 0);
  EXPECT_TRUE(opener->opened.isEmpty()) << "\"OK\" does nothing";
  {
    LogCapture log;
    app::MenuCommands::answerUpdateStatus(updates, 1);
    EXPECT_EQ(opener->opened, QStringList{QString::fromStdString(page)}) << "the release page, in the browser";
    EXPECT_TRUE(log.contains("📦 UpdateManager: Opening the release page of version 99.0"));
  }

  // Failed checks end the check and keep what was found.
  const struct {
    const char* name;
    std::string url;
    bool stalls;
  } errors[] = {
      {"malformed", server.Url("/broken.xml"), false},
      {"not found", server.Url("/missing.xml"), false},
      {"refused", refused, false},
      {"plain http", plain.Url("/feed.xml"), false},
      {"no answer", server.Url("/slow.xml"), true},
  };
  for (const auto& e : errors) {
    LogCapture log;
    useFeed(e.url);
    updates.checkForUpdates();
    // For the hanging feed, the test first waits until the request has reached the server and
    // confirms the check is still running. Only then does it advance the clock by the feed
    // timeout, because the manual clock would otherwise never let the timeout fire.
    if (e.stalls) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !server.RequestsFor("/slow.xml").empty(); }, kPatienceMs));
      EXPECT_TRUE(updates.isCheckingForUpdates());
      clock->advance(UpdateManager::kFeedTimeoutMs);
    }
    ASSERT_TRUE(finished(updates)) << e.name;
    EXPECT_TRUE(log.contains("❌ UpdateManager: Update check failed with error: ")) << e.name;
    EXPECT_TRUE(updates.updateAvailable()) << e.name;
    EXPECT_EQ(updates.updateInfo()->version, "99.0") << e.name;
    EXPECT_EQ(updates.statusText(), "Update 99.0 available") << e.name;
  }
  // checkFailed fires once per failed check: five times here.
  EXPECT_EQ(failures, static_cast<int>(std::size(errors)));
  EXPECT_TRUE(plain.Requests().empty()) << "the feed is never asked for over plain http";

  // The running version itself: up to date.
  useFeed(server.Url("/same.xml"));
  updates.checkForUpdates();
  ASSERT_TRUE(finished(updates));
  EXPECT_FALSE(updates.updateAvailable());
  EXPECT_FALSE(updates.updateInfo());
  EXPECT_EQ(updates.statusText(), "You're up to date");
  // With no update found, installUpdate opens nothing; the one page opened earlier stays the only
  // entry.
  updates.installUpdate();
  EXPECT_EQ(opener->opened.size(), 1) << "nothing more is opened";
}

// The first background check is due 5000 ms after scheduling. The clock is stopped at 4999 ms to
// show that it has not fired yet, then advanced 1 ms more.
TEST_F(UpdateCheckTest, BackgroundChecksComeAfterLaunchAndDaily) {
  serve("/newer.xml", feed(item("99.0", "https://example.org/releases/99.0")));
  useFeed(server.Url("/newer.xml"));
  LogCapture log;
  UpdateManager updates(opener);
  int changes = 0;
  bool everChecking = false;
  // Counts changed signals. everChecking records whether any emission saw a check in progress; it
  // must stay false for background checks.
  QObject::connect(&updates, &UpdateManager::changed, [&] {
    ++changes;
    everChecking = everChecking || updates.isCheckingForUpdates();
  });
  updates.scheduleBackgroundCheck();
  clock->advance(4999);
  // Gives any timer already due a chance to run, so the empty request log shows the check was not
  // due yet.
  QCoreApplication::processEvents();
  EXPECT_TRUE(server.Requests().empty());

  clock->advance(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, kPatienceMs));
  EXPECT_TRUE(updates.updateAvailable());
  EXPECT_EQ(log.count("🔄 UpdateManager: Checking for updates in background..."), 1);

  // This brings the clock to exactly kCheckIntervalMs after scheduling, and the second check must
  // have run by then.
  clock->advance(UpdateManager::kCheckIntervalMs - 5000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 2; }, kPatienceMs)) << "the daily check";
  EXPECT_EQ(server.RequestsFor("/newer.xml").size(), 2u);
  EXPECT_FALSE(everChecking) << "a background check does not show as a check in progress";
  EXPECT_TRUE(opener->opened.isEmpty()) << "nothing is opened or installed by itself";
}

// A failed check is never reported as "up to date": the status names the failure until a check
// answers; every check's end tells whether the user asked for it.
TEST_F(UpdateCheckTest, AFailedCheckIsNeverUpToDate) {
  serve("/same.xml", feed(item(UpdateManager::currentVersion().toStdString(), "https://example.org/releases/1")));
  UpdateManager updates(opener);
  std::vector<app::UpdateCheckOutcome> outcomes;
  QObject::connect(&updates, &UpdateManager::checkEnded,
                   [&](const app::UpdateCheckOutcome& outcome) { outcomes.push_back(outcome); });
  using Kind = app::UpdateCheckOutcome::Kind;

  // The address is refused before any request is made because it is not https.
  useFeed(plain.Url("/feed.xml"));  // refused before any request: not https
  updates.checkForUpdates();
  ASSERT_TRUE(finished(updates));
  EXPECT_TRUE(updates.statusText().startsWith("Update check failed: The update feed must be an https address"))
      << updates.statusText().toStdString();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].kind, Kind::failed);
  EXPECT_TRUE(outcomes[0].userInitiated);
  // The outcome's message and lastError carry the same text.
  EXPECT_EQ(outcomes[0].message, *updates.lastError());

  useFeed(server.Url("/same.xml"));
  updates.checkForUpdates();
  ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 2; }, kPatienceMs));
  // A successful check clears lastError and puts the up-to-date status back.
  EXPECT_EQ(outcomes[1].kind, Kind::upToDate);
  EXPECT_FALSE(updates.lastError());
  EXPECT_EQ(updates.statusText(), "You're up to date");

  // A background check that fails: not the user's, and the status says it failed.
  useFeed(server.Url("/absent.xml"));
  updates.scheduleBackgroundCheck();
  // 5000 ms is the launch delay of a background check, as measured in the test above.
  clock->advance(5000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 3; }, kPatienceMs));
  EXPECT_EQ(outcomes[2].kind, Kind::failed);
  EXPECT_FALSE(outcomes[2].userInitiated);
  EXPECT_TRUE(updates.statusText().startsWith("Update check failed: ")) << updates.statusText().toStdString();
  // The failure leaves no update found, so the alert offers only "OK".
  EXPECT_EQ(app::MenuCommands::updateStatusAlert(updates).buttons, QStringList{"OK"});
}
