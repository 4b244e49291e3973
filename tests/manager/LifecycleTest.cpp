// Launch restore, saving at quit and crash recovery.
#include "manager/DownloadManagerViewModel.h"

#include "HarnessClient.h"
#include "ProcessDecoys.h"
#include "QtTestSupport.h"
#include "TempHome.h"
#include "TestServer.h"
#include "app/NotificationManager.h"
#include "app/Program.h"
#include "model/StorageManager.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using manager::DownloadManagerViewModel;
using model::DownloadItem;
using Status = DownloadItem::Status;

namespace {

}  // namespace

// Seven stored records, one per case, are reloaded by a new view model. Downloading, waiting and
// failed records with progress come back paused; a failed record at 0 stays failed. The manual
// flag survives only on a record already paused: waiting.bin, stored with manual true, loads as
// paused with manual false.
TEST(LaunchRestore, NothingComesBackRunning) {
  testsupport::TempHome home;
  const QString save = QString::fromStdString(home.path()) + "/dl";
  // Each case holds the stored status, progress and manual flag, followed by the status and flag
  // expected after loading.
  struct Case {
    const char* name;
    Status stored;
    double progress;
    bool manual;
    Status after;
    bool manualAfter;
  } cases[] = {
      {"downloading.bin", Status::downloading, 0.4, false, Status::paused, false},
      {"waiting.bin", Status::waiting, 0.0, true, Status::paused, false},
      {"manual.bin", Status::paused, 0.3, true, Status::paused, true},
      {"failed-progress.bin", Status::failed, 0.3, false, Status::paused, false},
      {"failed-none.bin", Status::failed, 0.0, false, Status::failed, false},
      {"done.bin", Status::completed, 1.0, false, Status::completed, false},
      {"stopped.bin", Status::stopped, 0.5, false, Status::stopped, false},
  };
  {
    // The list is saved in its own block before Program and the view model exist, so the view
    // model has to read it from storage when it is built.
    model::DownloadList list;
    for (const auto& c : cases) {
      // 100 << 20 is 104,857,600 bytes in total; each downloaded size below is the case's progress
      // times this.
      auto item = std::make_shared<DownloadItem>(c.name, QString("http://h/") + c.name, 100 << 20, DownloadItem::FileType::other);
      item->setSavePath(save);
      item->setStatus(c.stored);
      item->setProgress(c.progress);
      item->setDownloadedSize(static_cast<qint64>(c.progress * (100 << 20)));
      item->setWasManuallyPaused(c.manual);
      // The live speed and time fields are stored with non-zero values so the loop below can show
      // that loading resets them.
      item->setDownloadSpeed("1.2 MB/s");
      item->setInstantSpeed(1.2e6);
      item->setRemainingTime("00:42");
      list.push_back(item);
    }
    model::StorageManager::shared().saveDownloads(list);
  }
  // The working files tell more than the stored progress: a hidden copy of 25 MB for the waiting one.
  testsupport::touch(save + "/.waiting.bin.tmp", 25 << 20);

  // Program is created first because the connect below listens on its notification manager, and it
  // must be connected before the view model's load sends the note.
  app::Program program;
  QStringList notes;
  QObject::connect(&program.notifications(), &app::NotificationManager::customNotificationSent,
                   [&](const QString& title, const QString& body) { notes << title + "|" + body; });
  DownloadManagerViewModel vm;
  // The index loop relies on vm.downloads() keeping the saved order.
  ASSERT_EQ(vm.downloads().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& item = vm.downloads()[i];
    EXPECT_EQ(item->status(), cases[i].after) << cases[i].name;
    EXPECT_EQ(item->wasManuallyPaused(), cases[i].manualAfter) << cases[i].name;
    EXPECT_EQ(item->instantSpeed(), 0) << cases[i].name;
    EXPECT_EQ(item->downloadSpeed(), "0.000 KB") << cases[i].name;
    EXPECT_EQ(item->remainingTime(), "--:--") << cases[i].name;
  }
  // 25 << 20 divided by 100 << 20 is exactly 0.25, so a plain equality on the double holds.
  EXPECT_EQ(vm.downloads()[1]->progress(), 0.25) << "progress measured from the hidden copy";
  EXPECT_EQ(vm.downloads()[1]->downloadedSize(), 25 << 20);
  // downloading 40 %, waiting (now 25 %), manual 30 %, failed 30 %
  EXPECT_EQ(notes, QStringList{"Downloads Paused|4 download(s) are paused and ready to resume from where they left off"});

  // The rule was saved at once.
  const auto stored = model::StorageManager::shared().loadDownloads();
  // Index 0 is downloading.bin, saved as downloading. Reading paused back from storage shows the
  // launch rule was already written.
  EXPECT_EQ(stored[0]->status(), Status::paused);
}

