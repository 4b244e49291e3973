// The speed and progress timers: the 1 s speed timer (live figures of ordinary downloads that the
// engine driver does not hold, view refresh, periodic save) and the 1 s torrent timer (smoothed
// torrent speeds), with the operations that start, stop and re-check them.
#include "manager/DownloadManagerViewModel.h"

#include "manager/ViewModelSupport.h"

#include "manager/DravoDownloadEngine.h"
#include "manager/RealTimeSpeedTracker.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace manager {

using model::DownloadItem;
using model::DownloadItemPtr;
using Status = model::DownloadItem::Status;
using FileType = model::DownloadItem::FileType;

namespace {

// Both repeating timers tick every second.
constexpr int64_t kSpeedTimerIntervalMs = 1000;
// The torrent timer starts half a second after the speed timer, so the two ticks do not fall on
// the same moment.
constexpr double kTorrentTimerStartDelay = 0.5;
// A periodic save happens at most once every 10 s, and only while ordinary downloads run.
constexpr int64_t kPeriodicSaveIntervalMs = 10000;
// From 6 running downloads upward, the view refresh in updateNormalDownloadSpeeds is delayed by
// half a second.
constexpr size_t kDeferredRefreshThreshold = 6;
constexpr double kDeferredRefreshDelay = 0.5;
// At most the last 10 measured speeds are kept for each record.
constexpr size_t kLiveHistorySize = 10;
// The oldest to newest weights for the last five samples. The newest sample counts three times as
// much as the oldest.
constexpr double kLiveWeights[] = {0.1, 0.15, 0.2, 0.25, 0.3};
// Doubles below this convert to a signed 64-bit integer without overflow (it is 2^63).
constexpr double kInt64Limit = 9223372036854775808.0;

// Program-wide: the time of the last periodic save, set to the current time when first read.
std::optional<QDateTime> g_lastPeriodicSaveTime;

QDateTime now() { return platform::Clock::current().now(); }

// The first read starts the 10 s clock instead of saving at once. After resetLastPeriodicSaveTime,
// the next read starts it again.
QDateTime lastPeriodicSaveTime() {
  if (!g_lastPeriodicSaveTime) g_lastPeriodicSaveTime = now();
  return *g_lastPeriodicSaveTime;
}

bool isRunning(const DownloadItem& item) { return item.status() == Status::downloading; }
// A torrent counts as running only while its status is downloading. Every other file type is
// ordinary.
bool isRunningTorrent(const DownloadItem& item) { return isRunning(item) && item.fileType() == FileType::torrent; }
bool isRunningOrdinary(const DownloadItem& item) { return isRunning(item) && item.fileType() != FileType::torrent; }

template <typename Pred>
model::DownloadList select(const model::DownloadList& list, Pred pred) {
  model::DownloadList out;
  for (const auto& item : list) {
    if (item && pred(*item)) out.push_back(item);
  }
  return out;
}

template <typename Pred>
size_t countOf(const model::DownloadList& list, Pred pred) {
  // Null entries are never counted, so a count can be lower than the list size.
  return static_cast<size_t>(std::count_if(list.begin(), list.end(), [&](const auto& item) { return item && pred(*item); }));
}

bool containsAny(const QString& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* word) { return text.contains(QLatin1String(word)); });
}

// The words that show a download has no measured speed yet.
bool containsPlaceholder(const QString& text) {
  // "0.000 KB" is the text set by markDownloadStarting and beginStart. It is treated as "no speed
  // yet", the same as the start words.
  return containsAny(text, {"Connecting", "Waiting", "Starting", "Resuming", "0.000 KB"});
}

// These words mark a start that has not shown a speed yet. A real speed replaces them with
// "Downloading..." first.
bool containsStartWord(const QString& text) { return containsAny(text, {"Starting", "Resuming", "Connecting"}); }


// Stops the timer in `field` and empties the field at once; the timer object itself is released on
// a later turn of the main queue, because a stop may come from inside the timer's own tick.
void retire(std::unique_ptr<platform::Timer>& field) {
  if (!field) return;
  field->stop();
  std::shared_ptr<platform::Timer> retired(std::move(field));
  // The empty task keeps the only owner of the timer. The timer is freed when that task is
  // released after its turn, not during the tick that stopped it.
  platform::Dispatch::async(nullptr, [retired] {});
}

