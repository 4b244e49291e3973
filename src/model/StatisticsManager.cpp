/*
 * Keeps the running download statistics, loading them from the defaults store at construction.
 * recordDownload copies them, lets the static applyRecording update the copy for the clock's now
 * and the calendar, then installs the copy through setStatistics, which emits statisticsChanged.
 * It then saves and posts kStatisticsUpdated with the new value. startNewPeriods zeroes the day,
 * week and month counters once the last download lies in an earlier period, both at load and
 * before each recording. A null store means the standard defaults.
 */
#include "model/StatisticsManager.h"

#include "model/DownloadItem.h"
#include "model/NotificationNames.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>
#include <QVariantMap>

#include <cmath>

namespace model {

StatisticsManager& StatisticsManager::shared() {
  static StatisticsManager* instance = [] {
    auto* manager = new StatisticsManager;  // lives for the whole process
    // If the first call comes from another thread, the manager moves to the application's thread
    // so its queued signals and slots run there.
    if (auto* app = QCoreApplication::instance(); app && manager->thread() != app->thread()) {
      manager->moveToThread(app->thread());
    }
    return manager;
  }();
  return *instance;
}

StatisticsManager::StatisticsManager(platform::Defaults* store, QObject* parent)
    : QObject(parent), store_(store), calendar_(StatisticsCalendar::current()) {
  // Runs after every member is initialised, so load() can use calendar_.
  load();
}

platform::Defaults& StatisticsManager::store() const { return store_ ? *store_ : platform::Defaults::standard(); }

void StatisticsManager::setStatistics(const DownloadStatistics& statistics) {
  statistics_ = statistics;
  emit statisticsChanged();
}

void StatisticsManager::load() {
  platform::Defaults& defaults = store();
  // Nothing is stored on a first launch: the defaults stay, with no log.
  if (!defaults.contains(storageKey)) return;
  QString reason;
  std::optional<DownloadStatistics> decoded;
  // data() gives no value when the key holds something other than data.
  if (auto bytes = defaults.data(storageKey)) {
    decoded = DownloadStatistics::fromJsonData(*bytes, &reason);
  } else {
    reason = QStringLiteral("not stored as data");
  }
  if (!decoded) {
    platform::dlog(QStringLiteral("⚠️ Stored statistics do not decode, keeping the defaults: ") + reason);
    defaults.keepCorruptValue(storageKey);
    return;
  }
  // Example: if the stored last download was yesterday, today's counters load as zero.
  startNewPeriods(*decoded, platform::Clock::current().now(), calendar_);
  setStatistics(*decoded);
  platform::dlog(QStringLiteral("📊 Statistics loaded: ") + QString::number(statistics_.totalDownloads) +
                 QStringLiteral(" total downloads"));
}

void StatisticsManager::save() {
  platform::Defaults& defaults = store();
  // Written with the store's next write (within half a second, and at once at quit): the file also
  // holds the download list, which is not rewritten for every finished download.
  defaults.setData(storageKey, statistics_.toJsonData());
  platform::dlog(QStringLiteral("💾 Statistics saved: ") + QString::number(statistics_.totalDownloads) +
                 QStringLiteral(" total downloads"));
}

void StatisticsManager::recordDownload(const DownloadItem& item) {
  // The copy lets statisticsChanged fire once, with complete values.
  DownloadStatistics updated = statistics_;
  applyRecording(updated, item, platform::Clock::current().now(), calendar_);
  setStatistics(updated);
  save();
  platform::NotificationCenter::defaultCenter().post(
      QString::fromLatin1(kStatisticsUpdated),
      QVariantMap{{QStringLiteral("statistics"), QVariant::fromValue(statistics_)}});
}

QString StatisticsManager::formatSpeed(double speed) {
  // The negated test also catches zero, negatives and NaN.
  if (!(speed > 0)) return QStringLiteral("0 KB/s");
  // Thresholds are powers of 1024. Example: 1536 gives "1.5000 KB/s".
  if (speed < 1024.0) return QString::asprintf("%.3f B/s", speed);
  if (speed < 1048576.0) return QString::asprintf("%.4f KB/s", speed / 1024.0);
  if (speed < 1073741824.0) return QString::asprintf("%.4f MB/s", speed / 1048576.0);
  return QString::asprintf("%.4f GB/s", speed / 1073741824.0);
}

std::optional<double> StatisticsManager::kilobytesPerSecondFromText(const QString& speedText) {
  // Matches only a whole plain decimal, with optional sign and exponent, so "inf", "nan" and
  // spaced text fail.
  static const QRegularExpression plainNumber(QStringLiteral(R"(\A[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\z)"));
  QString rest = speedText;
  // "12.5 KB/s" becomes 12.5. "1.2 MB/s" keeps its unit and fails the match.
  rest.remove(QStringLiteral(" KB/s"));
  if (!plainNumber.match(rest).hasMatch()) return std::nullopt;
  bool ok = false;
  const double v = rest.toDouble(&ok);  // QString::toDouble always reads the C locale
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

void StatisticsManager::startNewPeriods(DownloadStatistics& s, const QDateTime& now, const StatisticsCalendar& cal) {
  const QDateTime& last = s.lastDownloadDate;
  if (!last.isValid()) return;
  // Only a strictly earlier period resets. A last date after now resets nothing.
  if (cal.dayOf(last) < cal.dayOf(now)) {
    s.downloadsToday = 0;
    s.todayDataDownloaded = 0;
    s.dailyDownloadCount = 0;
    s.dailyDataUsage = 0;
  }
  if (cal.weekStartOf(last) < cal.weekStartOf(now)) {
    s.downloadsThisWeek = 0;
    s.weekDataDownloaded = 0;
  }
  if (cal.monthStartOf(last) < cal.monthStartOf(now)) {
    s.downloadsThisMonth = 0;
    s.monthDataDownloaded = 0;
  }
}

void StatisticsManager::applyRecording(DownloadStatistics& s, const DownloadItem& item, const QDateTime& now,
                                       const StatisticsCalendar& cal) {
  // The reset comes first, so this download counts in fresh periods.
  startNewPeriods(s, now, cal);
  // Read before the increment, so it is true only while no download has been counted.
  const bool firstRecording = s.totalDownloads == 0;
  const QDateTime endDate = item.endTime() ? *item.endTime() : now;
  const qint64 size = item.fileSize();

  s.totalDownloads += 1;
  // n includes this download. Running means take (old × (n − 1) + x) / n. Example: an average of
  // 100 over 3, plus 200, gives (300 + 200) / 4 = 125.
  const double n = static_cast<double>(s.totalDownloads);
  s.successfulDownloads += 1;

  // A download that ended in an earlier period adds to the totals but not to that period's
  // counters.
  const bool today = cal.sameDay(endDate, now);
  if (today) {
    s.downloadsToday += 1;
    s.todayDataDownloaded += size;
  }
  if (cal.sameWeek(endDate, now)) {
    s.downloadsThisWeek += 1;
    s.weekDataDownloaded += size;
  }
  if (cal.sameMonth(endDate, now)) {
    s.downloadsThisMonth += 1;
    s.monthDataDownloaded += size;
  }
  s.totalDataDownloaded += size;

  if (item.startTime() && item.endTime()) {
    const double duration = static_cast<double>(item.startTime()->msecsTo(*item.endTime())) / 1000.0;
    // A zero or negative duration leaves speed and session figures as they were.
    if (duration > 0) {
      const double speed = static_cast<double>(size) / duration;
      s.averageSpeed = (s.averageSpeed * (n - 1) + speed) / n;
      if (speed > s.maxSpeed) {
        s.maxSpeed = speed;
        s.maxSpeedDate = *item.endTime();
      }
      s.totalSessionTime += duration;
      if (duration > s.longestSessionDuration) {
        s.longestSessionDuration = duration;
        s.longestSessionDate = *item.endTime();
      }
      // An average of zero is taken as "no earlier sample".
      s.averageDownloadTime = s.averageDownloadTime == 0 ? duration : (duration + s.averageDownloadTime * (n - 1)) / n;
    }
  } else if (item.instantSpeed() > 0) {
    const double speed = item.instantSpeed();
    if (speed > s.maxSpeed) {
      s.maxSpeed = speed;
      s.maxSpeedDate = endDate;
    }
    s.averageSpeed = s.averageSpeed == 0 ? speed : (s.averageSpeed * (n - 1) + speed) / n;
  }

  // Only a strictly larger file replaces the record, so a tie keeps the earlier one.
  if (s.largestFileSize < size) {
    s.largestFileSize = size;
    s.largestFileDate = endDate;
    s.largestFileName = item.fileName();
  }

  switch (item.fileType()) {
    case DownloadItem::FileType::video: s.videoDownloads += 1; break;
    case DownloadItem::FileType::audio: s.audioDownloads += 1; break;
    case DownloadItem::FileType::document: s.documentDownloads += 1; break;
    case DownloadItem::FileType::torrent: s.torrentDownloads += 1; break;
    default: s.otherDownloads += 1; break;
  }

  s.totalBandwidthUsed += size;

  // Only speed text in the plain "N KB/s" form counts toward bandwidth.
  if (auto v = kilobytesPerSecondFromText(item.downloadSpeed())) {
    if (*v > s.peakBandwidthUsage) s.peakBandwidthUsage = *v;
    s.averageBandwidthUsage = (*v + (n - 1) * s.averageBandwidthUsage) / n;
  }

  // failedDownloads is not changed here. The denominator is at least 1 after the increment.
  // Example: 9 successful and 1 failed gives 90.
  s.successRate = static_cast<double>(s.successfulDownloads) /
                  static_cast<double>(s.successfulDownloads + s.failedDownloads) * 100.0;

  if (firstRecording) s.firstDownloadDate = endDate;
  s.lastDownloadDate = endDate;

  // These mirror today's counters and are reset along with them in startNewPeriods.
  if (today) {
    s.dailyDownloadCount += 1;
    s.dailyDataUsage += size;
  }
}

}  // namespace model