// A program without a window writes the launch rule at once; one that shows its main window does
// not hold up the window's first frame for it: the file keeps the list as it was stored until the
// store's first write after that frame, or until the download manager goes with the quit.
TEST(LaunchRestore, TheRuleReachesTheFileAtOnceOrAfterTheFirstFrame) {
  // none: without a window the rule is in the file straight after construction. firstFrame: it is
  // written on the store's first timed write after afterFirstFrame has run. quit: destroying the
  // view model writes it.
  enum class Then { none, firstFrame, quit };
  const struct {
    const char* name;
    bool mainWindow;
    Then then;
  } cases[] = {{"no window", false, Then::none}, {"window", true, Then::firstFrame}, {"window, quit", true, Then::quit}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempHome home;
    // On the manual clock, time moves only through advance, so the write interval passes only when
    // the test says so.
    platform::ScopedManualClock clock;
    auto item = std::make_shared<DownloadItem>("a.bin", "http://h/a.bin", 100, DownloadItem::FileType::other);
    item->setStatus(Status::downloading);
    model::StorageManager::shared().saveDownloads({item});
    // Flushes the stored downloading status to the file before Program starts; this is the
    // baseline the held write is measured against.
    ASSERT_TRUE(platform::Defaults::standard().synchronize());
    // Opens the defaults file with its own Defaults object rather than the shared store, so it
    // sees only what reached disk. It returns failed as a marker when the list is not exactly one
    // record.
    const auto statusInFile = [&home] {
      platform::Defaults file(QString::fromStdString(home.configDir()) + "/Dravolin/defaults.json",
                              platform::Defaults::Mode::Cached);
      const model::DownloadList list = model::StorageManager(&file).loadDownloads();
      return list.size() == 1 ? list[0]->status() : Status::failed;
    };

    app::ProgramOptions options;
    options.mainWindow = c.mainWindow;
    app::Program program(options);
    auto vm = std::make_unique<DownloadManagerViewModel>();
    ASSERT_EQ(vm->downloads().size(), 1u);
    EXPECT_EQ(vm->downloads()[0]->status(), Status::paused);
    if (c.then == Then::none) {
      EXPECT_EQ(statusInFile(), Status::paused);
      // TempHome and the clock are scoped to the iteration, so the next case starts in a fresh
      // home.
      continue;
    }
    // Ten write intervals pass and the file still holds downloading: the hold waits for the frame,
    // not for a delay.
    clock->advance(10 * platform::Defaults::kWriteIntervalMs);
    EXPECT_EQ(statusInFile(), Status::downloading) << "held until the first frame";
    if (c.then == Then::quit) {
      // Destroying the view model stands in for the quit, and the paused status reaches the file
      // without any first frame.
      vm.reset();
    } else {
      // No windows come: the first frame is over when the event loop comes round.
      bool shown = false;
      program.afterFirstFrame([&shown] { shown = true; });
      ASSERT_TRUE(testsupport::processEventsUntil([&shown] { return shown; }));
      // After the frame has passed, one more write interval lets the store's timed write carry the
      // rule to the file.
      clock->advance(platform::Defaults::kWriteIntervalMs);
    }
    EXPECT_EQ(statusInFile(), Status::paused);
  }
}

