#pragma once

#include "model/DownloadStatistics.h"
#include "model/StatisticsCalendar.h"

#include <QObject>
#include <QString>

#include <optional>

namespace platform {
class Defaults;
}

namespace model {

class DownloadItem;

// Owns the one live copy of the download statistics: loads it on first use, updates it for each
// completed download, stores it under "downloadStatistics" and posts "statisticsUpdated".
// Lives on the main thread.
class StatisticsManager : public QObject {
  Q_OBJECT
 public:
  // The program's instance, created (and loaded) on first use.
  static StatisticsManager& shared();

  // A manager on `store` (the standard defaults when null, looked up at each access), loaded at once.
  explicit StatisticsManager(platform::Defaults* store = nullptr, QObject* parent = nullptr);

  const QString storageKey = QStringLiteral("downloadStatistics");

  const DownloadStatistics& statistics() const { return statistics_; }
  void setStatistics(const DownloadStatistics& statistics);

  // Replaces the statistics with the stored ones when they decode (the day, week and month
  // counters starting again when their period has passed). A stored value that does not decode
  // leaves the statistics as they are, and is kept beside the defaults file before it is overwritten.
  void load();
  // Stores the statistics and flushes the defaults.
  void save();
  // Counts one completed download, saves, and posts "statisticsUpdated" {"statistics": copy}.
  void recordDownload(const DownloadItem& item);

  // The calendar that decides today, this week and this month (the user's by default).
  void setCalendar(const StatisticsCalendar& calendar) { calendar_ = calendar; }

  // "0 KB/s", "%.3f B/s", "%.4f KB/s", "%.4f MB/s" or "%.4f GB/s" (point as decimal separator).
  static QString formatSpeed(double bytesPerSecond);

  // The recording rules, applied to `stats` for one completed download at `now`.
  static void applyRecording(DownloadStatistics& stats, const DownloadItem& item, const QDateTime& now,
                             const StatisticsCalendar& calendar);
  // The day, week and month counters start again when the last download lies in an earlier
  // day, week or month than `now`.
  static void startNewPeriods(DownloadStatistics& stats, const QDateTime& now, const StatisticsCalendar& calendar);
  // A speed text read as kilobytes per second: every " KB/s" removed, the rest must be a plain
  // decimal number (C locale, no spaces, finite).
  static std::optional<double> kilobytesPerSecondFromText(const QString& speedText);

 signals:
  void statisticsChanged();

 private:
  platform::Defaults& store() const;

  platform::Defaults* store_;
  DownloadStatistics statistics_;
  StatisticsCalendar calendar_;
};

}  // namespace model
