#include "QtTestSupport.h"
#include "TempHome.h"

#include "account/StatisticsDataManager.h"
#include "app/ApplicationShell.h"
#include "app/DownloadCompletionManager.h"
#include "app/LaunchServices.h"
#include "app/MainAppDelegate.h"
#include "app/PerformanceManager.h"
#include "app/Program.h"
#include "ui/main/ProgramWindows.h"
#include "manager/DownloadManagerViewModel.h"
#include "manager/ManagerServices.h"
#include "platform/Clock.h"
#include "platform/SingleInstance.h"
#include "ui/main/MainWindow.h"
#include "ui/main/PerformanceModeIndicator.h"
#include "ui/windows/CompletionWindowPresenter.h"
#include "ui/windows/DownloadCompletionWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

// The program as main() builds it, offscreen, in this process.
TEST(Application, WindowHidesOnCloseAndTheProgramRunsUntilTerminated) {
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  testsupport::LogCapture log;
  platform::SingleInstance instance;
  ASSERT_TRUE(instance.claim());
  app::Program program;
  program.start();
  program.launch(&instance);
  auto windows = std::make_unique<ui::ProgramWindows>(program);
  ui::MainWindow& window = windows->mainWindow();
  program.setViews(std::move(windows));
  app::MainAppDelegate& delegate = program.delegate();
  window.show();
  clock->advance(2500);  // past the start-up steps
  QThreadPool::globalInstance()->waitForDone();

  EXPECT_EQ(window.windowTitle(), "Dravolin");
  EXPECT_EQ(window.minimumSize(), QSize(660, 530 + window.menuBar()->sizeHint().height()));
  window.resize(300, 200);
  QCoreApplication::processEvents();
  EXPECT_GE(window.contentRoot()->width(), 660);
  EXPECT_GE(window.contentRoot()->height(), 530) << "the content keeps its least size under the menu bar";
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());

  int quits = 0;
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { ++quits; });
  window.close();
  QCoreApplication::processEvents();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(quits, 0) << "closing the window does not end the program";
  // The timers keep running with nothing on screen.
  EXPECT_TRUE(delegate.memoryCheckScheduled());
  const int statusChecks = log.count("📊 Active downloads: 0");
  clock->advance(15000);
  EXPECT_GT(log.count("📊 Active downloads: 0"), statusChecks) << "the status timer still runs";

  delegate.activateMainWindow();
  EXPECT_TRUE(window.isVisible()) << "asked for, the window comes back";

  // A termination signal takes the quit path and ends the loop with status 0.
  QTimer::singleShot(0, [] { ::raise(SIGTERM); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(log.contains("✅ Dravolin termination cleanup completed"));
}

// A finished download's popup reaches the program's windows through the program object, once the
// windows are handed over, and goes with them.
TEST(Application, CompletionPopupsOpenThroughTheProgramsWindows) {
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  app::Program program;
  auto item = std::make_shared<model::DownloadItem>(QStringLiteral("report.pdf"),
                                                    QStringLiteral("https://example.com/report.pdf"), 0,
                                                    model::DownloadItem::FileType::other);
  program.completions().showCompletionWindow(item);
  clock->runPending();  // no windows yet: only asked

  auto windows = std::make_unique<ui::ProgramWindows>(program);
  ui::CompletionWindowPresenter& popups = windows->completionPopups();
  EXPECT_EQ(popups.popup(item->id()), nullptr);
  program.setViews(std::move(windows));
  program.completions().showCompletionWindow(item);
  clock->runPending();
  ui::DownloadCompletionWindow* popup = popups.popup(item->id());
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->windowTitle(), QStringLiteral("Download Completed: report.pdf"));

  QPointer<ui::DownloadCompletionWindow> guard(popup);
  program.setViews(nullptr);
  EXPECT_TRUE(guard.isNull()) << "the open popups go with the windows";
}

// What the window's first frame does not show waits for it: the program's deferred work (the tray
// item among it) runs once a shown window has painted that frame,
// or on the event loop's first turn when the window is not shown; then at once.
TEST(Application, DeferredWorkRunsAfterTheWindowsFirstFrame) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "not shown");
    testsupport::TempHome home;
    app::Program program;
    auto windows = std::make_unique<ui::ProgramWindows>(program);
    ui::MainWindow& window = windows->mainWindow();
    program.setViews(std::move(windows));
    struct PaintSpy : QObject {
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
      }
      bool painted = false;
    } spy;
    window.installEventFilter(&spy);
    std::vector<bool> paintedWhenRun;
    program.afterFirstFrame([&] { paintedWhenRun.push_back(spy.painted); });
    if (shown) {
      window.resize(800, 600);
      window.show();
    }
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !paintedWhenRun.empty(); }));
    EXPECT_EQ(paintedWhenRun, std::vector<bool>{shown});
    program.afterFirstFrame([&] { paintedWhenRun.push_back(spy.painted); });
    EXPECT_EQ(paintedWhenRun.size(), 2u) << "after the first frame, at once";
    window.removeEventFilter(&spy);
  }
}

TEST(PerformanceModeIndicator, ShownExactlyWhileThePerformanceModeIsOn) {
  app::PerformanceManager performance;
  QWidget pill;
  auto* layout = new QHBoxLayout(&pill);
  auto* badge = new ui::PerformanceModeIndicator(performance);
  layout->addWidget(badge);
  pill.show();
  const struct {
    int count;
    bool shown;
  } steps[] = {{5, false}, {6, true}, {10, true}, {7, true}, {3, false}};
  for (const auto& step : steps) {
    performance.updateActiveDownloadCount(step.count);
    QCoreApplication::processEvents();
    EXPECT_EQ(badge->isVisible(), step.shown) << step.count;
  }
  performance.updateActiveDownloadCount(6);
  const QSize badgeSize = badge->badgeRect().size();
  EXPECT_GE(badgeSize.height(), 16);
  EXPECT_GT(badgeSize.width(), badgeSize.height() * 3) << "a capsule holding the dot and the text";
  // The capsule is orange (looked at in its padding, right of the text).
  const QImage image = badge->grab().toImage();
  const QColor fill = image.pixelColor(badge->badgeRect().right() - 4, badge->badgeRect().center().y());
  EXPECT_GT(fill.red(), 150);
  EXPECT_LT(fill.blue(), 80);
}
