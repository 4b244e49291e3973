/*
 * Drives the view model's speed timers, live speed figures and periodic save on a manual clock, so
 * a timer ticks only when a test advances time. Before each test the fixture clears the static
 * last-save time and the shared speed trackers, sends log lines into a list, builds the view model
 * and runs its start-up steps. All of this is undone afterwards. Tests set records into the list,
 * call checkTimers or one update pass, advance the clock and read back record figures, signal
 * counts and log lines. Each of the two update passes, ordinary and torrent, does nothing while
 * the other's busy flag is set.
 */
#include "manager/DownloadManagerViewModel.h"

#include "ManagerTestSupport.h"
#include "TempHome.h"
#include "TestServer.h"
#include "manager/DravoDownloadEngine.h"
#include "manager/RealTimeSpeedTracker.h"
#include "model/StorageManager.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>

#include <gtest/gtest.h>

#include <limits>

using manager::DownloadManagerViewModel;
using manager::RealTimeSpeedTracker;
using model::DownloadItem;
using Status = DownloadItem::Status;
using FileType = DownloadItem::FileType;
using managertest::record;

namespace {

// Counts how often a signal fires.
struct SignalCount {
  template <typename Sender, typename Signal>
  SignalCount(Sender* sender, Signal signal) {
    // The lambda is bound to context, so the connection ends when the SignalCount is destroyed and
    // never reaches a dead this.
    QObject::connect(sender, signal, &context, [this] { ++count; });
  }
  QObject context;
  int count = 0;
};

}  // namespace

TEST(ViewModelTimersFormat, LiveSpeedAndRemainingTimeTexts) {
  // The live texts always use a point, whatever the default locale says.
  const QLocale saved;
  // A German default locale writes a decimal comma, so the texts are checked under it; the saved
  // locale is restored before the time cases.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // Zero, negative and NaN all show 0.000 KB/s. Below 1024 the value keeps two decimals in B/s;
  // from 1024 up it has three decimals in KB, MB or GB, so 1536 shows as 1.500 KB/s.
  const struct {
    double value;
    const char* text;
  } speeds[] = {
      {0, "0.000 KB/s"},         {-1, "0.000 KB/s"},        {std::numeric_limits<double>::quiet_NaN(), "0.000 KB/s"},
      {500, "500.00 B/s"},       {1023.5, "1023.50 B/s"},   {1536, "1.500 KB/s"},
      {1048576, "1.000 MB/s"},   {1610612736, "1.500 GB/s"},
  };
  for (const auto& c : speeds) {
    EXPECT_EQ(DownloadManagerViewModel::formatLiveSpeed(c.value), QString::fromUtf8(c.text)) << c.value;
  }
  QLocale::setDefault(saved);

  // The time is remaining over speed in seconds: 6000/100 = 60 s is 01:00, 3599 s is 59:59, and
  // 3600 s switches to hours. Hours do not wrap, so 360000 s is 100:00:00. A non-positive
  // remainder, a zero or NaN speed, or a result too large for a clock gives --:--.
  const struct {
    qint64 remaining;
    double speed;
    const char* text;
  } times[] = {
      {0, 100, "--:--"},
      {-5, 100, "--:--"},
      {1000, 0, "--:--"},
      {1000, std::numeric_limits<double>::quiet_NaN(), "--:--"},
      {1, 1000, "00:00"},
      {6000, 100, "01:00"},
      {359900, 100, "59:59"},
      {360000, 100, "01:00:00"},
      {36000000, 100, "100:00:00"},
      {std::numeric_limits<qint64>::max(), 1e-300, "--:--"},  // beyond any clock
  };
  for (const auto& c : times) {
    EXPECT_EQ(DownloadManagerViewModel::formatLiveRemainingTime(c.remaining, c.speed), QString::fromUtf8(c.text))
        << c.remaining << " / " << c.speed;
  }
}

