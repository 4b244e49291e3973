// Auto-save, the status monitor, selection and the bulk deletes.
#include "manager/DownloadManagerViewModel.h"

#include "FileSizeLimit.h"
#include "HarnessClient.h"
#include "QtTestSupport.h"
#include "ManagerTestSupport.h"
#include "TempHome.h"
#include "app/PerformanceManager.h"
#include "app/Program.h"
#include "model/StorageManager.h"
#include "model/VideoCookieFiles.h"
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

using manager::DownloadManagerViewModel;
using model::DownloadItem;
using Status = DownloadItem::Status;
using FileType = DownloadItem::FileType;
using managertest::record;

namespace {

// Fixture for the tests below: a temporary home, a clock that moves only when the test calls
// advance, and a Program with a view model built on top of them.
class MonitorTest : public ::testing::Test {
 protected:
  // The Program is created before the view model. The clock moves 2500 ms only after both exist,
  // so that no test counts log lines or stored records while the start-up steps are still due.
  void SetUp() override {
    program = std::make_unique<app::Program>();
    vm = std::make_unique<DownloadManagerViewModel>();
    clock->advance(2500);  // past the start-up steps
  }
  // Reads the records back from the shared store each time, so a test sees what reached disk, not
  // what the view model holds in memory.
  size_t storedCount() { return model::StorageManager::shared().loadDownloads().size(); }

  // Members are destroyed in reverse order: the view model, then the Program, then the clock, then
  // the home. This tears down the objects that write files before their folder goes.
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  std::unique_ptr<app::Program> program;
  std::unique_ptr<DownloadManagerViewModel> vm;
};

}  // namespace

TEST_F(MonitorTest, AutoSaveWritesOnlyWhileSomethingIsActiveAndCapsProgress) {
  // A completed record alone does not count as active.
  auto done = record("done.bin", Status::completed);
  vm->downloads.set({done});
  testsupport::LogCapture log;
  // Two minutes pass: any auto-save timer has had time to fire, yet with no active record neither
  // the log line nor a stored record may appear.
  clock->advance(120000);
  EXPECT_FALSE(log.contains("Auto-saving"));
  EXPECT_EQ(storedCount(), 0u) << "nothing active: nothing written";

  auto running = record("run.bin", Status::downloading);
  // Progress above 1.0 on a downloading record: the auto-save clamps it to exactly 1.0.
  running->setProgress(1.05);
  auto waiting = record("wait.bin", Status::waiting);
  waiting->setProgress(1.5);
  vm->downloads.set({done, running, waiting});
  // Called directly rather than waiting for the timer. It counts the downloading and waiting
  // records (2 of 3) for the log line, then writes the whole list, the completed record included,
  // so the store holds 3.
  vm->autoSaveActiveDownloads();
  EXPECT_TRUE(log.contains("💾 Auto-saving 2 active downloads..."));
  EXPECT_EQ(running->progress(), 1.0);
  EXPECT_EQ(waiting->progress(), 1.5) << "waiting records are counted, not touched";
  EXPECT_EQ(storedCount(), 3u);
}

