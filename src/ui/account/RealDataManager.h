#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include "model/DownloadItem.h"
#include "model/DownloadStatistics.h"

namespace model {
class StatisticsManager;
class StorageManager;
}  // namespace model

namespace ui {

enum class ActivityStatus { completed, inProgress, failed };

// One row of the recent activity: a saved download that has ended.
struct RecentActivityItem {
  QUuid id;
  QString title;     // the file name (outside text: shown as plain text)
  QString subtitle;  // its size
  QString time;      // when it ended, relative to the load
  ActivityStatus status = ActivityStatus::failed;
  qint64 fileSize = 0;
  qint64 downloadSpeed = 0;  // the stored speed text when it is a plain integer, else 0
};

// Figures over the saved downloads that completed.
struct PerformanceMetrics {
  double highestSpeed = 0;  // bytes per second
  QDateTime highestSpeedDate;
  qint64 largestFile = 0;
  QDateTime largestFileDate;
  double longestSession = 0;  // seconds
  QDateTime longestSessionDate;
  double averageSpeed = 0;
  int totalSessions = 0;
  double successRate = 0;  // percent of all saved downloads
};

// The statistics behind the About view's Overview and Statistics tabs, on this computer only:
// the local statistics record, the recent activity and the performance figures of the saved list.
// Counts of an account server are not part of it. Lives on the main thread.
class RealDataManager : public QObject {
  Q_OBJECT
 public:
  // The program's one instance, on the program's statistics and storage; made on first use.
  static RealDataManager& shared();

  RealDataManager(model::StatisticsManager& statisticsManager, const model::StorageManager& storageManager,
                  QObject* parent = nullptr);

  const model::DownloadStatistics& statistics() const { return statistics_; }
  const QList<RecentActivityItem>& recentActivity() const { return recentActivity_; }
  const PerformanceMetrics& performanceMetrics() const { return performanceMetrics_; }

  // Reads the statistics and the saved list again; `changed` follows.
  void refreshAll();

  // The rows of the ten downloads that ended last (latest first, ties in saved order).
  static QList<RecentActivityItem> recentActivity(const model::DownloadList& saved, const QDateTime& now);
  // The figures over the completed downloads of `saved`; dates default to `now`.
  static PerformanceMetrics performanceMetrics(const model::DownloadList& saved, const QDateTime& now);
  // A byte count as a file size in decimal units from kilobytes up to terabytes ("Zero KB",
  // "512 KB", "1.5 MB", "2.25 GB"), or up to gigabytes when `upToGigabytes`.
  static QString fileSizeText(qint64 bytes, bool upToGigabytes = false);
  // How long ago (or in how long) `then` lies from `now`, abbreviated: "5 min. ago", "in 2 hr.".
  static QString relativeTimeText(const QDateTime& then, const QDateTime& now);

 signals:
  void changed();

 private:
  model::StatisticsManager& statisticsManager_;
  const model::StorageManager& storageManager_;
  model::DownloadStatistics statistics_;
  QList<RecentActivityItem> recentActivity_;
  PerformanceMetrics performanceMetrics_;
};

}  // namespace ui