TEST(ViewModelTimersFormat, LiveSpeedIsAWeightedMeanOfTheLastFiveSamples) {
  DownloadItem item("a.bin", "http://example.com/a.bin", 100, FileType::other);
  // With one sample the mean is that sample; with two, 100 then 200 give 160.
  EXPECT_DOUBLE_EQ(DownloadManagerViewModel::smoothLiveSpeed(item, 100), 100);
  EXPECT_DOUBLE_EQ(DownloadManagerViewModel::smoothLiveSpeed(item, 200), 160);

  DownloadItem busy("b.bin", "http://example.com/b.bin", 100, FileType::other);
  double last = 0;
  // Twelve samples, 10 to 120. The history keeps only the last ten, and the weights 0.1 to 0.3
  // apply to the last five with the newest heaviest: 8 + 13.5 + 20 + 27.5 + 36 = 105.
  for (int i = 1; i <= 12; ++i) last = DownloadManagerViewModel::smoothLiveSpeed(busy, i * 10);
  EXPECT_EQ(busy.speedHistory, (std::vector<double>{30, 40, 50, 60, 70, 80, 90, 100, 110, 120}));
  EXPECT_DOUBLE_EQ(last, 80 * 0.1 + 90 * 0.15 + 100 * 0.2 + 110 * 0.25 + 120 * 0.3);
}

class ViewModelTimersTest : public ::testing::Test {
 protected:
  // The log sink and trackers are reset before the view model exists, so its start-up is logged
  // into lines_. Those start-up lines are then cleared, so the counts begin at zero.
  ViewModelTimersTest() {
    DownloadManagerViewModel::resetLastPeriodicSaveTime();
    RealTimeSpeedTracker::shared().trackers.clear();
    wasEnabled_ = platform::Log::enabled();
    previousSink_ = platform::Log::setSink([this](const QString& line) { lines_ << line; });
    platform::Log::setEnabled(true);
    vm_ = std::make_unique<DownloadManagerViewModel>();
    // Let the start-up's deferred steps (speed timers, view refresh, waiting downloads) run first.
    clock_->advance(kStartUpMs);
    lines_.clear();
  }
  // The view model is destroyed while the test sink is still installed; then the global log state
  // and the shared trackers are put back for the next test.
  ~ViewModelTimersTest() override {
    vm_.reset();
    platform::Log::setSink(previousSink_);
    platform::Log::setEnabled(wasEnabled_);
    RealTimeSpeedTracker::shared().trackers.clear();
    DownloadManagerViewModel::resetLastPeriodicSaveTime();
  }

  static constexpr int64_t kStartUpMs = 2500;

  int linesEqual(const QString& text) const { return static_cast<int>(lines_.count(text)); }
  // Counts the lines that begin with the prefix, for log lines that end in varying figures.
  int linesStarting(const QString& prefix) const {
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const QString& l) { return l.startsWith(prefix); }));
  }
  void advance(int64_t ms) { clock_->advance(ms); }
  DownloadManagerViewModel& vm() { return *vm_; }

  testsupport::TempHome home_;
  // The engine driver is made before the test clock, so its own poll never runs in these tests.
  struct EngineFirst {
    EngineFirst() { manager::DravoDownloadEngine::shared(); }
  } engineFirst_;
  // The view model is built after this member, and its timers run on this manual clock.
  platform::ScopedManualClock clock_;
  QStringList lines_;
  platform::Log::Sink previousSink_;
  bool wasEnabled_ = false;
  std::unique_ptr<DownloadManagerViewModel> vm_;
};

