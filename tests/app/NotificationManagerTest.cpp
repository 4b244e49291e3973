// The notification service against a fake desktop notification server on a private session bus.
#include "FakeNotificationServer.h"
#include "PrivateSessionBus.h"
#include "QtTestSupport.h"
#include "RecordingOpener.h"
#include "TempHome.h"

#include "app/DownloadCompletionManager.h"
#include "app/NotificationManager.h"
#include "manager/ManagerServices.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "sources/AddDownloadFlow.h"

#include <QDBusConnectionInterface>
#include <QTest>

#include <gtest/gtest.h>

using app::NotificationManager;
using model::DownloadItem;
using model::DownloadItemPtr;
using testsupport::FakeNotificationServer;
using testsupport::NotifyCall;
using testsupport::RecordingOpener;

namespace {

// Every completion body is the escaped file name, a newline, then this sentence; for "movie.mkv"
// the expected body is "movie.mkv\n" followed by it.
const QString kCompletionText = QStringLiteral("Your download has been completed successfully");
// Action key and label pairs as the desktop server receives them: open the file, show it in its
// folder, and the default click with an empty label. Only completion notifications expect them;
// failure and custom cases expect an empty list.
const QStringList kCompletionActions = {"OPEN_FILE", "Open", "SHOW_IN_FINDER", "Open with", "default", ""};

// Each test gets a private session bus with a fake notification server on it, a temporary home, a
// recording opener and a completion manager. The notification manager is built only on first use
// of manager().
class NotificationManagerTest : public ::testing::Test {
 protected:
  // The bus must run before the fake server can connect to it. Storing the popup switch as false
  // sends completions to the desktop instead of the popup, which most tests here count on.
  void SetUp() override {
    ASSERT_TRUE(bus.start());
    server = std::make_unique<FakeNotificationServer>(bus.connect());
    ASSERT_TRUE(server->start());
    platform::Defaults::standard().setBool("showCompletionWindow", false);
  }

  QString home() const { return QString::fromStdString(tempHome.path()); }
  QString folder() const { return home() + "/dl"; }

  // The manager is built once and kept for the test. It shares the opener and the completion
  // manager, so tests can see which files actions open and which popups are requested.
  NotificationManager& manager() {
    if (!manager_) {
      manager_ = std::make_unique<NotificationManager>(std::make_shared<platform::DesktopNotifications>(bus.connect()),
                                                       opener, &completions);
    }
    return *manager_;
  }

  // Every record has the same unreachable URL and a size of 100. With no save path it saves into
  // the dl folder of the temporary home, and the expected open and reveal paths are built from
  // that folder.
  DownloadItemPtr record(const QString& name, const QString& savePath = {}) {
    auto item = std::make_shared<DownloadItem>(name, "http://127.0.0.1:1/x", 100, DownloadItem::FileType::other);
    item->setSavePath(savePath.isEmpty() ? folder() : savePath);
    return item;
  }

  // Sends a custom notification and waits until the server has it: everything this process sent
  // before has arrived by then.
  void barrier() {
    // Counting before sending keeps an earlier barrier from satisfying this wait.
    const size_t before = server->calls().size();  // earlier barriers have all arrived
    manager().sendCustomNotification("barrier", "");
    // Waits up to 10000 ms for a newer call whose summary is "barrier". This relies on the bus
    // delivering this process's messages in the order they were sent.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server->calls().size() > before && server->calls().back().summary == "barrier"; }, 10000));
  }