TEST_F(MonitorTest, ListWritesComeAtMostEveryHalfSecondAndAtOnceAtQuit) {
  vm->downloads.set({record("a.bin", Status::paused)});
  testsupport::LogCapture log;
  // A list write is counted by its success line in the log.
  auto listWrites = [&] { return log.count("💾 Downloads saved and synchronized"); };

  // Twenty requests inside one interval are gathered into a single pending write.
  for (int i = 0; i < 20; ++i) vm->saveDownloads();
  // One millisecond short of kWriteIntervalMs nothing has been written; the next millisecond sets
  // off the single write.
  clock->advance(platform::Defaults::kWriteIntervalMs - 1);
  EXPECT_EQ(listWrites(), 0) << "requests are collected";
  clock->advance(1);
  EXPECT_EQ(listWrites(), 1) << "one write for twenty requests";

  // Changes every 100 ms for a second: a write every half second, not ten.
  for (int i = 0; i < 10; ++i) {
    // Trace: the write requested at the loop's start fires 500 ms later. The request made at that
    // moment fires at the end of the tenth 100 ms step: two writes in the loop.
    vm->saveDownloads();
    clock->advance(100);
  }
  // Two writes in the loop plus the one before it make 3.
  EXPECT_EQ(listWrites(), 3);
  clock->advance(1000);
  EXPECT_EQ(listWrites(), 3) << "nothing is written without a request";
  // Only a.bin, the one paused record, was ever in the list.
  EXPECT_EQ(storedCount(), 1u);

  // The quit sequence writes at once.
  vm->downloads.modify([](model::DownloadList& list) { list.push_back(record("b.bin", Status::paused)); });
  vm->saveDownloads();
  // The save just requested would normally wait out the interval. Called as the quit sequence
  // calls it, this writes both records without any clock movement.
  vm->saveActualProgressFromFiles();
  EXPECT_EQ(storedCount(), 2u);
  const int before = listWrites();
  // From here on a save request is written on the spot, so exactly one more success line appears.
  vm->saveDownloads();
  EXPECT_EQ(listWrites(), before + 1) << "during the quit every save is written at once";
}

// A list that cannot be written (a full disk) is logged as not saved, kept, and written again by the
// store's next attempt once there is room; the window is told once why, not at every attempt.
TEST_F(MonitorTest, AListThatCannotBeWrittenIsKeptToldOnceAndWrittenLater) {
  // The home folder is where the store keeps its documents.
  const QString folder = QString::fromStdString(home.path());
  // Reads the stored "downloadItems" document straight from the folder and collects each entry's
  // fileName. A missing document gives an empty list, not a failure.
  auto storedNames = [&] {
    QStringList names;
    const auto list = testsupport::storedDocument(folder, "downloadItems");
    for (const QJsonValue& v : list ? list->toArray() : QJsonArray()) names << v.toObject().value("fileName").toString();
    return names;
  };
  // A first, normal write ensures the document already holds a.bin before any disk is made full.
  vm->downloads.set({record("a.bin", Status::paused)});
  vm->saveDownloads();
  clock->advance(platform::Defaults::kWriteIntervalMs);
  ASSERT_EQ(storedNames(), QStringList{"a.bin"});

  // Two rounds show that the failure, the single notice and the later write happen every time, not
  // only on the first failure.
  for (int episode = 0; episode < 2; ++episode) {
    SCOPED_TRACE(episode);
    // Each round adds its own name, b0.bin then b1.bin, so the stored check cannot be met by the
    // previous round's record.
    const QString added = QString("b%1.bin").arg(episode);
    testsupport::LogCapture log;
    {
      // While this object lives, file writes are limited to 1 byte and the list cannot be written.
      // The limit lifts at the closing brace below.
      testsupport::FileSizeLimit full(1);
      vm->addDownload(record(added, Status::paused));
      vm->saveDownloads();
      clock->advance(platform::Defaults::kWriteIntervalMs);
      // Exactly one failure line after the first interval, and no success line.
      EXPECT_EQ(log.count("❌ Downloads could not be saved: "), 1);
      EXPECT_FALSE(log.contains("💾 Downloads saved and synchronized"));
      EXPECT_FALSE(vm->listSaveError().isEmpty());
      EXPECT_TRUE(vm->showListSaveError()) << "the window tells it";
      // Clearing the flag as the window would. The retry below must not raise it again.
      vm->showListSaveError.set(false);  // the user read it

      // After kRetryIntervalMs the store tries again on its own, with no new save request, and
      // fails a second time.
      clock->advance(platform::Defaults::kRetryIntervalMs);
      EXPECT_EQ(log.count("❌ Downloads could not be saved: "), 2) << "tried again, still full";
      EXPECT_FALSE(vm->showListSaveError()) << "told once";
      EXPECT_FALSE(storedNames().contains(added));
    }
    // The size limit is gone. The next retry writes the kept list, added included, with no call to
    // saveDownloads.
    clock->advance(platform::Defaults::kRetryIntervalMs);
    EXPECT_TRUE(storedNames().contains(added)) << "written once there is room, without another save";
    EXPECT_TRUE(log.contains("💾 Downloads saved and synchronized"));
    // A successful write also clears the error text the window showed.
    EXPECT_TRUE(vm->listSaveError().isEmpty());
  }
}