TEST_F(ViewModelTimersTest, CheckTimersFollowsTheRunningDownloads) {
  // With no downloads, the check starts nothing and logs nothing, and stopping with no timers
  // writes no stop line.
  vm().checkTimers();
  EXPECT_FALSE(vm().speedUpdateTimer);
  EXPECT_FALSE(vm().torrentSpeedUpdateTimer);
  EXPECT_TRUE(lines_.isEmpty());
  vm().stopAllSpeedTimers();
  EXPECT_EQ(linesStarting("💤 [STOP_TIMERS]"), 0);

  auto file = record("file.bin", Status::downloading);
  auto paused = record("other.torrent", Status::paused, FileType::torrent);
  vm().downloads.set({file, paused});
  // Only the downloading file counts as active, not the paused torrent, so only the speed timer
  // starts.
  vm().checkTimers();
  EXPECT_EQ(linesEqual("🚀 [TIMER_CHECK] Active downloads: 1 - Normal: true, Torrent: false"), 1);
  EXPECT_EQ(linesEqual("🚀 [TIMER_CHECK] Starting speed timer for normal downloads"), 1);
  ASSERT_TRUE(vm().speedUpdateTimer);
  EXPECT_TRUE(vm().speedUpdateTimer->isActive());
  advance(500);  // the deferred torrent start finds no torrent
  // Half a second later the deferred torrent start logs that no torrent runs and leaves the
  // torrent timer unset.
  EXPECT_EQ(linesEqual("💤 No active torrents - Torrent speed timer stopped (0% CPU)"), 1);
  EXPECT_FALSE(vm().torrentSpeedUpdateTimer);

  // A running speed timer is left alone by the next check.
  platform::Timer* running = vm().speedUpdateTimer.get();
  vm().checkTimers();
  EXPECT_EQ(vm().speedUpdateTimer.get(), running);

  // Nothing runs any more: the check stops everything.
  file->setStatus(Status::paused);
  vm().checkTimers();
  EXPECT_EQ(linesEqual("🛑 [TIMER_CHECK] No active downloads - stopping all timers"), 1);
  EXPECT_EQ(linesEqual("💤 [STOP_TIMERS] Stopped timers - Speed: true, Torrent: false"), 1);
  EXPECT_EQ(linesEqual("💤 [STOP_TIMERS] All speed timers stopped - 0% CPU usage"), 1);
  EXPECT_FALSE(vm().speedUpdateTimer);
  EXPECT_FALSE(vm().torrentSpeedUpdateTimer);
  advance(5000);  // and no tick comes any more
  EXPECT_EQ(linesStarting("💤 No active downloads"), 0);
}

TEST_F(ViewModelTimersTest, TicksStopTheirTimersWhenNothingOfTheirKindRuns) {
  auto file = record("file.bin", Status::downloading);
  auto torrent = record("linux.torrent", Status::downloading, FileType::torrent);
  vm().downloads.set({file, torrent});
  // Both kinds are active, so both timers start; the first advance gives each pass one tick.
  vm().checkTimers();
  EXPECT_EQ(linesEqual("🚀 [TIMER_CHECK] Active downloads: 2 - Normal: true, Torrent: true"), 1);
  EXPECT_EQ(linesEqual("🚀 [TIMER_CHECK] Starting torrent timer for torrent downloads"), 1);
  ASSERT_TRUE(vm().speedUpdateTimer);
  ASSERT_TRUE(vm().torrentSpeedUpdateTimer);
  advance(1000);

  torrent->setStatus(Status::paused);
  // The torrent timer's next tick sees no running torrent and stops only itself; the ordinary
  // speed timer keeps going.
  advance(1000);
  EXPECT_EQ(linesEqual("💤 No active torrents - Stopping torrent speed timer (0% CPU)"), 1);
  EXPECT_FALSE(vm().torrentSpeedUpdateTimer);
  EXPECT_TRUE(vm().speedUpdateTimer);

  file->setStatus(Status::completed);
  // Once the file completes, the speed timer's next tick stops that timer too.
  advance(1000);
  EXPECT_EQ(linesEqual("💤 No active downloads - Stopping speed timers (0% CPU)"), 1);
  EXPECT_FALSE(vm().speedUpdateTimer);
  EXPECT_FALSE(vm().torrentSpeedUpdateTimer);

  // A later check with a running ordinary download starts the speed timer again.
  file->setStatus(Status::downloading);
  vm().checkTimers();
  EXPECT_TRUE(vm().speedUpdateTimer);
  // The file is still downloading, so three more seconds of ticks add no second stop line.
  advance(3000);
  EXPECT_EQ(linesEqual("💤 No active downloads - Stopping speed timers (0% CPU)"), 1);
}

