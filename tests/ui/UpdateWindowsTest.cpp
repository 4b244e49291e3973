// The update check's windows over the main window, against a feed on the test server over HTTPS
// (the test CA is trusted by this process's default TLS configuration).
#include "OpenedLinks.h"
#include "QtTestCa.h"
#include "TestServer.h"
#include "WindowFixture.h"

#include "app/MenuCommands.h"
#include "app/UpdateManager.h"
#include "ui/kit/MessageCard.h"
#include "ui/main/MainMenu.h"
#include "ui/main/UpdateWindows.h"

#include <QFile>
#include <QLabel>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Kind = ui::UpdateWindowKind;
using testsupport::TestServer;

constexpr int kPatienceMs = 30000;  // a loopback answer never takes this long

// The four kinds are built from the same info, current version "2.0.4" and failure reason; each
// kind takes what it needs, and the detail for "found" is the release notes with tags dropped, the
// entity decoded and the line break and spaces run together.
TEST(UpdateWindowContent, TextsAndButtonsOfEachWindow) {
  app::UpdateInfo info;
  info.version = "2.1.0";
  info.title = "Dravolin 2.1";
  info.releaseNotes = "<p>Faster <b>segments</b> &amp; fewer\n  retries.</p>";
  const struct {
    Kind kind;
    const char* title;
    const char* message;
    const char* detail;
    QStringList buttons;
  } cases[] = {
      {Kind::checking, "Checking for updates...", "Looking for a newer version of Dravolin.", "", {"Cancel"}},
      {Kind::upToDate, "You're up to date", "Dravolin 2.0.4 is the newest version available.", "", {"OK"}},
      {Kind::found, "Dravolin 2.1", "Version 2.1.0 is available. You have version 2.0.4.",
       "Faster segments & fewer retries.", {"Update Now", "Later"}},
      {Kind::failed, "Update check failed", "The update feed answered with status 404", "", {"OK"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const ui::UpdateWindowContent content =
        ui::updateWindowContent(c.kind, &info, "2.0.4", "The update feed answered with status 404");
    EXPECT_EQ(content.title, c.title);
    EXPECT_EQ(content.message, c.message);
    EXPECT_EQ(content.detail, c.detail);
    EXPECT_EQ(content.buttons, c.buttons);
  }
  // 600 characters are cut to 480, the last of them an ellipsis.
  EXPECT_EQ(ui::releaseNotesText(QString(600, 'a'), 480).size(), 480);
  EXPECT_TRUE(ui::releaseNotesText(QString(600, 'a'), 480).endsWith(QChar(0x2026)));
  // Tags are dropped with their content kept, and entities are decoded afterwards, so "&lt;b&gt;"
  // becomes the literal text "<b>".
  EXPECT_EQ(ui::releaseNotesText("<script>x</script>&lt;b&gt;"), "x<b>") << "shown as plain text";
  // List items of either case turn into bullets on one line.
  EXPECT_EQ(ui::releaseNotesText("<ul><li>One</li><LI>Two</LI></ul>"), QString::fromUtf8("\u2022 One \u2022 Two"));
}

// An RSS feed of one item; its title gives the window's title, its link is the page that "Update
// Now" opens and its enclosure carries the version compared.
std::string feed(const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>Dravolin</title><item>"
         "<title>Dravolin " + version + "</title><description><![CDATA[Faster <b>segments</b>.]]></description>"
         "<link>https://example.org/releases/" + version + "</link><enclosure url=\"https://example.org/dl/Dravolin-" +
         version + ".tar.gz\" version=\"" + version + "\" length=\"1\" type=\"application/octet-stream\"/></item>"
         "</channel></rss>";
}

class UpdateWindowsTest : public WindowTest {
 protected:
  // The test CA is trusted once for the suite, before any check contacts the HTTPS server.
  static void SetUpTestSuite() { ASSERT_TRUE(testsupport::trustTestCaInQt()); }
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(server.Start());
    const std::string newer = feed("99.0");
    // Runs on the server's thread and waits while `held` is true, so a test can look at the
    // "checking" window before the answer arrives.
    server.SetScript("/newer.xml", [this, newer](const testsupport::LoggedRequest&) {
      while (held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return answer(newer);
    });
    server.SetScript("/same.xml", [](const testsupport::LoggedRequest&) {
      // The feed names the running version itself, so the check finds nothing newer.
      return answer(feed(app::UpdateManager::currentVersion().toStdString()));
    });
    server.SetScript("/missing.xml", [](const testsupport::LoggedRequest&) {
      // A bare 404 with an empty body, for the failed check.
      TestServer::ScriptedResponse missing;
      missing.status = 404;
      missing.headers = {{"Content-Length", "0"}};
      return missing;
    });
    // The window over an update manager of the test's own.
    viewModel = std::make_unique<manager::DownloadManagerViewModel>();
    const app::AppServices base = program->services();
    window = std::make_unique<ui::MainWindow>(
        *viewModel, app::AppServices{base.delegate, base.notifications, base.performance, base.network, base.intake,
                                     updates, base.settings, base.launchAtStartup, base.themeManager});
    window->resize(1000, 700);
    window->show();
    // Each ended check raises `ends`, which endedAfter() waits on.
    QObject::connect(&updates, &app::UpdateManager::checkEnded, [this] { ++ends; });
  }
  void TearDown() override {
    held.store(false);  // the server's thread is let go before the server stops
    window.reset();
    WindowTest::TearDown();
  }

  static TestServer::ScriptedResponse answer(const std::string& body) {
    TestServer::ScriptedResponse response;
    // Content-Length is taken from the body, so the header always matches what is sent.
    response.headers = {{"Content-Type", "application/rss+xml"}, {"Content-Length", std::to_string(body.size())}};
    response.body = body;
    return response;
  }
  // Points the update check at one of the scripted paths on the test server.
  void useFeed(const std::string& path) { defaults().setString("UpdateFeedURL", QString::fromStdString(server.Url(path))); }
  // Waits until one more check than `before` has ended.
  bool endedAfter(int before) { return QTest::qWaitFor([&] { return ends > before; }, kPatienceMs); }
  ui::UpdateWindows& windows() { return window->updateWindows(); }
  ui::kit::MessageCard* card() {
    auto* shown = layer("updateWindow");
    return shown ? shown->findChild<ui::kit::MessageCard*>() : nullptr;
  }
  // The buttons of the window on screen, the default first.
  QStringList buttons() {
    QStringList texts;
    if (auto* shown = card()) {
      for (auto* button : shown->findChildren<ui::kit::Button*>()) texts.prepend(button->text());
    }
    return texts;
  }
  QString title() { return card() ? card()->titleLabel()->text() : QString(); }
  // The same menu action a user triggers, found by its object name.
  void checkFromTheMenu() { window->findChild<QAction*>(QStringLiteral("checkForUpdatesAction"))->trigger(); }

  TestServer server{TestServer::Options{.tls = true}};
  // Atomic because the test's thread writes it while the server's thread reads it.
  std::atomic<bool> held{false};
  OpenedLinks opened;
  app::UpdateManager updates;
  int ends = 0;
};

// The user's check: "checking" at once, then the update found, whose "Update Now" opens its
// release page; "Later" only closes.
TEST_F(UpdateWindowsTest, AUsersCheckShowsCheckingThenTheUpdateFound) {
  // Each pass runs a full check, ending with one of the two buttons.
  for (const bool install : {true, false}) {
    SCOPED_TRACE(install ? "Update Now" : "Later");
    opened.urls.clear();
    useFeed("/newer.xml");
    // Held, so the answer waits and the "checking" window can be seen.
    held.store(true);
    checkFromTheMenu();
    // The "checking" window is up as soon as the action has run, before any answer.
    EXPECT_EQ(windows().shown(), Kind::checking);
    EXPECT_EQ(title(), "Checking for updates...");
    EXPECT_EQ(buttons(), QStringList{"Cancel"});
    held.store(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows().shown() == Kind::found; }, kPatienceMs));
    EXPECT_EQ(title(), "Dravolin 99.0");
    EXPECT_EQ(card()->messageLabel()->text(),
              "Version 99.0 is available. You have version " + app::UpdateManager::currentVersion() + ".");
    EXPECT_EQ(buttons(), (QStringList{"Update Now", "Later"}));
    ASSERT_TRUE(layer("updateWindow") && clickButton(layer("updateWindow"), install ? "Update Now" : "Later"));
    EXPECT_FALSE(windows().shown().has_value());
    // Only "Update Now" opens a link, and it is the item's release page.
    EXPECT_EQ(opened.urls, install ? QList<QUrl>{QUrl("https://example.org/releases/99.0")} : QList<QUrl>{});
  }
}