// mb is a decimal 1,000,000, and every record's total is 100 mb. Loaded progress and size are
// taken from the working files, not only from what was stored.
TEST(LaunchRestore, ProgressMeasuredFromWorkingFiles) {
  const qint64 mb = 1000 * 1000;
  // Traces: fromzero has a 25 mb hidden copy, giving 0.25 over the stored 0. final-half has a 50
  // mb final file, giving 0.5 over the stored 1.0. corrected has both files, and the final 50 mb
  // wins over the 99.5 mb copy. empty-final has a zero-byte final file, giving 0. over has no
  // files, so the stored 1.3 is capped at 1.0 while its size stays 130 mb. keep has a 10 mb copy:
  // it keeps its stored 0.4 but reports 10 mb.
  const struct {
    const char* name;
    double saved;
    qint64 hiddenCopy;  // in the save folder, -1 none
    qint64 finalFile;   // -1 none
    double progress;
    qint64 downloaded;
  } cases[] = {
      {"keep.bin", 0.4, 10 * mb, -1, 0.4, 10 * mb},
      {"fromzero.bin", 0.0, 25 * mb, -1, 0.25, 25 * mb},
      {"final-half.bin", 1.0, -1, 50 * mb, 0.5, 50 * mb},
      {"corrected.bin", 0.995, 99'500'000, 50 * mb, 0.5, 50 * mb},
      {"empty-final.bin", 1.0, -1, 0, 0.0, 0},
      {"over.bin", 1.3, -1, -1, 1.0, 130 * mb},
  };
  testsupport::TempHome home;
  const QString save = QString::fromStdString(home.path()) + "/dl";
  model::DownloadList list;
  for (const auto& c : cases) {
    auto item = std::make_shared<DownloadItem>(c.name, QString("http://h/") + c.name, 100 * mb, DownloadItem::FileType::other);
    item->setSavePath(save);
    item->setStatus(Status::paused);
    item->setProgress(c.saved);
    item->setDownloadedSize(static_cast<qint64>(c.saved * 100 * mb));
    list.push_back(item);
    // The hidden copy is "." + name + ".tmp" in the save folder; the final file carries the
    // record's own name.
    if (c.hiddenCopy >= 0) testsupport::touch(save + "/." + c.name + ".tmp", c.hiddenCopy);
    if (c.finalFile >= 0) testsupport::touch(save + "/" + c.name, c.finalFile);
  }
  model::StorageManager::shared().saveDownloads(list);
  app::Program program;
  DownloadManagerViewModel vm;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // EXPECT_DOUBLE_EQ allows for rounding when a file size is divided by the total.
    EXPECT_DOUBLE_EQ(vm.downloads()[i]->progress(), cases[i].progress) << cases[i].name;
    EXPECT_EQ(vm.downloads()[i]->downloadedSize(), cases[i].downloaded) << cases[i].name;
  }
}

// A download that ends is stored as such with the next write of the list, whatever ended it: the
// status change asks for the save. The record and the statistics go into the file together, so a
// crash after that write neither brings a finished download back to run again nor counts it twice.
TEST(StatusSaves, AnEndedDownloadIsStoredAsSuchWithTheNextWrite) {
  // A completed transfer must add one download to the statistics; a 404 ends failed and counts
  // none.
  const struct {
    const char* path;
    Status status;
    const char* stored;
    int counted;
  } cases[] = {
      {"/done.bin?size=3000&seed=5", Status::completed, "Completed", 1},
      {"/gone.bin?status=404", Status::failed, "Failed", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    testsupport::TempHome home;
    testsupport::TestServer server;
    ASSERT_TRUE(server.Start());
    platform::ScopedManualClock clock;
    app::Program program;
    DownloadManagerViewModel vm;
    clock->advance(2500);  // past the start-up steps
    const QString folder = QString::fromStdString(home.path());
    auto item = std::make_shared<DownloadItem>("ended.bin", QString::fromStdString(server.Url(c.path)), 0,
                                               DownloadItem::FileType::other);
    item->setSavePath(folder + "/dl");
    vm.addDownload(item);
    vm.startDownload(item, false);
    QElapsedTimer patience;
    patience.start();
    // Events are pumped in 5 ms slices while the manual clock moves 100 ms per pass, since its
    // timers fire only on advance. 120 s of real time bounds a run that never ends.
    while (item->status() != c.status && patience.elapsed() < 120000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      clock->advance(100);
    }
    // On failure the message prints downloadSpeed, which carries the status text.
    ASSERT_EQ(item->status(), c.status) << item->downloadSpeed().toStdString();

    // One write interval after the status change is enough for the file to hold it, with no quit
    // in between.
    clock->advance(platform::Defaults::kWriteIntervalMs);
    const auto list = testsupport::storedDocument(folder, "downloadItems");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->toArray().size(), 1);
    EXPECT_EQ(list->toArray()[0].toObject().value("status").toString(), c.stored);
    const auto statistics = testsupport::storedDocument(folder, "downloadStatistics");
    // A missing statistics document counts as 0, which is what the failed case expects.
    EXPECT_EQ(statistics ? statistics->toObject().value("totalDownloads").toInt() : 0, c.counted);
  }
}