TEST_F(MonitorTest, StatusMonitorCountsOnlyDownloadingRecords) {
  model::DownloadList list;
  // Seven downloading records and three waiting ones; only the first seven may reach the
  // performance manager's count.
  for (int i = 0; i < 7; ++i) list.push_back(record(QString("d%1").arg(i), Status::downloading));
  for (int i = 0; i < 3; ++i) list.push_back(record(QString("w%1").arg(i), Status::waiting));
  vm->downloads.set(list);
  // The clock moves 15 s so the status monitor has run before the figures are read.
  clock->advance(15000);
  EXPECT_EQ(program->performance().activeDownloadCount(), 7);
  // A count of 7 is enough for the monitor's report to switch performance mode on.
  EXPECT_TRUE(program->performance().isPerformanceModeEnabled());
}

TEST_F(MonitorTest, SelectionFollowsWhatIsShown) {
  auto a = record("report.pdf", Status::completed, FileType::document);
  auto b = record("movie.mkv", Status::completed, FileType::video);
  auto c = record("report-draft.pdf", Status::paused, FileType::document);
  vm->downloads.set({a, b, c});
  // Toggling the same id twice removes what the first toggle added, leaving the selection empty.
  vm->toggleSelection(b->id());
  vm->toggleSelection(b->id());
  EXPECT_TRUE(vm->selectedDownloadIDs().isEmpty());

  // c is selected before filtering. Select-all replaces the selection rather than adding to it, so
  // c ends up outside it.
  vm->toggleSelection(c->id());
  vm->selectedCategory.set("completed");
  // The search ignores case, as "REPORT" still finds report.pdf. b is hidden by the search and c
  // by the "completed" category, so only a remains.
  vm->searchText.set("REPORT");
  vm->selectAllDownloads();
  EXPECT_EQ(vm->selectedDownloadIDs(), QSet<QUuid>{a->id()}) << "only what the category and search show";
}

TEST_F(MonitorTest, BulkDeletesKeepFinishedFilesAndRemoveLeftovers) {
  const QString save = QString::fromStdString(home.path()) + "/dl";
  auto done = record("done.bin", Status::completed);
  auto failed = record("failed.bin", Status::failed);
  auto paused = record("paused.bin", Status::paused);
  // All three records share one save folder.
  for (const auto& item : {done, failed, paused}) item->setSavePath(save);
  // done.bin has a finished file and a leftover .part. failed.bin has only a .part. The fourth
  // .part belongs to no record.
  testsupport::touch(save + "/done.bin", 100);
  testsupport::touch(save + "/done.bin.part", 10);
  testsupport::touch(save + "/failed.bin.part", 10);
  testsupport::touch(save + "/firefox.zip.part", 10);  // not ours
  vm->downloads.set({done, failed, paused});
  // The selection holds the paused record, which the completed-delete does not remove.
  vm->selectedDownloadIDs.set({paused->id()});

  // Only the completed record goes: its .part is deleted and its finished file kept.
  vm->deleteCompletedDownloads();
  EXPECT_EQ(vm->downloads().size(), 2u);
  EXPECT_TRUE(vm->selectedDownloadIDs().isEmpty()) << "the selection empties even though it held another record";
  EXPECT_TRUE(testsupport::present(save + "/done.bin")) << "the finished file stays";
  EXPECT_FALSE(testsupport::present(save + "/done.bin.part"));

  // Both the failed and the paused record count as incomplete and go. failed.bin.part is deleted,
  // the .part of no record stays, and the saved list ends empty.
  vm->deleteIncompleteDownloads();
  EXPECT_TRUE(vm->downloads().empty());
  EXPECT_FALSE(testsupport::present(save + "/failed.bin.part"));
  EXPECT_TRUE(testsupport::present(save + "/firefox.zip.part"));
  EXPECT_EQ(storedCount(), 0u);

  auto again = record("again.bin", Status::completed);
  again->setSavePath(save);
  testsupport::touch(save + "/again.bin", 100);
  vm->downloads.set({again});
  // Clearing the whole list also empties it, and again a completed download's finished file stays
  // on disk.
  vm->forceCleanDownloadFiles();
  EXPECT_TRUE(vm->downloads().empty());
  EXPECT_TRUE(testsupport::present(save + "/again.bin"));
}