TEST_F(ViewModelTimersTest, TheDeferredTorrentStartReplacesTheOneStartedAtOnce) {
  auto file = record("file.bin", Status::downloading);
  auto torrent = record("linux.torrent", Status::downloading, FileType::torrent);
  torrent->setIsResuming(true);
  // A tracker waiting for the connection answers "Resuming..." on every torrent tick, so each
  // tick of a torrent timer writes the record's speed once.
  auto tracker = std::make_shared<RealTimeSpeedTracker::AdaptiveSpeedTracker>();
  tracker->update(0);
  RealTimeSpeedTracker::shared().trackers[torrent->id()] = tracker;
  RealTimeSpeedTracker::shared().markResuming(torrent->id());
  vm().downloads.set({file, torrent});
  SignalCount torrentTicks(torrent.get(), &DownloadItem::instantSpeedChanged);

  vm().checkTimers();  // speed timer and a torrent timer now, another torrent timer 0.5 s later
  advance(3000);
  EXPECT_EQ(torrentTicks.count, 2);  // one timer: ticks at 1.5 s and 2.5 s
  EXPECT_EQ(torrent->downloadSpeed(), "Resuming...");
  // The start line is logged by both starts, yet only one timer ticks, so the deferred start
  // replaced the first timer rather than being skipped.
  EXPECT_EQ(linesEqual("🚀 Active torrents found - Starting torrent speed timer"), 2);

  vm().stopAllSpeedTimers();
  EXPECT_EQ(linesEqual("💤 [STOP_TIMERS] Stopped timers - Speed: true, Torrent: true"), 1);
  advance(3000);
  // After all timers are stopped, no torrent tick comes, so the count stays at 2.
  EXPECT_EQ(torrentTicks.count, 2);
}

TEST_F(ViewModelTimersTest, PeriodicSaveEveryTenSecondsWhileOrdinaryDownloadsRun) {
  auto file = record("file.bin", Status::downloading);
  file->setProgress(0.5);
  file->setDownloadedSize(500);
  vm().downloads.set({file});
  vm().checkTimers();

  // The first tick (at 1 s) only notes the time; the first save comes 10 s after it.
  advance(10999);
  EXPECT_EQ(linesStarting("💾 Periodic save triggered"), 0);
  EXPECT_TRUE(model::StorageManager::shared().loadDownloads().empty());
  // At 11 s the save fires: it logs each running record with its progress and writes the list to
  // storage, which was empty a millisecond earlier.
  advance(1);
  EXPECT_EQ(linesEqual("💾 Periodic save triggered - Active downloads: 1"), 1);
  EXPECT_EQ(linesStarting("💾   - file.bin: 50% ("), 1);
  EXPECT_EQ(linesEqual("💾 Periodic download state save completed"), 1);
  const auto stored = model::StorageManager::shared().loadDownloads();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored.front()->id(), file->id());

  // Later saves follow every 10 s: none at 20.999 s, the second at 21 s.
  advance(9999);
  EXPECT_EQ(linesEqual("💾 Periodic download state save completed"), 1);
  advance(1);
  EXPECT_EQ(linesEqual("💾 Periodic download state save completed"), 2);
}

TEST_F(ViewModelTimersTest, OnlyTorrentsRunningNothingIsSaved) {
  vm().downloads.set({record("linux.torrent", Status::downloading, FileType::torrent)});
  // Both timers start, but with no ordinary download running the periodic save never fires in 25 s
  // and storage stays empty.
  vm().startSpeedTimersIfNeeded();
  EXPECT_EQ(linesEqual("🚀 Active downloads found - Starting speed timers"), 1);
  advance(25000);
  EXPECT_TRUE(vm().speedUpdateTimer);  // it keeps ticking to refresh the views
  EXPECT_TRUE(vm().torrentSpeedUpdateTimer);
  EXPECT_EQ(linesStarting("💾 Periodic save"), 0);
  EXPECT_TRUE(model::StorageManager::shared().loadDownloads().empty());
}

TEST_F(ViewModelTimersTest, ViewRefreshIsDeferredWithSixOrMoreRunning) {
  model::DownloadList list;
  for (int i = 0; i < 5; ++i) list.push_back(record(QStringLiteral("f%1.bin").arg(i), Status::downloading));
  vm().downloads.set(list);
  // Counts only the view refreshes that come after the downloads were set.
  SignalCount refreshes(&vm(), &DownloadManagerViewModel::changed);

  // With five running records the refresh is posted to the next turn of the queue: none before
  // runPending, one after.
  vm().updateNormalDownloadSpeeds();
  EXPECT_EQ(refreshes.count, 0);
  clock_->runPending();
  EXPECT_EQ(refreshes.count, 1);

  list.push_back(record("linux.torrent", Status::downloading, FileType::torrent));  // every kind counts
  vm().downloads.set(list);
  refreshes.count = 0;
  // With six running records, the torrent included, the refresh waits a further 500 ms after the
  // posted turn: none at 499 ms, one at 500 ms.
  vm().updateNormalDownloadSpeeds();
  clock_->runPending();
  advance(499);
  EXPECT_EQ(refreshes.count, 0);
  advance(1);
  EXPECT_EQ(refreshes.count, 1);
}