  testsupport::TempHome tempHome;
  testsupport::PrivateSessionBus bus;
  // Held by pointer so a test can destroy the server and start another on the same bus.
  std::unique_ptr<FakeNotificationServer> server;
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  app::DownloadCompletionManager completions;
  // Declared last, so it is destroyed first, before the opener and the completion manager it was
  // given.
  std::unique_ptr<NotificationManager> manager_;
};

TEST_F(NotificationManagerTest, EachKindReachesTheDesktopWithItsTextsActionsAndSound) {
  struct Case {
    const char* name;
    bool sound;
    std::function<void(NotificationManager&, const DownloadItemPtr&)> act;
    QString fileName;
    QString summary;
    QString body;
    QStringList actions;
  };
  // Names with markup are escaped in the body: "<b>&x\".txt" becomes "&lt;b&gt;&amp;x&quot;.txt".
  // A custom notification keeps its summary as given ("Downloads <Paused>") and escapes only its
  // body ("1 & 2" becomes "1 &amp; 2").
  const Case cases[] = {
      {"completion", true, [](auto& m, auto& item) { m.notifyDownloadComplete(item); }, "movie.mkv",
       "Download Complete", "movie.mkv\n" + kCompletionText, kCompletionActions},
      {"completion, name with markup", false, [](auto& m, auto& item) { m.notifyDownloadComplete(item); }, "<b>&x\".txt",
       "Download Complete", "&lt;b&gt;&amp;x&quot;.txt\n" + kCompletionText, kCompletionActions},
      {"failure with a message", false,
       [](auto& m, auto& item) { m.notifyDownloadFailed(item, QStringLiteral("Disk <full>")); }, "a.iso",
       "Download Failed", "a.iso\nDisk &lt;full&gt;", {}},
      {"failure without a message", true, [](auto& m, auto& item) { m.notifyDownloadFailed(item); }, "b.iso",
       "Download Failed", "b.iso\nThe download could not be completed", {}},
      {"custom", true, [](auto& m, auto&) { m.sendCustomNotification("Downloads <Paused>", "1 & 2"); }, "c.bin",
       "Downloads <Paused>", "1 &amp; 2", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sound on expects the hint sound-name "complete-download"; sound off expects no name and
    // suppress-sound set to true.
    manager().setSoundEnabled(c.sound);
    // Calls pile up across cases, so each case waits for one call more than it had before.
    const size_t before = server->calls().size();
    c.act(manager(), record(c.fileName));
    ASSERT_TRUE(server->waitForCalls(before + 1));
    const NotifyCall& call = server->calls().back();
    EXPECT_EQ(call.appName, "Dravolin");
    // Each case uses a new record, so there is nothing to replace and replacesId is 0.
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.summary, c.summary);
    EXPECT_EQ(call.body, c.body);
    EXPECT_EQ(call.actions, c.actions);
    EXPECT_EQ(call.hints.value("sound-name").toString(), c.sound ? "complete-download" : "");
    EXPECT_EQ(call.hints.value("suppress-sound").toBool(), !c.sound);
  }
  // Exactly one desktop call per case, so no case sent a second notification.
  EXPECT_EQ(server->calls().size(), std::size(cases));
}

TEST_F(NotificationManagerTest, OneNotificationPerRecordAndKindReplacedInPlace) {
  const auto a = record("a.zip");
  const auto b = record("b.zip");
  // Two completions before the server answered the first: the second still replaces it.
  manager().notifyDownloadComplete(a);
  // The second completion is sent before the server answered the first. The test expects it to
  // carry the first id anyway, so the manager must tie the record to the request that is still
  // pending.
  manager().notifyDownloadComplete(a);
  ASSERT_TRUE(server->waitForCalls(2));
  const uint first = server->calls()[0].id;
  EXPECT_EQ(server->calls()[0].replacesId, 0u);
  EXPECT_EQ(server->calls()[1].replacesId, first);

  // Same record, different kind: it gets its own notification, and a repeated failure replaces
  // only that one.
  manager().notifyDownloadFailed(a);
  ASSERT_TRUE(server->waitForCalls(3));
  EXPECT_EQ(server->calls()[2].replacesId, 0u) << "the failure stands apart from the completion";
  const uint failed = server->calls()[2].id;
  EXPECT_NE(failed, first);
  manager().notifyDownloadFailed(a, QStringLiteral("again"));
  ASSERT_TRUE(server->waitForCalls(4));
  EXPECT_EQ(server->calls()[3].replacesId, failed);

  manager().notifyDownloadComplete(b);
  ASSERT_TRUE(server->waitForCalls(5));
  EXPECT_EQ(server->calls()[4].replacesId, 0u);
  const uint other = server->calls()[4].id;

  // Once the user dismissed it, the record's next completion is a new notification, and the
  // old id means nothing any more.
  server->close(first);
  // The action on the closed notification must open nothing. The reveal from b's notification,
  // sent after it, shows that it was handled and ignored.
  server->invokeAction(first, "OPEN_FILE");
  server->invokeAction(other, "SHOW_IN_FINDER");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opener->calls.isEmpty(); }, 10000));
  EXPECT_EQ(opener->calls, QStringList{"reveal " + folder()});
  // The id was forgotten when the notification closed, so the next completion of a does not
  // replace it.
  manager().notifyDownloadComplete(a);
  ASSERT_TRUE(server->waitForCalls(6));
  EXPECT_EQ(server->calls()[5].replacesId, 0u);
}

