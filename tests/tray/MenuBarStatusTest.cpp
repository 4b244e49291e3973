// The tray item's controller: when the icon is created, what it shows and how it refreshes, its
// menu, and the popover it opens and closes. Offscreen, on a private session bus with a fake
// panel watcher, on a manual clock.
#include "FakeStatusNotifierWatcher.h"
#include "PrivateSessionBus.h"
#include "TempHome.h"
#include "TrayRecords.h"

#include "app/MainAppDelegate.h"
#include "app/Program.h"
#include "manager/DownloadManagerViewModel.h"
#include "manager/ManagerServices.h"
#include "model/NotificationNames.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/StatusNotifierHost.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProgramWindows.h"
#include "ui/windows/MenuBarPopover.h"
#include "ui/windows/MenuBarStatus.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {
using Status = model::DownloadItem::Status;
using Reason = platform::StatusNotifierHostWait::Reason;

model::DownloadItemPtr record(Status status, double speed, double progress) {
  return testsupport::trayRecord(status, speed, progress);
}

// Each case has its own manual clock, so the 10 s fallback moves only by advance(). A watcher that
// appears later is reported over the bus, which needs the event loop that qWaitFor runs.
TEST(StatusNotifierHostWait, ReadyOnceWhenThePanelCanTakeAnIcon) {
  testsupport::PrivateSessionBus bus;
  ASSERT_TRUE(bus.start());
  enum class Start { before, later, never, noBus };
  const struct {
    const char* what;
    Start watcher;
    Reason reason;
  } cases[] = {
      {"watcher already there", Start::before, Reason::watcherPresent},
      {"watcher comes later", Start::later, Reason::watcherAppeared},
      {"no watcher within 10 s", Start::never, Reason::fallback},
      {"no session bus", Start::noBus, Reason::noSessionBus},
  };
  for (const auto& c : cases) {
    platform::ScopedManualClock clock;
    // A connection under a name that was never opened is not connected, which is the no-bus case.
    QDBusConnection connection = c.watcher == Start::noBus ? QDBusConnection(QStringLiteral("absent")) : bus.connect();
    // A watcher is made for every case, but only the before and later cases start it.
    auto watcher = std::make_unique<testsupport::FakeStatusNotifierWatcher>(bus.connect());
    if (c.watcher == Start::before) {
      ASSERT_TRUE(watcher->start());
    }
    std::vector<Reason> calls;
    platform::StatusNotifierHostWait wait(connection, [&calls](Reason r) { calls.push_back(r); });
    if (c.watcher == Start::later) {
      // 9999 ms is 1 ms short of the 10 s fallback.
      clock->advance(9999);
      EXPECT_TRUE(calls.empty()) << c.what << ": nothing before the watcher";
      ASSERT_TRUE(watcher->start());
      EXPECT_TRUE(QTest::qWaitFor([&calls] { return !calls.empty(); }, 10000)) << c.what;
    }
    if (c.watcher == Start::never) {
      clock->advance(9999);
      EXPECT_TRUE(calls.empty()) << c.what << ": nothing before 10 s";
      // This final millisecond reaches 10 s and fires the fallback.
      clock->advance(1);
    }
    ASSERT_EQ(calls.size(), 1u) << c.what;
    EXPECT_EQ(calls.front(), c.reason) << c.what;
    EXPECT_FALSE(wait.isWaiting());
    // Long after the first report, no second call may come.
    clock->advance(20000);
    EXPECT_EQ(calls.size(), 1u) << c.what << ": once";
    // Dropping the watcher releases it from the shared bus, so the next case starts without one.
    watcher.reset();
  }
}

// Each test gets a private session bus, a fresh Program whose view model the controller reads, and
// counters for the Show and Quit actions.
class MenuBarStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.start());
    program = std::make_unique<app::Program>();
    viewModel = &program->viewModel();
  }
  void TearDown() override {
    // The controller goes first, because it was set up with a pointer into the program's view
    // model.
    status.reset();
    viewModel = nullptr;
    program.reset();
  }

  // The controller, set up, its icon created (the panel's watcher is there).
  ui::MenuBarStatus& setUpWithPanel() {
    watcher = std::make_unique<testsupport::FakeStatusNotifierWatcher>(bus.connect());
    EXPECT_TRUE(watcher->start());
    status = std::make_unique<ui::MenuBarStatus>(
        ui::MenuBarStatus::Actions{[this] { ++shows; }, [this] { ++quits; }, [] { return nullptr; }}, bus.connect());
    status->setup(viewModel);
    EXPECT_NE(status->statusItem(), nullptr);
    return *status;
  }

  // Declared before program, the home, clock and bus exist before SetUp creates it; members are
  // destroyed in reverse order, after TearDown has already released program.
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  testsupport::PrivateSessionBus bus;
  std::unique_ptr<app::Program> program;
  manager::DownloadManagerViewModel* viewModel = nullptr;
  std::unique_ptr<testsupport::FakeStatusNotifierWatcher> watcher;
  std::unique_ptr<ui::MenuBarStatus> status;
  int shows = 0;
  int quits = 0;
};

