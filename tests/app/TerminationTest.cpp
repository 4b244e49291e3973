// The one quit path: its order, its saves and which processes it ends.
#include "HarnessClient.h"
#include "ProcessDecoys.h"
#include "QtTestSupport.h"
#include "TempHome.h"
#include "TestServer.h"

#include "app/ApplicationShell.h"
#include "app/MenuCommands.h"
#include "app/Program.h"
#include "manager/DownloadManagerViewModel.h"
#include "manager/ManagerServices.h"
#include "model/StorageManager.h"
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

using model::DownloadItem;
using Status = DownloadItem::Status;

// The steps of the sequence as the log shows them, in the order they must come.
const QStringList kQuitOrder = {
    "💾 Saving actual progress from files (notification received)...",  // the download manager's share
    "💾 Saving download states before termination...",
    "✅ Download states saved and synchronized before termination",  // the settings are flushed
    "🛑 AppDelegate: Force stopping all Dravolin processes on termination...",
    "✅ App termination cleanup completed",
    "✅ Dravolin termination cleanup completed",
};

void expectInOrder(const QStringList& lines, const QStringList& steps) {
  qsizetype previous = -1;
  for (const QString& step : steps) {
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size() && at < 0; ++i) {
      if (lines[i].contains(step)) at = i;
    }
    EXPECT_GT(at, previous) << "out of order or missing: " << step.toStdString();
    // Taking the max keeps a missing step, whose index is -1, from lowering the bar, so the steps
    // after it are still checked against the last step that was found.
    previous = std::max(previous, at);
  }
}

model::DownloadItemPtr storedRecord(const QString& name, double progress) {
  auto item = std::make_shared<DownloadItem>(name, "http://127.0.0.1:9/" + name, 100 << 20, DownloadItem::FileType::other);
  item->setStatus(Status::paused);
  item->setProgress(progress);
  item->setDownloadedSize(static_cast<qint64>(progress * (100 << 20)));
  return item;
}

}  // namespace

