#pragma once

#include "account/AccountMessages.h"
#include "model/DownloadItem.h"
#include "model/DownloadStatistics.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>

namespace model {
class StatisticsManager;
class StorageManager;
}  // namespace model
namespace platform {
class NotificationCenter;
}

namespace account {

class AccountServices;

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
  double longestSession = 0;  // seconds, over the downloads that took some time
  QDateTime longestSessionDate;
  double averageSpeed = 0;
  int totalSessions = 0;
  double successRate = 0;  // percent of all saved downloads
};

// The four counts the statistics tabs show: the local ones, three of them raised to the account
// server's count for the signed-in user when that is larger.
struct ShownCounts {
  qint64 totalDownloads = 0;
  qint64 downloadsToday = 0;
  qint64 downloadsThisWeek = 0;
  qint64 downloadsThisMonth = 0;
  bool operator==(const ShownCounts&) const = default;
};

// The figures behind the About view's overview and statistics tabs: the local statistics record,
// the recent activity and the performance figures of the saved list and, for a signed-in user,
// the account server's download counts merged into the local ones (the larger of each wins until
// the next local reload). It counts nothing itself: every path that finishes a download records it
// in the statistics, and a "downloadCompleted" announcement only makes it reload.
//
// Without account services (or without a signed-in user) it shows the local figures only. Lives
// on the main thread; `changed` follows every change of what it shows.
class StatisticsDataManager : public QObject {
  Q_OBJECT
 public:
  // The reply of one server fetch: the server's statistics, or why there are none.
  using FetchDone = std::function<void(const ServerResponse<UserStats>&)>;

  // Loads the local figures; with `accounts`, asks the server whenever a user signs in (and now,
  // when one already is).
  StatisticsDataManager(model::StatisticsManager& statisticsManager, const model::StorageManager& storageManager,
                        platform::NotificationCenter& notifications, AccountServices* accounts,
                        QObject* parent = nullptr);
  ~StatisticsDataManager() override;

  const model::DownloadStatistics& statistics() const { return statistics_; }
  const ShownCounts& counts() const { return counts_; }
  // The figures of the saved list. The whole list is read for them when they are asked for after a
  // reload (a tab that shows them), not at every reload: a finished download reloads, and a long
  // list costs its decoding.
  const QList<RecentActivityItem>& recentActivity() const;
  const PerformanceMetrics& performanceMetrics() const;
  // A reload is under way (the tabs show a small progress indicator).
  bool isLoading() const { return isLoading_; }
  // Server replies merged, and replies dropped because the user had changed meanwhile.
  int mergedReplies() const { return mergedReplies_; }
  int droppedReplies() const { return droppedReplies_; }

  // Reads the statistics again now and the saved list when its figures are next asked for; the
  // counts go back to the local ones.
  void refreshAll();
  // Marks a reload as under way and runs it from the event loop (how a tab asks when it is shown).
  void reload();
  // Asks the account server for the signed-in user's counts, with the session's token, and merges
  // the reply if that user is still the one signed in when it arrives. Without a user (or a
  // session token) nothing is sent. `done` gets the reply, merged or not.
  void fetchServerStatistics(FetchDone done = {});
  // Raises the total, today's and this month's counts to the server's where those are larger.
  void mergeServerStatistics(const UserStats& server);

  // The rows of the ten downloads that ended last (latest first, ties in saved order).
  static QList<RecentActivityItem> recentActivity(const model::DownloadList& saved, const QDateTime& now);
  // The figures over the completed downloads of `saved`; dates default to `now`.
  static PerformanceMetrics performanceMetrics(const model::DownloadList& saved, const QDateTime& now);
  // The larger of each local count and the server's (the week has no server count).
  static ShownCounts merged(const ShownCounts& local, const UserStats& server);
  static ShownCounts localCounts(const model::DownloadStatistics& statistics);
  // A byte count as a file size in decimal units from kilobytes up to terabytes ("Zero KB",
  // "512 KB", "1.5 MB", "2.25 GB"), or up to gigabytes when `upToGigabytes`.
  static QString fileSizeText(qint64 bytes, bool upToGigabytes = false);
  // How long ago (or in how long) `then` lies from `now`, abbreviated: "5 min. ago", "in 2 hr.".
  static QString relativeTimeText(const QDateTime& then, const QDateTime& now);

 signals:
  void changed();

 private:
  void applyStatistics(const model::DownloadStatistics& statistics);
  void readSavedListIfStale() const;
  void followAuthentication();

  model::StatisticsManager& statisticsManager_;
  const model::StorageManager& storageManager_;
  platform::NotificationCenter& notifications_;
  AccountServices* accounts_;
  model::DownloadStatistics statistics_;
  ShownCounts counts_;
  mutable QList<RecentActivityItem> recentActivity_;
  mutable PerformanceMetrics performanceMetrics_;
  bool isLoading_ = true;
  bool reloadQueued_ = false;
  mutable bool savedListRead_ = false;
  // The signed-in user the last fetch was started for (none while signed out).
  std::optional<QString> fetchedFor_;
  int mergedReplies_ = 0;
  int droppedReplies_ = 0;
};

}  // namespace account