TEST_F(ViewModelTimersTest, LivePassWritesOnlyUnsettledRecords) {
  auto fresh = record("fresh.bin", Status::downloading);
  fresh->setDownloadSpeed("Starting...");
  auto settled = record("settled.bin", Status::downloading);
  settled->setInstantSpeed(500);
  settled->setDownloadSpeed("500.00 B/s");
  auto paused = record("paused.bin", Status::paused);
  paused->setDownloadSpeed("Starting...");
  auto torrent = record("linux.torrent", Status::downloading, FileType::torrent);
  vm().downloads.set({fresh, settled, paused, torrent});

  QStringList freshTexts;
  QObject::connect(fresh.get(), &DownloadItem::downloadSpeedChanged, &vm(),
                   [&] { freshTexts << fresh->downloadSpeed(); });
  SignalCount settledChanges(settled.get(), &DownloadItem::changed);
  SignalCount pausedChanges(paused.get(), &DownloadItem::changed);
  SignalCount torrentChanges(torrent.get(), &DownloadItem::changed);
  SignalCount viewChanges(&vm(), &DownloadManagerViewModel::changed);

  // The torrent pass is running: the live pass stays out.
  vm().isUpdatingTorrents = true;
  vm().updateItemSpeed();
  EXPECT_TRUE(freshTexts.isEmpty());
  vm().isUpdatingTorrents = false;

  // The tick leaves the pass to a later turn of the main queue.
  vm().speedTimerTick();
  EXPECT_TRUE(freshTexts.isEmpty());
  clock_->runPending();

  // Without a working process the figures stay; a placeholder text is written again, after
  // "Downloading...".
  EXPECT_EQ(freshTexts, (QStringList{"Downloading...", "Starting..."}));
  // fresh keeps an instant speed of 0. settled already has figures, paused is not running and the
  // torrent belongs to the other pass, so none of them is written.
  EXPECT_EQ(fresh->instantSpeed(), 0);
  EXPECT_EQ(settledChanges.count, 0);
  EXPECT_EQ(pausedChanges.count, 0);
  EXPECT_EQ(torrentChanges.count, 0);
  EXPECT_GE(viewChanges.count, 1);
  // The ordinary pass clears its busy flag when it ends, so a later torrent pass is not shut out.
  EXPECT_FALSE(vm().isUpdatingNormalFiles);
}

TEST_F(ViewModelTimersTest, LiveFiguresComeFromTheWorkingFile) {
  auto item = record("live.bin", Status::downloading, FileType::other, 10000);
  QProcess process;  // stands for the download's running process; never started
  item->processTask = &process;
  item->setDownloadedSize(1000);
  // With the last update 2 s ago and 1000 bytes recorded, the speed is measured against these two
  // values.
  item->setLastUpdateTime(clock_->now().addMSecs(-2000));
  vm().downloads.set({item});

  // The working file lives in the record's temp folder under a hidden name ending in .tmp; its
  // size, not downloadedSize, counts as the bytes so far.
  const QString temp = vm().tempDirectoryPath(*item);
  QFile working(temp + "/.live.bin.tmp");
  ASSERT_TRUE(working.open(QIODevice::WriteOnly));
  working.write(QByteArray(3000, 'x'));
  working.close();

  // 2000 new bytes in 2 s: 1000 B/s, 7000 bytes to go.
  vm().updateItemSpeed();
  EXPECT_DOUBLE_EQ(item->instantSpeed(), 1000);
  EXPECT_EQ(item->downloadSpeed(), "1000.00 B/s");
  EXPECT_EQ(item->remainingTime(), "00:07");
  EXPECT_DOUBLE_EQ(item->maxSpeed(), 1000);
  EXPECT_EQ(item->lastUpdateTime(), clock_->now());
  EXPECT_EQ(item->downloadedSize(), 1000);  // never written here

  // No new bytes while the stored speed is 0: a stall shows 0.
  item->setDownloadedSize(3000);
  item->setInstantSpeed(0);
  advance(1000);
  // The stored size now equals the 3000-byte working file, so no bytes are new. With a stored
  // speed of 0 the result is a stall showing 0, and the remaining text stays 00:07.
  auto stats = vm().liveDownloadStats(item);
  EXPECT_EQ(stats.speed, 0);
  EXPECT_EQ(stats.speedText, "0.00 KB/s");
  EXPECT_EQ(stats.remainingText, "00:07");

  // Without the process, or without a working file, the stored figures come back.
  item->setInstantSpeed(1234);
  item->setDownloadedSize(1000);
  item->processTask = nullptr;
  // Stored figures come back: speed 1234 and the text written by the first pass, 1000.00 B/s.
  stats = vm().liveDownloadStats(item);
  EXPECT_EQ(stats.speed, 1234);
  EXPECT_EQ(stats.speedText, "1000.00 B/s");
  item->processTask = &process;
  // With the process back but the working file removed, the stored figures also come back.
  ASSERT_TRUE(QFile::remove(temp + "/.live.bin.tmp"));
  stats = vm().liveDownloadStats(item);
  EXPECT_EQ(stats.speed, 1234);
  EXPECT_EQ(stats.remainingText, "00:07");
}