// The user's check that finds nothing says so; one that fails says why, and Update Status then
// speaks of the failure, never of being up to date.
TEST_F(UpdateWindowsTest, AUsersCheckSaysUpToDateOrWhyItFailed) {
  useFeed("/same.xml");
  checkFromTheMenu();
  ASSERT_TRUE(QTest::qWaitFor([&] { return windows().shown() == Kind::upToDate; }, kPatienceMs));
  EXPECT_EQ(title(), "You're up to date");
  EXPECT_EQ(buttons(), QStringList{"OK"});
  ASSERT_TRUE(layer("updateWindow") && clickButton(layer("updateWindow"), "OK"));
  EXPECT_EQ(layer("updateWindow"), nullptr);

  useFeed("/missing.xml");
  checkFromTheMenu();
  ASSERT_TRUE(QTest::qWaitFor([&] { return windows().shown() == Kind::failed; }, kPatienceMs));
  EXPECT_EQ(title(), "Update check failed");
  const QString reason = card()->messageLabel()->text();
  // The message carries the reason for the 404, not just its number.
  EXPECT_TRUE(reason.contains("Not Found")) << reason.toStdString();
  const app::MenuCommands::MenuAlert status = app::MenuCommands::updateStatusAlert(updates);
  // Update Status repeats the window's own reason word for word.
  EXPECT_TRUE(status.informativeText.endsWith("Status: Update check failed: " + reason))
      << status.informativeText.toStdString();
  EXPECT_EQ(status.buttons, QStringList{"OK"});
  ASSERT_NE(layer("updateWindow"), nullptr);
  // Escape also closes the failed window.
  QTest::keyClick(layer("updateWindow"), Qt::Key_Escape);
  EXPECT_EQ(layer("updateWindow"), nullptr);
}