namespace {

// Each download is 2 << 20 = 2,097,152 bytes with its own seed, so the file hashes tell downloads
// apart; url(41) gives /q41.bin with seed 41.
class QuitTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start()); }
  QString home() const { return QString::fromStdString(dir.path()); }
  QString save() const { return home() + "/dl"; }
  QString url(int seed) const {
    return QString::fromStdString(server.Url("/q" + std::to_string(seed) + ".bin?size=" + std::to_string(kSize) +
                                             "&seed=" + std::to_string(seed) + "&rate=250000"));
  }
  // Polls every 50 ms until the record's progress reaches atLeast. It returns false only when 180
  // s pass, or when no record is ever returned.
  bool waitProgress(testsupport::HarnessClient& h, const QString& id, double atLeast) {
    const QDeadlineTimer patience(180000);  // a bound for a test gone wrong only
    while (!patience.hasExpired()) {
      auto r = h.record(id);
      if (r && r->value("progress").toDouble() >= atLeast) return true;
      QThread::msleep(50);
    }
    return false;
  }
  // Relaunches, checks the launch rule, resumes both and checks the files.
  void relaunchResumeAndCheck(const QStringList& ids, const std::vector<int>& seeds) {
    testsupport::HarnessClient again(home());
    ASSERT_TRUE(again.start());
    for (const QString& id : ids) {
      auto r = again.record(id);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->value("status").toString(), "Paused") << "nothing comes back running";
    }
    // Every id is resumed before any is waited on, so the downloads run side by side.
    for (const QString& id : ids) ASSERT_TRUE(again.command("resume", id));
    // ids and seeds are paired by index, so callers must pass them in the same order.
    for (qsizetype i = 0; i < ids.size(); ++i) {
      ASSERT_TRUE(again.waitFor(ids[i], "Completed", 90));
      EXPECT_EQ(testsupport::FileSha256Hex((save() + "/q" + QString::number(seeds[i]) + ".bin").toStdString()),
                testsupport::BodySha256Hex(seeds[i], kSize));
    }
    EXPECT_EQ(again.quit(), 0);
  }

  static constexpr uint64_t kSize = 2 << 20;
  testsupport::TempDir dir;
  testsupport::TestServer server;
};

}  // namespace

TEST_F(QuitTest, TerminationSignalPausesEverythingAndResumesAfterRestart) {
  // allAlive is checked after the signal and again after the relaunch, so neither the quit path
  // nor the start-up may end the decoy processes.
  testsupport::ProcessDecoys decoys(dir.path());
  QStringList ids;
  {
    testsupport::HarnessClient harness(home());
    ASSERT_TRUE(harness.start());
    ids << harness.add(url(41), {}, save()) << harness.add(url(42), {}, save());
    // Each download must reach 15 % first, so there is data on disk for the resume to continue
    // from.
    for (const QString& id : ids) ASSERT_TRUE(waitProgress(harness, id, 0.15));
    // signalAndWait sends the signal and returns the process's exit status.
    EXPECT_EQ(harness.signalAndWait(SIGTERM), 0) << "quits with status 0";
  }
  const auto list = testsupport::storedDocument(home(), "downloadItems");
  ASSERT_TRUE(list);
  for (const QJsonValue& v : list->toArray()) {
    const QJsonObject r = v.toObject();
    EXPECT_EQ(r.value("status").toString(), "Paused");
    EXPECT_EQ(r.value("downloadSpeed").toString(), "Paused");
    EXPECT_FALSE(r.value("wasManuallyPaused").toBool());
    EXPECT_GT(r.value("progress").toDouble(), 0.1);
    const QString state = home() + "/.local/share/Dravolin/.temp/" + r.value("fileName").toString() +
                          ".Dravolinpart.DravolinState";
    EXPECT_TRUE(QFileInfo::exists(state)) << "the engine wrote its resume state: " << state.toStdString();
  }
  EXPECT_TRUE(decoys.allAlive());

  // Clearing the log before the relaunch leaves only the resumed requests for the checks below.
  server.ClearLog();
  relaunchResumeAndCheck(ids, {41, 42});
  for (const auto& r : server.Requests()) {
    // Requests without a Range header are not checked. Every ranged request must begin past byte
    // 0, showing that the transfer continued rather than starting again.
    if (r.hasRange) {
      EXPECT_GT(r.rangeStart, 0) << "the resumed segments continue: " << r.target;
    }
  }
  EXPECT_TRUE(decoys.allAlive());
}