TEST_F(MenuBarStatusTest, NoTrayCallBeforeThePanelsWatcher) {
  status = std::make_unique<ui::MenuBarStatus>(ui::MenuBarStatus::Actions{}, bus.connect());
  status->setup(viewModel);
  // Five seconds without a watcher still create no icon, and the controller keeps waiting.
  clock->advance(5000);
  EXPECT_EQ(status->statusItem(), nullptr);
  EXPECT_TRUE(status->isWaitingForPanel());

  watcher = std::make_unique<testsupport::FakeStatusNotifierWatcher>(bus.connect());
  ASSERT_TRUE(watcher->start());
  // The watcher's appearance arrives over the bus, so the event loop must run before the icon
  // exists.
  ASSERT_TRUE(QTest::qWaitFor([this] { return status->statusItem() != nullptr; }, 10000));
  EXPECT_FALSE(status->showsPicture()) << "the symbol while nothing downloads";
  EXPECT_EQ(status->statusItem()->toolTip(), QStringLiteral("Dravolin"));

  // One item per process: a second set-up changes nothing.
  QSystemTrayIcon* item = status->statusItem();
  status->setup(viewModel);
  EXPECT_EQ(status->statusItem(), item);
}

TEST_F(MenuBarStatusTest, PictureWhileDownloadingRefreshedOncePerTurn) {
  ui::MenuBarStatus& s = setUpWithPanel();
  // iconChanges counts the times an icon was set, so equal counts mean the tray was not touched.
  const int atRest = s.iconChanges();
  clock->advance(3000);
  EXPECT_EQ(s.iconChanges(), atRest) << "nothing changed: no icon is set again";

  auto a = record(Status::downloading, 300000, 0.2);
  auto b = record(Status::downloading, 500000, 0.6);
  viewModel->downloads.set({a, b});
  auto& center = platform::NotificationCenter::defaultCenter();
  // Five posts in one turn must coalesce; the refresh runs only when the clock's pending work
  // runs.
  for (int i = 0; i < 5; ++i) center.post(QString::fromLatin1(model::kDownloadProgressUpdated));
  EXPECT_EQ(s.iconChanges(), atRest) << "not within the posting turn";
  clock->runPending();
  EXPECT_EQ(s.iconChanges(), atRest + 1) << "one refresh for the burst";
  EXPECT_TRUE(s.showsPicture());
  EXPECT_EQ(s.picture().size(), QSize(78, 24));
  // 800000 / 1024 reads 781 KB/s and the mean of 0.2 and 0.6 reads 40%, as in the rules' tooltip
  // case.
  EXPECT_EQ(s.statusItem()->toolTip(), QString::fromUtf8("Dravolin\n781 KB/s • 40%"));

  // The refresh repeats every second but sets a picture only when it differs.
  clock->advance(1000);
  EXPECT_EQ(s.iconChanges(), atRest + 1) << "the same picture is not set again";
  // A higher speed changes the lit speed bars, so the next second's picture differs.
  a->setInstantSpeed(6000000);
  clock->advance(1000);
  EXPECT_EQ(s.iconChanges(), atRest + 2) << "the second's refresh shows the change";

  a->setStatus(Status::paused);
  b->setStatus(Status::completed);
  // With nothing downloading, the next refresh returns to the plain symbol and the bare name.
  clock->advance(1000);
  EXPECT_FALSE(s.showsPicture()) << "back to the symbol";
  EXPECT_EQ(s.statusItem()->toolTip(), QStringLiteral("Dravolin"));
}