// A check the user did not ask for (the one after launch, the daily one) or no longer watches
// (its window cancelled) shows only an update it found.
TEST_F(UpdateWindowsTest, UnwatchedChecksShowOnlyAFoundUpdate) {
  for (const char* path : {"/same.xml", "/missing.xml", "/newer.xml"}) {
    SCOPED_TRACE(path);
    useFeed(path);
    const int before = ends;
    // Advancing the test clock 5000 ms lets the scheduled check start, and then its end is
    // awaited.
    updates.scheduleBackgroundCheck();
    clock->advance(5000);
    ASSERT_TRUE(endedAfter(before));
    const bool found = std::string(path) == "/newer.xml";
    EXPECT_EQ(windows().shown(), found ? std::optional<Kind>(Kind::found) : std::nullopt);
    if (found) {
      // Dismissed so that the next path starts with no window shown.
      ASSERT_TRUE(layer("updateWindow") && clickButton(layer("updateWindow"), "Later"));
    }
  }

  // The user lets the check go: up to date says nothing, an update found still shows.
  for (const char* path : {"/same.xml", "/newer.xml"}) {
    SCOPED_TRACE(std::string("cancelled, ") + path);
    useFeed(path);
    // Held so that Cancel is pressed while the check is still waiting on its answer.
    held.store(true);
    const int before = ends;
    checkFromTheMenu();
    ASSERT_EQ(windows().shown(), Kind::checking);
    ASSERT_TRUE(layer("updateWindow") && clickButton(layer("updateWindow"), "Cancel"));
    EXPECT_FALSE(windows().shown().has_value());
    EXPECT_TRUE(updates.isCheckingForUpdates()) << "the check goes on";
    held.store(false);
    ASSERT_TRUE(endedAfter(before));
    const bool found = std::string(path) == "/newer.xml";
    // After the cancel only the found update is shown; an up-to-date answer shows nothing.
    EXPECT_EQ(windows().shown(), found ? std::optional<Kind>(Kind::found) : std::nullopt);
  }
}

}  // namespace