// The timer holds only a guarded pointer to the view model, so a tick that arrives after the view
// model is gone does nothing.
std::unique_ptr<platform::Timer> repeatingTimer(DownloadManagerViewModel* owner, void (DownloadManagerViewModel::*tick)()) {
  auto timer = std::make_unique<platform::Timer>(platform::Clock::current());
  QPointer<DownloadManagerViewModel> weak(owner);
  timer->onTimeout = [weak, tick] {
    if (weak) (weak.data()->*tick)();
  };
  timer->start(kSpeedTimerIntervalMs);
  return timer;
}

QString clockText(qint64 s) {
  const auto ll = [](qint64 v) { return static_cast<long long>(v); };
  // Under an hour this gives minutes and seconds, for example 125 s gives "02:05". From an hour it
  // adds hours, for example 3725 s gives "01:02:05".
  if (s < 3600) return QString::asprintf("%02lld:%02lld", ll(s / 60), ll(s % 60));
  return QString::asprintf("%02lld:%02lld:%02lld", ll(s / 3600), ll((s % 3600) / 60), ll(s % 60));
}

}  // namespace

// Clearing the time means the next periodic save comes 10 s after the next read, not 10 s after
// the last save.
void DownloadManagerViewModel::resetLastPeriodicSaveTime() { g_lastPeriodicSaveTime.reset(); }

// ---------------------------------------------------------------- starting and stopping

void DownloadManagerViewModel::startSpeedTimersIfNeeded() {
  // Both timers are retired first, so calling this always restarts them instead of adding a second
  // timer.
  retire(speedUpdateTimer);
  retire(torrentSpeedUpdateTimer);

  if (countOf(downloads(), isRunning) == 0) {
    platform::dlog(QStringLiteral("💤 No active downloads - Speed timers stopped (0% CPU)"));
    return;
  }
  platform::dlog(QStringLiteral("🚀 Active downloads found - Starting speed timers"));
  speedUpdateTimer = repeatingTimer(this, &DownloadManagerViewModel::speedTimerTick);
  // The torrent timer is started on a later turn and re-checks for running torrents at that point,
  // so it only starts if a torrent is still running.
  platform::Dispatch::asyncAfter(kTorrentTimerStartDelay, this, [this] { startTorrentSpeedTimerIfNeeded(); });
}

// With no running torrent, any torrent timer that is already set stays as it is. It stops itself
// on its next tick.
void DownloadManagerViewModel::startTorrentSpeedTimerIfNeeded() {
  if (countOf(downloads(), isRunningTorrent) == 0) {
    platform::dlog(QStringLiteral("💤 No active torrents - Torrent speed timer stopped (0% CPU)"));
    return;
  }
  platform::dlog(QStringLiteral("🚀 Active torrents found - Starting torrent speed timer"));
  retire(torrentSpeedUpdateTimer);
  torrentSpeedUpdateTimer = repeatingTimer(this, &DownloadManagerViewModel::torrentSpeedTimerTick);
}

void DownloadManagerViewModel::stopAllSpeedTimers() {
  const bool hadSpeed = speedUpdateTimer != nullptr;
  const bool hadTorrent = torrentSpeedUpdateTimer != nullptr;
  retire(speedUpdateTimer);
  retire(torrentSpeedUpdateTimer);
  // Nothing is logged when neither timer was set.
  if (!hadSpeed && !hadTorrent) return;
  platform::dlog(QStringLiteral("💤 [STOP_TIMERS] Stopped timers - Speed: ") + boolText(hadSpeed) +
                 QStringLiteral(", Torrent: ") + boolText(hadTorrent));
  platform::dlog(QStringLiteral("💤 [STOP_TIMERS] All speed timers stopped - 0% CPU usage"));
}