TEST_F(ViewModelTimersTest, ADownloadHeldByTheEngineIsNeverWritten) {
  // The server sends a 10 MiB body at a limited rate, so the engine still holds the download while
  // the pass runs.
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  const QString save = QString::fromStdString(home_.downloads());
  ASSERT_TRUE(QDir().mkpath(save));
  auto held = record("held.bin", Status::waiting);
  auto& engine = manager::DravoDownloadEngine::shared();
  engine.startDownload(QString::fromStdString(server.Url("/held.bin?size=10485760&rate=4096")), "held.bin", save, held);
  ASSERT_TRUE(vm().isHeldByEngine(*held));

  // A QProcess that is never started gives held a process, so only being held by the engine keeps
  // it from being written.
  QProcess process;
  held->processTask = &process;
  held->setDownloadSpeed("Starting...");
  held->setInstantSpeed(0);
  auto other = record("other.bin", Status::downloading);
  vm().downloads.set({held, other});
  SignalCount heldChanges(held.get(), &DownloadItem::changed);
  SignalCount otherChanges(other.get(), &DownloadItem::changed);

  // held is skipped even with a process and a placeholder text, while other is updated.
  vm().updateItemSpeed();
  EXPECT_EQ(heldChanges.count, 0);
  EXPECT_EQ(held->downloadSpeed(), "Starting...");
  EXPECT_GT(otherChanges.count, 0);

  // Cancelling releases the record, so the engine's download ends with the test.
  engine.cancelDownload(held->id());
  EXPECT_FALSE(vm().isHeldByEngine(*held));
}

TEST_F(ViewModelTimersTest, TorrentSpeedsComeFromTheTracker) {
  auto torrent = record("linux.iso", Status::downloading, FileType::torrent, 1048576);
  auto empty = record("unknown.iso", Status::downloading, FileType::torrent, 0);
  vm().downloads.set({torrent, empty});
  SignalCount torrentChanges(torrent.get(), &DownloadItem::changed);
  SignalCount viewChanges(&vm(), &DownloadManagerViewModel::changed);

  // The first pass creates the trackers; no speed is known yet, so nothing is written.
  vm().updateTorrentSpeeds();
  ASSERT_EQ(RealTimeSpeedTracker::shared().trackers.count(torrent->id()), 1u);
  EXPECT_EQ(torrentChanges.count, 0);
  EXPECT_EQ(viewChanges.count, 0);

  // The pass of ordinary downloads is running: the torrent pass stays out.
  advance(2000);
  torrent->setDownloadedSize(204800);
  empty->setDownloadedSize(4096);
  torrentChanges.count = 0;
  vm().isUpdatingNormalFiles = true;
  vm().updateTorrentSpeeds();
  EXPECT_EQ(torrentChanges.count, 0);
  EXPECT_EQ(RealTimeSpeedTracker::shared().trackers[torrent->id()]->sampleCount(), 0);
  vm().isUpdatingNormalFiles = false;

  // 204800 bytes over 2 s give 102400 B/s, shown in whole KB as 100 KB. The empty record has size
  // 0, so its remainder 0 - 4096 is negative and shows as 00:00.
  vm().updateTorrentSpeeds();
  EXPECT_DOUBLE_EQ(torrent->instantSpeed(), 102400);
  EXPECT_EQ(torrent->downloadSpeed(), "100 KB");
  EXPECT_EQ(torrent->remainingTime(), "00:08");  // 843776 bytes at 102400 B/s
  EXPECT_DOUBLE_EQ(torrent->maxSpeed(), 102400);
  EXPECT_EQ(empty->remainingTime(), "00:00");  // no size known: the remainder is negative
  EXPECT_EQ(viewChanges.count, 1);
  EXPECT_FALSE(vm().isUpdatingTorrents);

  // Between samples the tracker repeats its figure, and an unchanged record is not written.
  advance(500);
  torrent->setDownloadedSize(300000);
  torrentChanges.count = 0;
  // 300000 bytes after 500 ms: the tracker still repeats 102400, so no figure changes, the record
  // emits nothing and the view is not refreshed again.
  vm().updateTorrentSpeeds();
  EXPECT_EQ(torrentChanges.count, 0);
  EXPECT_EQ(viewChanges.count, 1);
}