TEST_F(QuitTest, OtherSignalsTakeTheSameQuitPath) {
  // Both signals use the same home, so on the second pass the stored list also holds the first
  // pass's record; only the array's first entry is checked. url(50 + sig) keeps the files apart.
  for (int sig : {SIGINT, SIGHUP}) {
    testsupport::HarnessClient harness(home());
    ASSERT_TRUE(harness.start());
    const QString id = harness.add(url(50 + sig), {}, save());
    ASSERT_TRUE(waitProgress(harness, id, 0.05));
    EXPECT_EQ(harness.signalAndWait(sig), 0) << sig;
    const auto list = testsupport::storedDocument(home(), "downloadItems");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->toArray().first().toObject().value("status").toString(), "Paused") << sig;
  }
}

// SIGKILL gives the process no quit path, so only what the timed saves already wrote can survive.
// The relaunch still expects both records paused and both files correct.
TEST_F(QuitTest, ACrashLosesNothingThatWasSaved) {
  testsupport::ProcessDecoys decoys(dir.path());
  QStringList ids;
  {
    testsupport::HarnessClient harness(home());
    ASSERT_TRUE(harness.start());
    ids << harness.add(url(43), {}, save()) << harness.add(url(44), {}, save());
    for (const QString& id : ids) ASSERT_TRUE(waitProgress(harness, id, 0.15));
    // Saves are written at most every half second: the crash comes once both records are on disk.
    auto bothStored = [&] {
      const auto list = testsupport::storedDocument(home(), "downloadItems");
      int found = 0;
      // A bool adds as 0 or 1, and a missing document reads as an empty array.
      for (const QJsonValue& v : list ? list->toArray() : QJsonArray()) found += ids.contains(v.toObject().value("id").toString());
      return found == 2;
    };
    const QDeadlineTimer patience(60000);
    while (!bothStored() && !patience.hasExpired()) QThread::msleep(20);
    ASSERT_TRUE(bothStored());
    // The exit status of the killed process is not checked.
    harness.signalAndWait(SIGKILL);
  }
  EXPECT_TRUE(decoys.allAlive());
  relaunchResumeAndCheck(ids, {43, 44});
  EXPECT_TRUE(decoys.allAlive());
}

// The menu-bar item is set up for the view model once, whether it is registered before the view
// model's set-up moment or after it (the tray item waits for the window's first frame, which a
// slow start can put later).
TEST(MenuBarSetup, AnItemRegisteredBeforeOrAfterTheSetUpMomentIsSetUpOnce) {
  // The stub records each view model it is set up for. Comparing with {&vm} proves exactly one
  // setup, and for this view model.
  struct CountingMenuBar : manager::MenuBarService {
    void setup(DownloadManagerViewModel* viewModel) override { setUpFor.push_back(viewModel); }
    std::vector<DownloadManagerViewModel*> setUpFor;
  };
  manager::ManagerServices& services = manager::ManagerServices::shared();
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "registered before" : "registered after");
    testsupport::TempHome home;
    platform::ScopedManualClock clock;
    // The shared services are reset before and after each pass, so no menu bar from an earlier
    // pass or test remains registered.
    services.reset();
    auto menuBar = std::make_shared<CountingMenuBar>();
    if (before) services.setMenuBar(menuBar);
    {
      DownloadManagerViewModel vm;
      clock->advance(2500);  // past the start-up steps
      QCoreApplication::processEvents();
      // Registered before: setup happened once the clock passed the set-up moment. Registered
      // after: nothing has happened yet.
      EXPECT_EQ(menuBar->setUpFor.size(), before ? 1u : 0u);
      // The next check runs with no clock advance and no event processing, so registering late
      // must set the item up at once.
      if (!before) services.setMenuBar(menuBar);
      EXPECT_EQ(menuBar->setUpFor, std::vector<DownloadManagerViewModel*>{&vm});
    }
    services.reset();
  }
}
