/*
 * Keeps the figures the statistics views show: the local statistics record, counts raised to the
 * account server's, and rows and metrics derived from the saved download list. The constructor
 * loads the local record and then follows statistics changes, download-completion announcements
 * and, with account services, sign-in changes. refreshAll puts the counts back to the local ones
 * and marks the saved-list figures stale. readSavedListIfStale then recomputes them on the next
 * getter call. Server replies are merged only while the same user is still signed in; the static
 * helpers compute rows, metrics and text without touching any state.
 */
#include "account/StatisticsDataManager.h"

#include "account/AccountServices.h"
#include "model/NotificationNames.h"
#include "model/StatisticsManager.h"
#include "model/StorageManager.h"
#include "platform/ByteCount.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace account {
namespace {

using Status = model::DownloadItem::Status;

// A whole text that is a plain integer ("+"/"-" allowed), within 64 bits; otherwise 0.
qint64 plainInteger(const QString& text) {
  // The anchored pattern rejects spaces, decimal points and exponents, so "1.5e3" or " 42" give 0.
  // toLongLong then rejects integers beyond 64 bits, such as a 20-digit number.
  static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
  if (!integer.match(text).hasMatch()) return 0;
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  return ok ? value : 0;
}

// A whole text that is a decimal number in the C locale; otherwise 0.
double plainDecimal(const QString& text) {
  static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
  if (!decimal.match(text).hasMatch()) return 0;
  // Accepts "5.", ".5" and "1e3"; an exponent that overflows, such as "1e400", gives infinity and
  // so 0.
  const double value = text.toDouble();
  return std::isfinite(value) ? value : 0;
}

// Every status other than completed and downloading is shown as failed.
ActivityStatus activityStatus(Status status) {
  switch (status) {
    case Status::completed: return ActivityStatus::completed;
    case Status::downloading: return ActivityStatus::inProgress;
    default: return ActivityStatus::failed;
  }
}

// The pick of `items` with the largest key, the first of equal ones; its end time (or `now`).
template <typename Key>
QDateTime dateOfLargest(const model::DownloadList& items, const QDateTime& now, Key key) {
  if (items.empty()) return now;
  const model::DownloadItem* pick = items.front().get();
  double best = key(*pick);
  for (const auto& item : items) {
    const double k = key(*item);
    // Strict > keeps the first of equal keys; a pick with no end time gives `now`, not the next
    // largest.
    if (k > best) {
      best = k;
      pick = item.get();
    }
  }
  return pick->endTime().value_or(now);
}

// Milliseconds become fractional seconds: 1500 ms gives 1.5, and the result is negative when `to`
// is earlier.
double seconds(const QDateTime& from, const QDateTime& to) { return from.msecsTo(to) / 1000.0; }

}  // namespace

StatisticsDataManager::StatisticsDataManager(model::StatisticsManager& statisticsManager,
                                             const model::StorageManager& storageManager,
                                             platform::NotificationCenter& notifications, AccountServices* accounts,
                                             QObject* parent)
    : QObject(parent),
      statisticsManager_(statisticsManager),
      storageManager_(storageManager),
      notifications_(notifications),
      accounts_(accounts) {
  // Each path that finishes a download has recorded it already: the announcement only reloads.
  notifications_.addObserver(this, QString::fromLatin1(model::kDownloadCompleted),
                             [this](const platform::Notification& notification) {
                               // The announcement is ignored unless it carries a non-null download
                               // item.
                               const QVariant item = notification.userInfo.value(QStringLiteral("downloadItem"));
                               if (!item.canConvert<model::DownloadItemPtr>() || !item.value<model::DownloadItemPtr>())
                                 return;
                               reload();
                             });
  // A changed record replaces the counts with the local ones at once, dropping any server merge,
  // but leaves the saved-list figures cached.
  connect(&statisticsManager_, &model::StatisticsManager::statisticsChanged, this,
          [this] { applyStatistics(statisticsManager_.statistics()); });
  // Loaded before sign-in is followed, so a fetch started below merges into counts already in
  // place.
  refreshAll();
  if (accounts_) {
    connect(&accounts_->authentication(), &AuthenticationManager::changed, this,
            &StatisticsDataManager::followAuthentication);
    // Run once now, so a user who is already signed in is fetched for without waiting for a
    // change.
    followAuthentication();
  }
}

// Removes the observer, whose callback captures `this`.
StatisticsDataManager::~StatisticsDataManager() { notifications_.removeObserver(this); }

void StatisticsDataManager::refreshAll() {
  // The counts go back to the local ones, which drops any server merge. fetchedFor_ is kept, so
  // the same user is not fetched for again by followAuthentication.
  statistics_ = statisticsManager_.statistics();
  counts_ = localCounts(statistics_);
  platform::dlog(QStringLiteral("📊 Real statistics loaded: ") + QString::number(counts_.totalDownloads) +
                 QStringLiteral(" total downloads"));
  // The figures of the saved list are read when they are next asked for.
  savedListRead_ = false;
  isLoading_ = false;
  emit changed();
}

