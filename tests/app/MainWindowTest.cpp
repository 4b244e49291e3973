#include "QtTestSupport.h"
#include "TempHome.h"

#include "app/ApplicationShell.h"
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

#include <QApplication>
#include <QHBoxLayout>
#include <QMenuBar>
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