void DownloadManagerViewModel::checkTimers() {
  const bool speedSet = speedUpdateTimer != nullptr;
  const bool torrentSet = torrentSpeedUpdateTimer != nullptr;

  const size_t running = countOf(downloads(), isRunning);
  if (running == 0) {
    if (speedSet || torrentSet) {
      platform::dlog(QStringLiteral("🛑 [TIMER_CHECK] No active downloads - stopping all timers"));
      stopAllSpeedTimers();
    }
    return;
  }

  const bool hasOrdinary = countOf(downloads(), isRunningOrdinary) > 0;
  const bool hasTorrent = countOf(downloads(), isRunningTorrent) > 0;
  // With both timers set there is nothing to start. Past this point, at least one timer is missing
  // while downloads run.
  if (speedSet && torrentSet) return;
  platform::dlog(QStringLiteral("🚀 [TIMER_CHECK] Active downloads: ") + QString::number(running) +
                 QStringLiteral(" - Normal: ") + boolText(hasOrdinary) + QStringLiteral(", Torrent: ") +
                 boolText(hasTorrent));
  // startSpeedTimersIfNeeded also retires a torrent timer that is set, and makes it again half a
  // second later if torrents still run.
  if (!speedSet && hasOrdinary) {
    platform::dlog(QStringLiteral("🚀 [TIMER_CHECK] Starting speed timer for normal downloads"));
    startSpeedTimersIfNeeded();
  }
  if (!torrentSet && hasTorrent) {
    platform::dlog(QStringLiteral("🚀 [TIMER_CHECK] Starting torrent timer for torrent downloads"));
    startTorrentSpeedTimerIfNeeded();
  }
}

// ---------------------------------------------------------------- ticks

void DownloadManagerViewModel::speedTimerTick() {
  // The tick stops both timers once nothing runs, which keeps the timers idle until checkTimers or
  // a start creates them again.
  if (countOf(downloads(), isRunning) == 0) {
    platform::dlog(QStringLiteral("💤 No active downloads - Stopping speed timers (0% CPU)"));
    retire(speedUpdateTimer);
    retire(torrentSpeedUpdateTimer);
    return;
  }

  // The live pass probes working files; it runs on a later turn of the main queue.
  platform::Dispatch::async(this, [this] { updateItemSpeed(); });
  // The view refresh is queued after the live pass, so it shows that pass's figures.
  updateNormalDownloadSpeeds();

  const QDateTime current = now();
  const QDateTime last = lastPeriodicSaveTime();
  const model::DownloadList ordinary = select(downloads(), isRunningOrdinary);
  // Torrents alone never cause a periodic save. For example, a save due at 12 s with only torrents
  // running waits until an ordinary download runs.
  if (last.msecsTo(current) >= kPeriodicSaveIntervalMs && !ordinary.empty()) {
    platform::dlog(QStringLiteral("💾 Periodic save triggered - Active downloads: ") + QString::number(ordinary.size()));
    for (const auto& item : ordinary) {
      platform::dlog(QStringLiteral("💾   - ") + item->fileName() + QStringLiteral(": ") +
                     percentText(item->progress()) + QStringLiteral("% (") +
                     formatBytes(item->downloadedSize()) + QStringLiteral(")"));
    }
    saveDownloads();
    // The save time moves only after a save, so the save stays due until ordinary downloads run
    // again.
    g_lastPeriodicSaveTime = current;
    platform::dlog(QStringLiteral("💾 Periodic download state save completed"));
  }
}

void DownloadManagerViewModel::torrentSpeedTimerTick() {
  // This tick also queues a view refresh through updateNormalDownloadSpeeds, so ordinary downloads
  // are refreshed twice a second while torrents run.
  if (countOf(downloads(), isRunningTorrent) > 0) {
    updateTorrentSpeeds();
    updateNormalDownloadSpeeds();
    return;
  }
  platform::dlog(QStringLiteral("💤 No active torrents - Stopping torrent speed timer (0% CPU)"));
  retire(torrentSpeedUpdateTimer);
}

void DownloadManagerViewModel::updateNormalDownloadSpeeds() {
  const size_t running = countOf(downloads(), isRunning);
  auto refresh = [this] { objectWillChange(); };
  // With 5 downloads running the refresh is queued at once. With 6 it comes half a second later.
  if (running < kDeferredRefreshThreshold) {
    platform::Dispatch::async(this, refresh);
  } else {
    platform::Dispatch::asyncAfter(kDeferredRefreshDelay, this, refresh);
  }
}

// ---------------------------------------------------------------- live pass of ordinary downloads

void DownloadManagerViewModel::updateItemSpeed() {
  // The two flags keep the live pass and the torrent pass from running while the other one runs.
  if (isUpdatingTorrents) return;
  const model::DownloadList list = select(downloads(), isRunningOrdinary);
  if (list.empty()) return;

  isUpdatingNormalFiles = true;
  bool changedAny = false;
  for (const auto& item : list) {
    // Records held by the engine get their figures from the engine, so this pass leaves them
    // alone.
    if (isHeldByEngine(*item)) continue;
    const LiveStats stats = liveDownloadStats(item);
    // A record is skipped only when its figures are unchanged, its speed is not zero and its text
    // is not a placeholder. A placeholder or zero speed is always written again.
    if (stats.speed == item->instantSpeed() && stats.speedText == item->downloadSpeed() && item->instantSpeed() != 0 &&
        !containsPlaceholder(item->downloadSpeed())) {
      continue;
    }
    applyLiveStats(item, stats.speed, stats.speedText, stats.remainingText);
    changedAny = true;
  }
  if (changedAny) objectWillChange();
  isUpdatingNormalFiles = false;
}