TEST_F(NotificationManagerTest, SwitchedOffNothingIsAnnouncedOrShown) {
  int posted = 0, popups = 0, customs = 0;
  QObject context;
  // Counts downloadCompleted posts, popup requests and custom-notification signals, all tied to
  // context so they stop when the test ends.
  platform::NotificationCenter::defaultCenter().addObserver(&context, "downloadCompleted", [&](auto&) { ++posted; });
  QObject::connect(&completions, &app::DownloadCompletionManager::completionWindowRequested,
                   &context, [&] { ++popups; });
  QObject::connect(&manager(), &NotificationManager::customNotificationSent, &context, [&] { ++customs; });

  manager().setEnabled(false);
  // Both popup switch values are tried, so while disabled neither the popup path nor the desktop
  // path may run.
  for (const QJsonValue& popupSwitch : {QJsonValue(false), QJsonValue(true)}) {
    platform::Defaults::standard().setObject("showCompletionWindow", popupSwitch);
    manager().notifyDownloadComplete(record("a.zip"));
  }
  manager().notifyDownloadFailed(record("b.zip"));
  manager().sendCustomNotification("Downloads Paused", "x");

  // Re-enabled just before the barrier so the barrier itself goes out. It is then the only desktop
  // call, and its signal is the only custom one counted.
  manager().setEnabled(true);
  barrier();
  // Processes pending events so that a queued popup request would already have arrived.
  QTest::qWait(0);  // a popup request would have been delivered by now
  EXPECT_EQ(server->calls().size(), 1u);
  EXPECT_EQ(posted, 0);
  EXPECT_EQ(popups, 0);
  EXPECT_EQ(customs, 1) << "only the barrier";
}

// "Download Started" shows with the notification switch off too, and sounds only with the sound
// switch on.
TEST_F(NotificationManagerTest, DownloadStartedFollowsTheSoundSwitch) {
  // The manager is installed in the shared services, which AddDownloadFlow uses. The reference is
  // kept because ownership moves away on the next line.
  auto owned = std::make_unique<NotificationManager>(std::make_shared<platform::DesktopNotifications>(bus.connect()));
  NotificationManager& shell = *owned;
  manager::ManagerServices::shared().setNotifications(std::move(owned));
  // Disabled, but "Download Started" is still expected to reach the desktop.
  shell.setEnabled(false);
  sources::AddDownloadFlow flow;
  for (bool sound : {false, true}) {
    SCOPED_TRACE(sound);
    shell.setSoundEnabled(sound);
    const size_t before = server->calls().size();
    flow.sendDownloadStartedNotification("a.zip");
    ASSERT_TRUE(server->waitForCalls(before + 1));
    const NotifyCall& call = server->calls().back();
    EXPECT_EQ(call.summary, "Download Started");
    EXPECT_EQ(call.body, "a.zip has been added to Dravolin");
    EXPECT_EQ(call.hints.value("sound-name").toString(), sound ? "complete-download" : "");
    EXPECT_EQ(call.hints.value("suppress-sound").toBool(), !sound);
  }
  // Removes the manager from the shared services so later tests do not find it.
  manager::ManagerServices::shared().reset();
}

