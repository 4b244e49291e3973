/*
 * Turns download history into the figures the account views show. One process-wide instance
 * mirrors StatisticsManager's statistics and derives recent activity and performance metrics from
 * the downloads StorageManager has saved. A statisticsChanged signal updates only the mirrored
 * statistics; refreshAll rebuilds all three. Both paths emit changed. Static helpers turn byte
 * counts and time gaps into display text.
 */
#include "ui/account/RealDataManager.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "model/StatisticsManager.h"
#include "model/StorageManager.h"
#include "platform/ByteCount.h"
#include "platform/Clock.h"

namespace ui {
namespace {

using Status = model::DownloadItem::Status;

// A whole text that is a plain integer ("+"/"-" allowed), within 64 bits; otherwise 0.
qint64 plainInteger(const QString& text) {
  static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
  // Text with spaces, units or a decimal point, such as "12 MB/s" or "1.5", gives 0.
  if (!integer.match(text).hasMatch()) return 0;
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  // Digits beyond the 64-bit range fail the conversion and also give 0.
  return ok ? value : 0;
}

// A whole text that is a decimal number in the C locale; otherwise 0.
double plainDecimal(const QString& text) {
  // Accepts forms such as "3", "3.", ".5" and "2e3"; words such as "inf" or "nan" do not match.
  static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
  if (!decimal.match(text).hasMatch()) return 0;
  const double value = text.toDouble();
  // A non-finite result also becomes 0.
  return std::isfinite(value) ? value : 0;
}

ActivityStatus activityStatus(Status status) {
  switch (status) {
    case Status::completed: return ActivityStatus::completed;
    case Status::downloading: return ActivityStatus::inProgress;
    // Every status other than completed and downloading is shown as failed.
    default: return ActivityStatus::failed;
  }
}


// The pick of `items` with the largest key, the first of equal ones; its end time (or `now`).
template <typename Key>
QDateTime dateOfLargest(const model::DownloadList& items, const QDateTime& now, Key key) {
  // With no items there is nothing to pick, so the date is `now`.
  if (items.empty()) return now;
  const model::DownloadItem* pick = items.front().get();
  double best = key(*pick);
  for (const auto& item : items) {
    const double k = key(*item);
    // Strict comparison keeps the earlier item on ties: keys 5, 7, 7 pick the second item.
    if (k > best) {
      best = k;
      pick = item.get();
    }
  }
  // A picked item with no end time also yields `now`.
  return pick->endTime().value_or(now);
}

// Negative when `to` is earlier than `from`. Milliseconds keep fractions, so 1500 ms gives 1.5.
double seconds(const QDateTime& from, const QDateTime& to) { return from.msecsTo(to) / 1000.0; }

}  // namespace

RealDataManager& RealDataManager::shared() {
  // Built on the first call from the shared statistics and storage managers. Being a
  // function-local static, the construction happens only once.
  static RealDataManager* manager =
      new RealDataManager(model::StatisticsManager::shared(), model::StorageManager::shared());
  return *manager;  // lives for the whole process
}

RealDataManager::RealDataManager(model::StatisticsManager& statisticsManager,
                                 const model::StorageManager& storageManager, QObject* parent)
    : QObject(parent), statisticsManager_(statisticsManager), storageManager_(storageManager) {
  // Live updates touch only statistics_; the activity list and the metrics wait for the next
  // refreshAll.
  connect(&statisticsManager_, &model::StatisticsManager::statisticsChanged, this, [this] {
    statistics_ = statisticsManager_.statistics();
    emit changed();
  });
  refreshAll();
}

void RealDataManager::refreshAll() {
  statistics_ = statisticsManager_.statistics();
  const model::DownloadList saved = storageManager_.loadDownloads();
  // One `now` serves the whole pass, so every relative time and fallback date agree.
  const QDateTime now = platform::Clock::current().now();
  recentActivity_ = recentActivity(saved, now);
  performanceMetrics_ = performanceMetrics(saved, now);
  emit changed();
}

QList<RecentActivityItem> RealDataManager::recentActivity(const model::DownloadList& saved, const QDateTime& now) {
  model::DownloadList ended;
  // Items without an end time are left out.
  std::copy_if(saved.begin(), saved.end(), std::back_inserter(ended),
               [](const auto& item) { return item->endTime().has_value(); });
  // Sorts newest end time first; stable_sort keeps the saved order among equal times.
  std::stable_sort(ended.begin(), ended.end(),
                   [](const auto& a, const auto& b) { return *a->endTime() > *b->endTime(); });
  // Keeps only the ten newest.
  if (ended.size() > 10) ended.resize(10);
  QList<RecentActivityItem> rows;
  for (const auto& item : ended) {
    // The row's speed is the item's speed text read as a plain integer, so any other text gives 0.
    rows.append({item->id(), item->fileName(), fileSizeText(item->fileSize(), true),
                 relativeTimeText(item->endTime().value_or(now), now), activityStatus(item->status()), item->fileSize(),
                 plainInteger(item->downloadSpeed())});
  }
  return rows;
}

PerformanceMetrics RealDataManager::performanceMetrics(const model::DownloadList& saved, const QDateTime& now) {
  model::DownloadList finished;
  std::copy_if(saved.begin(), saved.end(), std::back_inserter(finished),
               [](const auto& item) { return item->status() == Status::completed; });
  std::vector<double> speeds;
  std::vector<double> durations;
  qint64 largest = 0;
  for (const auto& item : finished) {
    // The largest size counts every completed item, including those missing a start or end time.
    largest = std::max(largest, item->fileSize());
    if (!item->startTime() || !item->endTime()) continue;
    const double d = seconds(*item->startTime(), *item->endTime());
    durations.push_back(d);
    // Speed is bytes per second: 100,000,000 bytes over 20 s gives 5,000,000. Items with zero size
    // or zero duration add a duration but no speed.
    if (item->fileSize() > 0 && d > 0) speeds.push_back(static_cast<double>(item->fileSize()) / d);
  }
  PerformanceMetrics metrics;
  if (!speeds.empty()) {
    metrics.highestSpeed = *std::max_element(speeds.begin(), speeds.end());
    double sum = 0;
    for (double s : speeds) sum += s;
    metrics.averageSpeed = sum / static_cast<double>(speeds.size());
  }
  metrics.highestSpeedDate =
      dateOfLargest(finished, now, [](const model::DownloadItem& item) { return plainDecimal(item.downloadSpeed()); });
  metrics.largestFile = finished.empty() ? 0 : largest;
  metrics.largestFileDate = dateOfLargest(
      finished, now, [](const model::DownloadItem& item) { return static_cast<double>(item.fileSize()); });
  if (!durations.empty()) metrics.longestSession = *std::max_element(durations.begin(), durations.end());
  metrics.longestSessionDate = dateOfLargest(finished, now, [&now](const model::DownloadItem& item) {
    if (!item.endTime()) return 0.0;
    return seconds(item.startTime().value_or(now), *item.endTime());
  });
  metrics.totalSessions = static_cast<int>(finished.size());
  // Completed items over all saved items: 3 of 4 gives 75. With nothing saved, the field keeps its
  // default.
  if (!saved.empty())
    metrics.successRate = 100.0 * static_cast<double>(finished.size()) / static_cast<double>(saved.size());
  return metrics;
}

QString RealDataManager::fileSizeText(qint64 bytes, bool upToGigabytes) {
  return platform::byteCountText(bytes, {.countBytes = false, .capAtGigabytes = upToGigabytes});
}

QString RealDataManager::relativeTimeText(const QDateTime& then, const QDateTime& now) {
  const qint64 delta = then.secsTo(now);  // positive: in the past
  const qint64 s = delta < 0 ? -delta : delta;
  if (s < 1) return QStringLiteral("now");
  struct Unit {
    qint64 seconds;
    const char* name;
  };
  // Largest unit first; a year counts as 365 days and a month as 30.
  static const Unit units[] = {{31536000, "yr."}, {2592000, "mo."}, {604800, "wk."}, {86400, "day"},
                               {3600, "hr."},     {60, "min."},     {1, "sec."}};
  for (const Unit& unit : units) {
    // The first unit that fits within the gap wins, and the count is truncated: 90,000 s gives "1
    // day ago" and 200,000 s gives "2 days ago".
    if (s < unit.seconds) continue;
    const qint64 n = s / unit.seconds;
    QString name = QString::fromLatin1(unit.name);
    // Only "day" takes a plural; the other names are abbreviations.
    if (name == QLatin1String("day") && n != 1) name += QLatin1Char('s');
    const QString amount = QString::number(n) + QLatin1Char(' ') + name;
    // A time in the future reads like "in 5 min.".
    return delta < 0 ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
  }
  return QStringLiteral("now");
}

}  // namespace ui