// Every way a record leaves the list ends its transfer alike: deleting several records or
// clearing the list stops a record's process and removes its cookie file as deleting one does.
TEST_F(MonitorTest, EveryWayOfRetiringARecordEndsItsTransferAlike) {
  using Way = DownloadManagerViewModel::RetireWay;
  // Each row gives a label, the RetireWay whose steps must end a transfer, and the call that makes
  // the record leave the list.
  const struct {
    const char* what;
    Way way;
    std::function<void(DownloadManagerViewModel&, const model::DownloadItemPtr&)> remove;
  } ways[] = {
      {"delete one", Way::deleteOne, [](auto& vm, const auto& item) { vm.deleteDownload(item); }},
      {"delete one keeping its files", Way::deleteOneKeepingFiles,
       [](auto& vm, const auto& item) {
         // retireRecord only retires the record; the list is emptied by hand so the emptiness
         // check below holds for this row too.
         vm.retireRecord(item, DownloadManagerViewModel::RetireWay::deleteOneKeepingFiles);
         vm.downloads.set({});
       }},
      {"delete the selection", Way::deleteSeveral,
       [](auto& vm, const auto& item) {
         // Selecting just this record makes the selected-delete remove it alone.
         vm.selectedDownloadIDs.set({item->id()});
         vm.deleteSelectedDownloads();
       }},
      {"delete the incomplete ones", Way::deleteSeveral, [](auto& vm, const auto&) { vm.deleteIncompleteDownloads(); }},
      {"clear the list", Way::clearAll, [](auto& vm, const auto&) { vm.forceCleanDownloadFiles(); }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.what);
    // The steps table must say endsTransfer for each way, not only the observed behaviour below.
    EXPECT_TRUE(DownloadManagerViewModel::retireSteps(w.way).endsTransfer);
    // Each way runs once for a plain record and once for a torrent record.
    for (const bool torrent : {false, true}) {
      auto item = record(torrent ? "t.torrent" : "v.mp4", Status::downloading);
      item->setIsTorrent(torrent);
      // A real child that would run 60 s, so its ending can only come from the retirement.
      QProcess* process = platform::ChildProcesses::shared().start("/bin/sleep", {"60"});
      ASSERT_NE(process, nullptr);
      // QPointer does not own the QProcess and turns null if the object is destroyed during
      // retirement.
      QPointer<QProcess> watched(process);
      item->processTask = process;
      // A cookie file written for this record; an empty path would leave nothing to check.
      const QString cookies = model::VideoCookieFiles::write("cookie");
      ASSERT_FALSE(cookies.isEmpty());
      item->setCookiesPath(cookies);
      vm->downloads.set({item});

      w.remove(*vm, item);
      EXPECT_TRUE(vm->downloads().empty());
      EXPECT_FALSE(testsupport::present(cookies)) << "its cookie file goes";
      // The process may end after the call returns, so events are processed until the child is no
      // longer running.
      EXPECT_TRUE(testsupport::processEventsUntil([&] { return !platform::ChildProcesses::shared().isRunningChild(watched); }))
          << "its process ends";
    }
  }
}