TEST_F(NotificationManagerTest, OnlyAStoredFalseTradesThePopupForTheDesktop) {
  struct Case {
    const char* name;
    std::optional<QJsonValue> stored;
    bool popup;
  };
  // Only the JSON boolean false turns the popup off. The text "false" and the number 0 still give
  // a popup, as a missing key does.
  const Case cases[] = {
      {"missing", std::nullopt, true},
      {"true", QJsonValue(true), true},
      {"false", QJsonValue(false), false},
      {"text", QJsonValue("false"), true},
      {"number", QJsonValue(0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& defaults = platform::Defaults::standard();
    // Removes the key for the missing case, so no value left by the previous case carries over.
    c.stored ? defaults.setObject("showCompletionWindow", *c.stored) : defaults.remove("showCompletionWindow");
    const auto item = record(QString(c.name) + ".bin");
    QStringList steps;
    QObject context;
    // Filters by record, so posts and popups left over from earlier cases are not counted.
    platform::NotificationCenter::defaultCenter().addObserver(&context, "downloadCompleted", [&](const auto& n) {
      if (n.userInfo.value("downloadItem").template value<DownloadItemPtr>() == item) steps << "posted";
    });
    QObject::connect(&completions, &app::DownloadCompletionManager::completionWindowRequested,
                     &context, [&](const DownloadItemPtr& shown) { steps << (shown == item ? "popup" : "other popup"); });
    const size_t before = server->calls().size();

    manager().notifyDownloadComplete(item);
    // The barrier ensures that the desktop notification, if one is sent, has arrived before the
    // calls are counted.
    barrier();
    EXPECT_TRUE(QTest::qWaitFor([&] { return steps.size() >= (c.popup ? 2 : 1); }, 10000));
    // The post must come before the popup request.
    EXPECT_EQ(steps, c.popup ? QStringList({"posted", "popup"}) : QStringList{"posted"});
    // The notifications since: the desktop one (when no popup) and the barrier.
    ASSERT_EQ(server->calls().size(), before + (c.popup ? 1 : 2));
    if (!c.popup) {
      EXPECT_EQ(server->calls()[before].summary, "Download Complete");
    }
  }
}

TEST_F(NotificationManagerTest, ActionsOpenOnlyTheFilesOfOurOwnNotifications) {
  // The folder really holds setup.sh, with a shell-script header.
  testsupport::touch(folder() + "/setup.sh", 20, "#!/bin/sh\n");
  // The save path "~/dl" is expected to resolve to the dl folder of the temporary home, as the
  // open and reveal paths below show.
  manager().notifyDownloadComplete(record("report.pdf", "~/dl"));
  manager().notifyDownloadComplete(record("setup.sh"));
  manager().notifyDownloadFailed(record("lost.bin"));
  ASSERT_TRUE(server->waitForCalls(3));
  const uint report = server->calls()[0].id, script = server->calls()[1].id, failure = server->calls()[2].id;

  // A second connection to the same bus, but not the server's, used to send ActionInvoked signals
  // as another sender.
  QDBusConnection stranger = bus.connect();
  struct Case {
    const char* name;
    bool fromServer;
    uint id;
    QString action;
    QStringList calls;
  };
  // The default click reveals the folder just as SHOW_IN_FINDER does. An executable is revealed,
  // not opened. The made-up id is built to match none of the three ids that were issued.
  const Case cases[] = {
      {"open", true, report, "OPEN_FILE", {"open " + home() + "/dl/report.pdf"}},
      {"show in folder", true, report, "SHOW_IN_FINDER", {"reveal " + home() + "/dl"}},
      {"click on the notification", true, report, "default", {"reveal " + home() + "/dl"}},
      {"another action", true, report, "snooze", {}},
      {"a program is shown, not run", true, script, "OPEN_FILE", {"reveal " + folder() + "/setup.sh"}},
      {"a failure opens nothing", true, failure, "default", {}},
      {"an id we never got", true, report + script + failure + 7, "OPEN_FILE", {}},
      {"our id from a stranger", false, report, "OPEN_FILE", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opener->calls.clear();
    if (c.fromServer) {
      // An action sent by the server itself, as the desktop would send it when the user clicks.
      server->invokeAction(c.id, c.action);
    } else {
      FakeNotificationServer::sendActionInvoked(stranger, c.id, c.action);
      stranger.interface()->isServiceRegistered("org.freedesktop.DBus");  // the bus has routed it
    }
    // A known action after it marks the point by which it must have been handled.
    server->invokeAction(report, "SHOW_IN_FINDER");
    // The case's own opener calls are expected first, then the marker reveal.
    const QStringList expected = c.calls + QStringList{"reveal " + home() + "/dl"};
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener->calls.size() >= expected.size(); }, 10000));
    EXPECT_EQ(opener->calls, expected);
  }
}