bool DownloadManagerViewModel::isHeldByEngine(const DownloadItem& item) const {
  return DravoDownloadEngine::shared().holds(item.id());
}

void DownloadManagerViewModel::applyLiveStats(const DownloadItemPtr& item, double speed, const QString& speedText,
                                              const QString& remainingText) {
  // A start word is first replaced by "Downloading...", but the speed text set just after it
  // overwrites that.
  if (containsStartWord(item->downloadSpeed())) item->setDownloadSpeed(QStringLiteral("Downloading..."));
  item->setInstantSpeed(speed);
  item->setDownloadSpeed(speedText);
  item->setRemainingTime(remainingText);
  // The highest speed only ever grows, so it keeps the peak over the whole download.
  if (speed > item->maxSpeed()) item->setMaxSpeed(speed);
  item->announceChange();
}

DownloadManagerViewModel::LiveStats DownloadManagerViewModel::liveDownloadStats(const DownloadItemPtr& item) {
  // Figures are only measured for a record with a process task that is downloading and whose
  // partial file is found. In every other case the current figures come back unchanged.
  if (item->processTask && item->status() == Status::downloading) {
    if (const auto found = searchPartialFiles(*item)) {
      const qint64 current = found->bytes;
      const qint64 previous = item->downloadedSize();
      const QDateTime at = now();
      // The last update time only moves when growth is seen, so dt covers all the time since the
      // last growth.
      const double dt = static_cast<double>(item->lastUpdateTime().msecsTo(at)) / 1000.0;
      // With 1,000,000 bytes before, 1,512,000 now and 2 s elapsed, the instant speed is 256,000
      // B/s before smoothing. Gaps of 0.1 s or less are ignored.
      if (dt > 0.1 && previous < current) {
        const double instant = static_cast<double>(current - previous) / dt;
        const double speed = smoothLiveSpeed(*item, instant);
        item->setLastUpdateTime(at);
        return {speed, formatLiveSpeed(speed), formatLiveRemainingTime(item->fileSize() - current, speed)};
      }
      // A file that has not grown, on a record already at zero speed, shows a zero speed text and
      // keeps its remaining time.
      if (dt > 0.1 && current == previous && item->instantSpeed() == 0) {
        return {0, QStringLiteral("0.00 KB/s"), item->remainingTime()};
      }
    }
  }
  return {item->instantSpeed(), item->downloadSpeed(), item->remainingTime()};
}

double DownloadManagerViewModel::smoothLiveSpeed(DownloadItem& item, double instant) {
  std::vector<double>& history = item.speedHistory;
  history.push_back(instant);
  // Older samples are dropped from the front, so the history never holds more than 10 entries.
  if (history.size() > kLiveHistorySize) history.erase(history.begin(), history.end() - kLiveHistorySize);

  // Only the last five samples are weighted. With fewer than five, the weights start at 0.1 on the
  // oldest sample there is.
  const size_t k = std::min<size_t>(std::size(kLiveWeights), history.size());
  const size_t first = history.size() - k;
  double sum = 0;
  double weights = 0;
  for (size_t i = 0; i < k; ++i) {
    sum += history[first + i] * kLiveWeights[i];
    weights += kLiveWeights[i];
  }
  // With the history 100 and 200, this gives (100×0.1 + 200×0.15) / 0.25 = 160.
  return weights > 0 ? sum / weights : instant;
}

QString DownloadManagerViewModel::formatLiveSpeed(double v) {
  // Fixed texts with a point as the separator, whatever the locale.
  if (!(v > 0) || !std::isfinite(v)) return QStringLiteral("0.000 KB/s");
  // Below 1 KiB the text has two decimals in B/s. Above that it has three decimals, for example
  // 1536 gives "1.500 KB/s".
  if (v < 1024) return QString::asprintf("%.2f B/s", v);
  if (v < 1048576) return QString::asprintf("%.3f KB/s", v / 1024);
  if (v < 1073741824) return QString::asprintf("%.3f MB/s", v / 1048576);
  return QString::asprintf("%.3f GB/s", v / 1073741824);
}