TEST_F(MenuBarStatusTest, MenuHoldsShowAndQuit) {
  ui::MenuBarStatus& s = setUpWithPanel();
  ASSERT_NE(s.contextMenu(), nullptr);
  EXPECT_EQ(s.statusItem()->contextMenu(), s.contextMenu());
  const QList<QAction*> actions = s.contextMenu()->actions();
  // Exactly two entries, Show then Quit, and each action calls only its own callback.
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("Show"));
  EXPECT_EQ(actions[1]->text(), QStringLiteral("Quit"));
  actions[0]->trigger();
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(quits, 0);
  actions[1]->trigger();
  EXPECT_EQ(quits, 1);
}

TEST_F(MenuBarStatusTest, PrimaryClickTogglesAFreshPopover) {
  ui::MenuBarStatus& s = setUpWithPanel();
  viewModel->downloads.set({record(Status::downloading, 1000, 0.5)});
  // Emitting activated directly acts as the panel's click without a real panel.
  emit s.statusItem()->activated(QSystemTrayIcon::Trigger);
  // A QPointer becomes null once the popover is deleted, which is how the test sees it go.
  QPointer<ui::MenuBarPopover> first = s.popover();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->rowCount(), 1);

  // A second click closes it; nothing is left running.
  emit s.statusItem()->activated(QSystemTrayIcon::Trigger);
  // A closed popover is deleted, not just hidden, so each open builds a fresh one with current
  // rows.
  EXPECT_TRUE(QTest::qWaitFor([&first] { return first.isNull(); }, 5000)) << "the closed popover goes";

  // The next opens a new one; its close button closes it through the controller.
  emit s.statusItem()->activated(QSystemTrayIcon::Trigger);
  QPointer<ui::MenuBarPopover> second = s.popover();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->isVisible());
  QTest::mouseClick(&second->closeButton(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&second] { return second.isNull(); }, 5000));

  // Other activations (the menu's, a double or middle click) open nothing.
  emit s.statusItem()->activated(QSystemTrayIcon::Context);
  emit s.statusItem()->activated(QSystemTrayIcon::MiddleClick);
  EXPECT_EQ(s.popover(), nullptr);
}

// With the program's tray option its windows build the item once the event loop runs (the main
// window, never shown here, has no first frame to wait for), with "Show" bringing the main window
// forward, and stand it behind the download manager's menu-bar port; without it there is none.
TEST(ProgramTray, TheWindowsBuildTheItemBehindTheMenuBarPort) {
  // Each pass makes its own home, clock and program, so the pass with the tray starts from nothing
  // left by the pass without it.
  for (const bool tray : {false, true}) {
    SCOPED_TRACE(tray ? "tray" : "no tray");
    testsupport::TempHome home;
    platform::ScopedManualClock clock;
    app::ProgramOptions options;
    options.tray = tray;
    app::Program program(options);
    auto views = std::make_unique<ui::ProgramWindows>(program);
    ui::ProgramWindows& windows = *views;
    program.setViews(std::move(views));
    // The item is built on a later turn, so right after setViews there is none.
    EXPECT_EQ(windows.tray(), nullptr) << "not before the event loop runs";
    if (!tray) {
      // Several turns of the event loop give a deferred build the chance to run; without the
      // option, still nothing may appear.
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      EXPECT_EQ(windows.tray(), nullptr);
      continue;
    }
    ASSERT_TRUE(QTest::qWaitFor([&windows] { return windows.tray() != nullptr; }, 10000));
    ui::MenuBarStatus* item = windows.tray();
    // Built but not set up, the item does not yet wait for a panel.
    EXPECT_FALSE(item->isWaitingForPanel()) << "nothing before the download manager sets it up";

    // The download manager sets it up through its port; these runs have no session bus, so the
    // item comes without a panel.
    manager::ManagerServices::shared().menuBar().setup(&program.viewModel());
    ASSERT_TRUE(QTest::qWaitFor([item] { return item->statusItem() != nullptr; }, 10000));

    ui::MainWindow& window = windows.mainWindow();
    ASSERT_FALSE(window.isVisible());
    QAction* show = nullptr;
    // Show is found by its text, so the test does not depend on the menu's order.
    for (QAction* action : item->contextMenu()->actions()) {
      if (action->text() == QStringLiteral("Show")) show = action;
    }
    ASSERT_NE(show, nullptr);
    show->trigger();
    // A hidden main window must become visible through the menu's Show alone.
    EXPECT_TRUE(window.isVisible()) << "the menu's Show brings the main window forward";
  }
}

}  // namespace