const QList<RecentActivityItem>& StatisticsDataManager::recentActivity() const {
  readSavedListIfStale();
  return recentActivity_;
}

const PerformanceMetrics& StatisticsDataManager::performanceMetrics() const {
  readSavedListIfStale();
  return performanceMetrics_;
}

void StatisticsDataManager::readSavedListIfStale() const {
  // The cache holds until refreshAll clears the flag; the mutable members let the const getters
  // fill it.
  if (savedListRead_) return;
  const model::DownloadList saved = storageManager_.loadDownloads();
  // One `now` serves both results, so the relative times and the default dates agree.
  const QDateTime now = platform::Clock::current().now();
  recentActivity_ = recentActivity(saved, now);
  performanceMetrics_ = performanceMetrics(saved, now);
  savedListRead_ = true;
}

void StatisticsDataManager::reload() {
  // Each call sets isLoading_ and emits changed, but only one refresh is queued: three reloads
  // before the event loop runs give one refreshAll.
  isLoading_ = true;
  emit changed();
  if (reloadQueued_) return;
  reloadQueued_ = true;
  // A zero-delay timer runs the refresh on the next event-loop pass; with `this` as its context,
  // it does not run if the manager is destroyed first.
  QTimer::singleShot(0, this, [this] {
    reloadQueued_ = false;
    refreshAll();
  });
}

void StatisticsDataManager::applyStatistics(const model::DownloadStatistics& statistics) {
  statistics_ = statistics;
  counts_ = localCounts(statistics_);
  emit changed();
}

// Asks the server each time a user signs in, or another user takes the place of the last one.
void StatisticsDataManager::followAuthentication() {
  // Signing out, or being authenticated without a user, forgets the fetched user, so signing the
  // same user in again fetches again.
  const AuthenticationManager& authentication = accounts_->authentication();
  const std::optional<User>& user = authentication.currentUser();
  if (!authentication.isAuthenticated() || !user) {
    fetchedFor_.reset();
    return;
  }
  // The same user as the last fetch sends nothing, however often `changed` fires.
  if (fetchedFor_ == user->id) return;
  fetchedFor_ = user->id;
  fetchServerStatistics();
}

void StatisticsDataManager::fetchServerStatistics(FetchDone done) {
  // Lets every path report to a `done` that may be empty.
  const auto finish = [done](const ServerResponse<UserStats>& reply) {
    if (done) done(reply);
  };
  // With no user or no token, a failure is answered at once and nothing is sent.
  const std::optional<User> user = accounts_ ? accounts_->authentication().currentUser() : std::nullopt;
  if (!user) return finish(ServerResponse<UserStats>::failure(QStringLiteral("Not signed in")));
  const std::optional<AuthToken>& token = accounts_->authentication().token();
  if (!token) return finish(ServerResponse<UserStats>::failure(QStringLiteral("Not signed in")));
  // The id is copied so the reply can be checked against whoever is signed in when it arrives.
  const QString userId = user->id;
  accounts_->server().userStats(
      token->accessToken, userId, this, [this, userId, finish](const ServerResponse<UserStats>& reply) {
        // Failed replies are neither merged nor counted, but they still reach `done`.
        if (reply.success && reply.data) {
          const std::optional<User>& now = accounts_->authentication().currentUser();
          if (accounts_->authentication().isAuthenticated() && now && now->id == userId) {
            ++mergedReplies_;
            mergeServerStatistics(*reply.data);
          } else {
            // The statistics of a user who is no longer the one signed in.
            ++droppedReplies_;
          }
        }
        finish(reply);
      });
}

void StatisticsDataManager::mergeServerStatistics(const UserStats& server) {
  // Merges against the current counts, so repeated merges only raise them; only a local reload or
  // a statistics change lowers them.
  counts_ = merged(counts_, server);
  emit changed();
}

ShownCounts StatisticsDataManager::merged(const ShownCounts& local, const UserStats& server) {
  ShownCounts shown = local;
  // Local total 40 and server 55 give 55; today local 3 and server 1 give 3.
  shown.totalDownloads = std::max(local.totalDownloads, server.totalDownloads);
  shown.downloadsThisMonth = std::max(local.downloadsThisMonth, server.downloadsThisMonth);
  shown.downloadsToday = std::max(local.downloadsToday, server.downloadsToday);
  return shown;
}

ShownCounts StatisticsDataManager::localCounts(const model::DownloadStatistics& statistics) {
  // The brace order must match the ShownCounts fields: total, today, week, month.
  return {statistics.totalDownloads, statistics.downloadsToday, statistics.downloadsThisWeek,
          statistics.downloadsThisMonth};
}