TEST_F(NotificationManagerTest, PermissionFollowsTheServerOnTheBus) {
  // The request is answered through a callback. On a timeout ask() returns true, so a missing
  // answer cannot pass an expectation of false.
  auto ask = [&] {
    std::optional<bool> answer;
    manager().requestPermission([&](bool granted) { answer = granted; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    return answer.value_or(true);
  };
  EXPECT_TRUE(ask());
  const auto item = record("a.zip");
  manager().notifyDownloadComplete(item);
  ASSERT_TRUE(server->waitForCalls(1));

  // The server goes: nothing is shown and nothing is left waiting. Another server starts its ids
  // afresh, so the record's next notification is a new one there, never a replacement of
  // whatever holds the old id.
  server.reset();
  EXPECT_FALSE(ask());
  // Both requests are sent while there is no server. The new server must then receive only the
  // next request, and as a new notification, not a replacement.
  manager().notifyDownloadComplete(item);
  manager().notifyDownloadComplete(item);
  server = std::make_unique<FakeNotificationServer>(bus.connect());
  ASSERT_TRUE(server->start());
  EXPECT_TRUE(ask());
  manager().notifyDownloadComplete(item);
  ASSERT_TRUE(server->waitForCalls(1));
  EXPECT_EQ(server->calls()[0].replacesId, 0u);
  EXPECT_EQ(server->calls()[0].summary, "Download Complete");
}

// The socket path inside the temporary home does not exist, so the connection fails.
TEST(NotificationManagerWithoutBus, AnswersAtOnceAndShowsNothing) {
  testsupport::TempHome home;
  platform::Defaults::standard().setBool("showCompletionWindow", false);
  auto unreachable = QDBusConnection::connectToBus(QString("unix:path=%1/none").arg(QString::fromStdString(home.path())),
                                                   "unreachable-bus");
  ASSERT_FALSE(unreachable.isConnected());
  NotificationManager manager(std::make_shared<platform::DesktopNotifications>(unreachable));
  std::optional<bool> answer;
  manager.requestPermission([&](bool granted) { answer = granted; });
  // With no connection, the answer comes within requestPermission itself, not later.
  EXPECT_EQ(answer, std::optional<bool>(false)) << "answered within the call";
  const auto item = std::make_shared<DownloadItem>("a.zip", "http://127.0.0.1:1/a.zip", 1, DownloadItem::FileType::other);
  // These calls have no expectations. They only have to return without a server.
  manager.notifyDownloadComplete(item);
  manager.notifyDownloadFailed(item);
  manager.sendCustomNotification("t", "b");
  // Drops the named connection so the name can be used again.
  QDBusConnection::disconnectFromBus("unreachable-bus");
}

TEST(NotificationSettings, FirstLaunchStoresBothSwitchesAndLaterLaunchesKeepThem) {
  struct Case {
    const char* name;
    // An empty optional means the switch is not stored before the launch.
    std::optional<bool> enabled, sound;  // stored before the launch
    bool isEnabled, soundEnabled;
  };
  // A first launch enables notifications and leaves sound off, storing both. Values already stored
  // are kept, and a sound switch that was never stored is stored as false.
  const Case cases[] = {
      {"first launch", std::nullopt, std::nullopt, true, false},
      {"switched off", false, true, false, true},
      {"sound never stored", true, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempHome home;
    auto& defaults = platform::Defaults::standard();
    if (c.enabled) defaults.setBool("NotificationsEnabled", *c.enabled);
    if (c.sound) defaults.setBool("NotificationSoundEnabled", *c.sound);
    // An unreachable bus: the settings come only from the stored defaults.
    auto offline = QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "settings-bus");
    {
      // The inner scope destroys this manager before the next one reads the saved values.
      NotificationManager manager(std::make_shared<platform::DesktopNotifications>(offline));
      EXPECT_EQ(manager.isEnabled(), c.isEnabled);
      EXPECT_EQ(manager.soundEnabled(), c.soundEnabled);
      EXPECT_EQ(defaults.object("NotificationsEnabled"), std::optional<QJsonValue>(c.isEnabled));
      // The sound default is checked only where the enabled switch was not stored beforehand.
      if (!c.enabled) {
        EXPECT_EQ(defaults.object("NotificationSoundEnabled"), std::optional<QJsonValue>(false));
      }
      // Both switches are flipped and saved, so the next manager must read the flipped values
      // rather than the defaults.
      manager.setEnabled(!c.isEnabled);
      manager.setSoundEnabled(!c.soundEnabled);
      manager.saveSettings();
    }
    NotificationManager next(std::make_shared<platform::DesktopNotifications>(offline));
    EXPECT_EQ(next.isEnabled(), !c.isEnabled);
    EXPECT_EQ(next.soundEnabled(), !c.soundEnabled);
    QDBusConnection::disconnectFromBus("settings-bus");
  }
}

}  // namespace
