#include "browser/SafariDownloadStopper.h"
#include "platform/ChildProcesses.h"
#include "platform/Defaults.h"

#include "QtTestSupport.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The children of this test process, from every thread's list.
QStringList childrenOfThisProcess() {
  QStringList children;
  const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& task : tasks) {
    QFile file(QStringLiteral("/proc/self/task/%1/children").arg(task));
    if (file.open(QIODevice::ReadOnly)) children += QString::fromLatin1(file.readAll()).split(' ', Qt::SkipEmptyParts);
  }
  return children;
}

// Every step of the stand-in only writes its line: no process is started, nothing is signalled.
TEST(SafariDownloadStopper, WritesItsLinesAndRunsNothing) {
  testsupport::TempHome home;
  testsupport::LogCapture log;
  const QStringList before = childrenOfThisProcess();
  const auto stopper = browser::makeSafariDownloadStopper();
  const browser::DownloadsFolderDownloadInfo info{"https://example.com/b.zip", "b.zip", 10, "", "a.zip"};

  stopper->forceStopSafariDownload("a.zip");
  stopper->scheduleWebKitNetworkingKill("a.zip", 3.0);
  stopper->stopMatchingSafariDownload(info);
  platform::Defaults::suite(platform::Defaults::kAppGroup).setBool("enableSafariInterception", false);
  stopper->scheduleWebKitNetworkingKill("a.zip", 3.0);

  EXPECT_EQ(log.lines, QStringList({
                           "🛑 Force stopping Safari download for: a.zip",
                           "❌ Enhanced stop script failed: not available on this system",
                           "❌ Failed to kill Safari download processes: not available on this system",
                           "⏰ Scheduling WebKit Networking process kill in 3.0s for: a.zip",
                           "❌ Failed to kill WebKit Networking process: not available on this system",
                           "🛑 Attempting to stop Safari download for: b.zip",
                           "❌ Stop script failed: not available on this system",
                           "❌ Safari JavaScript failed for b.zip: not available on this system",
                           "⏰ Scheduling WebKit Networking process kill in 3.0s for: a.zip",
                           "🛡️ Skipping WebKit Networking process kill (interception disabled) for: a.zip",
                       }));
  EXPECT_EQ(childrenOfThisProcess(), before);
  EXPECT_TRUE(platform::ChildProcesses::shared().runningChildren().empty());
}

}  // namespace