QList<RecentActivityItem> StatisticsDataManager::recentActivity(const model::DownloadList& saved,
                                                                const QDateTime& now) {
  // Downloads with no end time are left out entirely.
  model::DownloadList ended;
  std::copy_if(saved.begin(), saved.end(), std::back_inserter(ended),
               [](const auto& item) { return item->endTime().has_value(); });
  std::stable_sort(ended.begin(), ended.end(),
                   [](const auto& a, const auto& b) { return *a->endTime() > *b->endTime(); });
  // 25 ended downloads give 10 rows.
  if (ended.size() > 10) ended.resize(10);
  QList<RecentActivityItem> rows;
  for (const auto& item : ended) {
    // The size is capped at gigabytes, the time is relative to the same `now`, and the speed is 0
    // unless its stored text is a plain integer.
    rows.append({item->id(), item->fileName(), fileSizeText(item->fileSize(), true),
                 relativeTimeText(item->endTime().value_or(now), now), activityStatus(item->status()), item->fileSize(),
                 plainInteger(item->downloadSpeed())});
  }
  return rows;
}

PerformanceMetrics StatisticsDataManager::performanceMetrics(const model::DownloadList& saved, const QDateTime& now) {
  // Only completed downloads feed the figures below; successRate divides their number by all saved
  // downloads.
  model::DownloadList finished;
  std::copy_if(saved.begin(), saved.end(), std::back_inserter(finished),
               [](const auto& item) { return item->status() == Status::completed; });
  std::vector<double> speeds;
  double longest = 0;
  qint64 largest = 0;
  for (const auto& item : finished) {
    // The largest file counts every completed download, timed or not.
    largest = std::max(largest, item->fileSize());
    if (!item->startTime() || !item->endTime()) continue;
    const double d = seconds(*item->startTime(), *item->endTime());
    // A download that ended no later than it started (a clock set back) took no time: it is no
    // session, however long the difference.
    if (d <= 0) continue;
    longest = std::max(longest, d);
    // 10,000,000 bytes in 4 s gives 2,500,000 bytes/s; zero-size files add no speed but can still
    // set the longest session.
    if (item->fileSize() > 0) speeds.push_back(static_cast<double>(item->fileSize()) / d);
  }
  PerformanceMetrics metrics;
  if (!speeds.empty()) {
    metrics.highestSpeed = *std::max_element(speeds.begin(), speeds.end());
    double sum = 0;
    for (double s : speeds) sum += s;
    // A plain mean of the per-download speeds, not total bytes over total time.
    metrics.averageSpeed = sum / static_cast<double>(speeds.size());
  }
  // This date follows the largest stored speed text, read as a decimal (0 where it is not one),
  // not the speeds computed above.
  metrics.highestSpeedDate =
      dateOfLargest(finished, now, [](const model::DownloadItem& item) { return plainDecimal(item.downloadSpeed()); });
  metrics.largestFile = finished.empty() ? 0 : largest;
  metrics.largestFileDate = dateOfLargest(
      finished, now, [](const model::DownloadItem& item) { return static_cast<double>(item.fileSize()); });
  metrics.longestSession = longest;
  // Unlike the loop above, a missing start time counts from `now` and a duration of zero or less
  // is not skipped.
  metrics.longestSessionDate = dateOfLargest(finished, now, [&now](const model::DownloadItem& item) {
    if (!item.endTime()) return 0.0;
    return seconds(item.startTime().value_or(now), *item.endTime());
  });
  metrics.totalSessions = static_cast<int>(finished.size());
  // An empty saved list leaves 0; 3 completed out of 4 saved gives 75.
  if (!saved.empty())
    metrics.successRate = 100.0 * static_cast<double>(finished.size()) / static_cast<double>(saved.size());
  return metrics;
}

QString StatisticsDataManager::fileSizeText(qint64 bytes, bool upToGigabytes) {
  return platform::byteCountText(bytes, {.countBytes = false, .capAtGigabytes = upToGigabytes});
}

QString StatisticsDataManager::relativeTimeText(const QDateTime& then, const QDateTime& now) {
  // Signed: `then` 90 s before `now` gives 90, and 90 s after gives -90.
  const qint64 delta = then.secsTo(now);  // positive: in the past
  const qint64 s = delta < 0 ? -delta : delta;
  // Less than one second in either direction reads "now".
  if (s < 1) return QStringLiteral("now");
  struct Unit {
    qint64 seconds;
    const char* name;
  };
  // Largest unit first, with 30-day months and 365-day years: 90 s gives "1 min. ago", 172800 s
  // gives "2 days ago", and -7200 gives "in 2 hr.".
  static const Unit units[] = {{31536000, "yr."}, {2592000, "mo."}, {604800, "wk."}, {86400, "day"},
                               {3600, "hr."},     {60, "min."},     {1, "sec."}};
  for (const Unit& unit : units) {
    if (s < unit.seconds) continue;
    const qint64 n = s / unit.seconds;
    QString name = QString::fromLatin1(unit.name);
    // Only "day" takes a plural; the abbreviations stay as they are.
    if (name == QLatin1String("day") && n != 1) name += QLatin1Char('s');
    const QString amount = QString::number(n) + QLatin1Char(' ') + name;
    return delta < 0 ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
  }
  // Not reached: s is at least 1 here, and the last unit is one second.
  return QStringLiteral("now");
}

}  // namespace account