QString DownloadManagerViewModel::formatLiveRemainingTime(qint64 remainingBytes, double bytesPerSecond) {
  // A zero or unknown speed, or nothing left to download, gives the "--:--" placeholder.
  if (!(bytesPerSecond > 0) || remainingBytes <= 0) return QStringLiteral("--:--");
  const double seconds = static_cast<double>(remainingBytes) / bytesPerSecond;
  // 1,048,576 bytes left at 4096 B/s gives 256 s, shown as "04:16". Values that are not finite or
  // too large to convert give "--:--".
  if (!std::isfinite(seconds) || !(seconds > 0) || seconds >= kInt64Limit) return QStringLiteral("--:--");
  return clockText(static_cast<qint64>(seconds));
}

// ---------------------------------------------------------------- torrent pass

void DownloadManagerViewModel::updateTorrentSpeeds() {
  if (isUpdatingNormalFiles) return;
  const model::DownloadList list = select(downloads(), isRunningTorrent);
  if (list.empty()) return;

  isUpdatingTorrents = true;
  bool changedAny = false;
  auto& trackers = RealTimeSpeedTracker::shared().trackers;
  for (const auto& item : list) {
    // While the torrent's tool runs, its readout owns the speeds and the remaining time.
    if (ManagerServices::shared().torrents().toolProcessId(item->id()) != 0) continue;
    // Trackers are made on demand in the shared table, one for each record id. They are kept
    // between ticks so the smoothing carries on.
    std::shared_ptr<RealTimeSpeedTracker::AdaptiveSpeedTracker>& slot = trackers[item->id()];
    if (!slot) slot = std::make_shared<RealTimeSpeedTracker::AdaptiveSpeedTracker>();
    // The local copy keeps the tracker alive for this pass even if the table entry is replaced.
    const std::shared_ptr<RealTimeSpeedTracker::AdaptiveSpeedTracker> tracker = slot;

    const qint64 bytes = item->downloadedSize();
    const qint64 total = item->fileSize();
    // s is the speed in bytes per second and t is its display text, both taken from the tracker
    // after it is given the downloaded byte count.
    const auto [s, t] = tracker->update(bytes);

    QString remaining = QStringLiteral("--:--");
    if (tracker->smoothedSpeed() > 0) {
      // The remaining time uses the smoothed speed, not s. The range check also accepts negative
      // results, which happen when more bytes have arrived than the stated total.
      const double seconds = static_cast<double>(total - bytes) / tracker->smoothedSpeed();
      if (std::isfinite(seconds) && seconds > -kInt64Limit && seconds < kInt64Limit) {
        remaining = RealTimeSpeedTracker::formatTime(static_cast<qint64>(seconds));
      }
    }

    // While a torrent is resuming, a start word keeps "Resuming..." on show. The first positive
    // speed clears the flag. The remaining time is left alone on this path.
    if (item->isResuming()) {
      if (containsStartWord(t)) {
        item->setDownloadSpeed(QStringLiteral("Resuming..."));
        item->setInstantSpeed(0);
        item->announceChange();
        changedAny = true;
      } else if (s > 0) {
        item->setIsResuming(false);
        item->setDownloadSpeed(t);
        item->setInstantSpeed(s);
        item->announceChange();
        platform::dlog(QStringLiteral("📊 Real speed detected for torrent, removing resuming flag"));
        changedAny = true;
      }
      continue;
    }

    // This uses the same skip rule as the live pass: unchanged, non-zero figures with no
    // placeholder are not written again.
    if (item->instantSpeed() == s && item->downloadSpeed() == t && item->instantSpeed() != 0 &&
        !containsPlaceholder(item->downloadSpeed())) {
      continue;
    }
    // A zero speed changes nothing, so the record keeps its last figures until a positive speed
    // arrives.
    if (s > 0) {
      if (containsStartWord(item->downloadSpeed())) item->setDownloadSpeed(QStringLiteral("Downloading..."));
      item->setInstantSpeed(s);
      item->setDownloadSpeed(t);
      item->setRemainingTime(remaining);
      if (s > item->maxSpeed()) item->setMaxSpeed(s);
      item->announceChange();
      changedAny = true;
    }
  }
  if (changedAny) objectWillChange();
  isUpdatingTorrents = false;
}

}  // namespace manager