TEST_F(ViewModelTimersTest, AResumingTorrentShowsResumingUntilARealSpeed) {
  auto torrent = record("linux.iso", Status::downloading, FileType::torrent, 100000);
  torrent->setIsResuming(true);
  torrent->setDownloadedSize(5000);
  // A tracker with two samples 2 s apart, marked as resuming, is in place before the record joins
  // the list.
  auto tracker = std::make_shared<RealTimeSpeedTracker::AdaptiveSpeedTracker>();
  RealTimeSpeedTracker::shared().trackers[torrent->id()] = tracker;
  tracker->update(1000);
  advance(2000);
  tracker->update(5000);
  RealTimeSpeedTracker::shared().markResuming(torrent->id());
  vm().downloads.set({torrent});

  // While resuming, the text stays Resuming... and the instant speed stays 0.
  vm().updateTorrentSpeeds();
  EXPECT_EQ(torrent->downloadSpeed(), "Resuming...");
  EXPECT_EQ(torrent->instantSpeed(), 0);

  advance(1000);
  torrent->setDownloadedSize(6000);  // first new bytes: the tracker says "Connecting..."
  vm().updateTorrentSpeeds();
  // The tracker's Connecting... is not shown: the record keeps Resuming... and its flag.
  EXPECT_EQ(torrent->downloadSpeed(), "Resuming...");
  EXPECT_TRUE(torrent->isResuming());

  advance(2000);
  torrent->setDownloadedSize(10000);  // 2000 B/s
  // 4000 new bytes over 2 s give 2000 B/s. The flag is cleared and the speed is shown, but the
  // remaining time and top speed are not updated yet.
  vm().updateTorrentSpeeds();
  EXPECT_FALSE(torrent->isResuming());
  EXPECT_EQ(torrent->downloadSpeed(), "2 KB");
  EXPECT_DOUBLE_EQ(torrent->instantSpeed(), 2000);
  EXPECT_EQ(torrent->remainingTime(), "--:--");
  EXPECT_EQ(torrent->maxSpeed(), 0);
  EXPECT_EQ(linesEqual("📊 Real speed detected for torrent, removing resuming flag"), 1);

  // Remaining time and top speed follow at the first later change of the figures.
  advance(1000);
  // With no new bytes the figures stay as they are, so this pass does not fill in the remaining
  // time.
  vm().updateTorrentSpeeds();
  EXPECT_EQ(torrent->remainingTime(), "--:--");
  advance(1000);
  torrent->setDownloadedSize(18000);  // 4000 B/s: 2000 × 0.55 + 4000 × 0.45 = 2900
  vm().updateTorrentSpeeds();
  EXPECT_NEAR(torrent->instantSpeed(), 2900, 1e-9);
  EXPECT_EQ(torrent->downloadSpeed(), "3 KB");
  // (100000 - 18000) / 2900 ≈ 28.3 s shows as 00:28, and 2900 also becomes the top speed; 2.83 KB
  // shows as 3 KB.
  EXPECT_EQ(torrent->remainingTime(), "00:28");
  EXPECT_NEAR(torrent->maxSpeed(), 2900, 1e-9);
}