// The menu's "Quit Dravolin" takes the one path.
TEST(QuitPath, QuitRequestRunsTheSequenceInOrderAndEndsOnlyOwnChildren) {
  testsupport::TempHome home;
  // Stored before the program is built, so the view model has this record as its first download.
  model::StorageManager::shared().saveDownloads({storedRecord("movie.bin", 0.4)});
  platform::ScopedManualClock clock;
  testsupport::LogCapture log;
  app::Program program;
  program.start();
  app::ApplicationShell& shell = program.shell();
  manager::DownloadManagerViewModel& viewModel = program.viewModel();
  clock->advance(3000);  // past the start-up steps
  // The live status differs from the one on disk, so the checks at the end show that the quit path
  // paused it and kept its progress.
  viewModel.downloads()[0]->setStatus(Status::downloading);

  testsupport::TempDir dir;
  testsupport::ProcessDecoys decoys(dir.path());
  // The child is a copy of sleep with the program's name, started through ChildProcesses. Only
  // this child may be stopped, while the decoys, which share the name, stay alive.
  const std::string tool = dir.file("Dravolin");
  std::filesystem::copy_file("/bin/sleep", tool);
  QProcess* child = platform::ChildProcesses::shared().start(QString::fromStdString(tool), {"60"});
  ASSERT_TRUE(child);

  // Queued at zero delay so the quit runs inside the event loop that exec starts; exec returns
  // once that loop ends.
  QTimer::singleShot(0, [] { app::MenuCommands::quit(); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(shell.isQuitting());

  expectInOrder(log.lines, kQuitOrder);
  // A second run of the sequence would log this line twice.
  EXPECT_EQ(log.count("🛑 Dravolin is terminating"), 1) << "the sequence runs once";
  EXPECT_FALSE(platform::ChildProcesses::shared().isRunningChild(child)) << "our own child was stopped";
  EXPECT_TRUE(decoys.allAlive()) << "processes of others are never signalled";
  const auto stored = model::StorageManager::shared().loadDownloads();
  ASSERT_EQ(stored.size(), 1u);
  // The downloading status was not stored as it was: quitting paused the record and kept its 0.4
  // progress.
  EXPECT_EQ(stored[0]->status(), Status::paused);
  EXPECT_DOUBLE_EQ(stored[0]->progress(), 0.4);
}

// The desktop session asks to save before it ends; it may still be cancelled, so nothing stops.
TEST(QuitPath, SessionEndOnlySaves) {
  testsupport::TempHome home;
  model::StorageManager::shared().saveDownloads({storedRecord("movie.bin", 0.4)});
  platform::ScopedManualClock clock;
  app::Program program;
  app::ApplicationShell& shell = program.shell();
  manager::DownloadManagerViewModel& viewModel = program.viewModel();
  clock->advance(3000);
  viewModel.downloads()[0]->setStatus(Status::downloading);
  QStringList posted;
  QObject observer;
  // Only these two notifications are observed, so `posted` shows which of the two save steps
  // commitData takes.
  for (const char* name : {"SaveActualProgressFromFiles", "SaveDownloadStatesBeforeTermination"}) {
    platform::NotificationCenter::defaultCenter().addObserver(&observer, name,
                                                              [&](const platform::Notification& n) { posted << n.name; });
  }

  shell.commitData();
  // Only the state save is posted, not the save of progress from files that the quit order starts
  // with.
  EXPECT_EQ(posted, QStringList{"SaveDownloadStatesBeforeTermination"});
  EXPECT_EQ(viewModel.downloads()[0]->status(), Status::downloading) << "the download keeps running";
  const auto list = testsupport::storedDocument(QString::fromStdString(home.path()), "downloadItems");
  ASSERT_TRUE(list);
  // The running status reaches the disk unchanged, since a session end may still be cancelled.
  EXPECT_EQ(list->toArray().first().toObject().value("status").toString(), "Downloading") << "written to disk";
  EXPECT_FALSE(shell.isQuitting());
}

// SIGTERM from outside, with a download running against the test server.
TEST(QuitPath, TerminationSignalFromOutsideSavesInOrder) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  testsupport::TempDir dir;
  const QString home = QString::fromStdString(dir.path());
  testsupport::ProcessDecoys decoys(dir.path());
  testsupport::HarnessClient harness(home);
  harness.keepLog();
  ASSERT_TRUE(harness.start());
  const QString id = harness.add(QString::fromStdString(server.Url("/running.bin?size=4194304&seed=7&rate=400000")), {},
                                 home + "/dl");
  ASSERT_FALSE(id.isEmpty());
  double progress = 0;
  // Polls the harness's record every 50 ms for up to 180 s, and stops once progress reaches 0.1,
  // so the signal arrives while the download is still running.
  for (const QDeadlineTimer patience(180000); !patience.hasExpired() && progress < 0.1;) {
    if (auto record = harness.record(id)) progress = record->value("progress").toDouble();
    QThread::msleep(50);
  }
  ASSERT_GE(progress, 0.1);

  // The harnessed program is expected to exit with code 0 after SIGTERM, and its log must show the
  // same steps in the same order as the menu's quit.
  EXPECT_EQ(harness.signalAndWait(SIGTERM), 0);
  expectInOrder(harness.logLines(), kQuitOrder);

  const auto list = testsupport::storedDocument(home, "downloadItems");
  ASSERT_TRUE(list);
  const QJsonObject record = list->toArray().first().toObject();
  EXPECT_EQ(record.value("status").toString(), "Paused");
  EXPECT_GE(record.value("progress").toDouble(), 0.1) << "its progress is kept";
  // The partial file is expected under the home's .temp folder, named after the record's fileName
  // with the part suffix; the engine's resume state lies beside it.
  const QString temp = home + "/.local/share/Dravolin/.temp/" + record.value("fileName").toString() + ".Dravolinpart";
  EXPECT_TRUE(QFileInfo::exists(temp));
  EXPECT_TRUE(QFileInfo::exists(temp + ".DravolinState")) << "the engine wrote its resume state";
  EXPECT_TRUE(decoys.allAlive()) << "the decoy aria2c and the process named after the program survive";
}
