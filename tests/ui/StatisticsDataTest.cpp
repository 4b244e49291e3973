/*
 * Runs the static statistics helpers on download records built by hand and compares their exact
 * results: the recent-activity rows, the performance figures, counts merged with a server's, and
 * the texts for durations, speeds, sizes and relative times. Each call gets kNow as its "now", so
 * relative texts and fallbacks do not depend on the real clock.
 */
#include <gtest/gtest.h>

#include "account/StatisticsDataManager.h"
#include "model/StatisticsManager.h"
#include "ui/account/StatisticsTab.h"

namespace {

using account::ActivityStatus;
using account::StatisticsDataManager;
using Status = model::DownloadItem::Status;

// The fixed "now" handed to every call.
const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// Only status, size, start, end and the stored speed text vary; the file type is always other and
// the URL comes from the name.
model::DownloadItemPtr record(const QString& name, Status status, qint64 size, std::optional<QDateTime> start,
                              std::optional<QDateTime> end, const QString& speed = {}) {
  auto item = std::make_shared<model::DownloadItem>(name, QStringLiteral("https://example.org/") + name, size,
                                                    model::DownloadItem::FileType::other);
  item->setStatus(status);
  item->setStartTime(start);
  item->setEndTime(end);
  item->setDownloadSpeed(speed);
  return item;
}

// The ten downloads that ended last, latest first, ties in saved order; rows by status and the
// stored speed read only as a plain integer.
TEST(StatisticsData, RecentActivityKeepsTheTenLatestEnds) {
  model::DownloadList saved;
  saved.push_back(record("no-end.bin", Status::completed, 1, std::nullopt, std::nullopt));
  for (int i = 0; i < 12; ++i) {
    const Status status = i == 11 ? Status::paused : (i == 10 ? Status::downloading : Status::completed);
    // i = 4 and 5 end at the same moment.
    const int minutes = i == 5 ? 4 : i;
    // Record i ends 3600 - 60 * minutes seconds before kNow; f11 ends 3600 - 660 = 2940 s before
    // it, which row 0 shows as "49 min. ago".
    saved.push_back(record(QStringLiteral("f%1").arg(i), status, 1500000, std::nullopt,
                           kNow.addSecs(-3600 + 60 * minutes),
                           i == 11 ? QStringLiteral("2048") : QStringLiteral("1.5 MB/s")));
  }
  const QList<account::RecentActivityItem> rows = StatisticsDataManager::recentActivity(saved, kNow);
  QStringList names;
  for (const auto& row : rows) names << row.title;
  // f4 and f5 share an end, so saved order puts f4 first; f1, f0 and the record without an end
  // fall outside the ten.
  EXPECT_EQ(names, (QStringList{"f11", "f10", "f9", "f8", "f7", "f6", "f4", "f5", "f3", "f2"}));
  // A paused record is reported as failed.
  EXPECT_EQ(rows[0].status, ActivityStatus::failed) << "paused";
  EXPECT_EQ(rows[1].status, ActivityStatus::inProgress);
  EXPECT_EQ(rows[2].status, ActivityStatus::completed);
  // "2048" reads as 2048, while "1.5 MB/s" is no plain integer and gives 0.
  EXPECT_EQ(rows[0].downloadSpeed, 2048);
  EXPECT_EQ(rows[1].downloadSpeed, 0);
  // 1500000 bytes shown in steps of 1000.
  EXPECT_EQ(rows[0].subtitle, "1.5 MB");
  EXPECT_EQ(rows[0].time, "49 min. ago");
  EXPECT_TRUE(StatisticsDataManager::recentActivity({}, kNow).isEmpty());
}

// Figures over the completed downloads: a speed only where both times, a size and a positive
// duration exist; the success rate over the whole list.
TEST(StatisticsData, PerformanceMetricsOverTheCompletedDownloads) {
  const QDateTime start = kNow.addSecs(-1000);
  model::DownloadList saved{
      record("a", Status::completed, 4000000, start, start.addSecs(100), QStringLiteral("3")),  // 40 kB/s
      record("b", Status::completed, 9000000, std::nullopt, start.addSecs(50)),                 // no start: no speed
      record("c", Status::completed, 1000, start, start.addSecs(400), QStringLiteral("7")),     // 2.5 B/s, longest
      record("d", Status::failed, 99000000, start, start.addSecs(10)),
  };
  const account::PerformanceMetrics m = StatisticsDataManager::performanceMetrics(saved, kNow);
  // a gives 4000000 / 100 = 40000 B/s and c gives 1000 / 400 = 2.5 B/s; b has no start, so the
  // average is over two speeds.
  EXPECT_DOUBLE_EQ(m.highestSpeed, 40000);
  EXPECT_DOUBLE_EQ(m.averageSpeed, (40000 + 2.5) / 2);
  // The failed d is larger but only completed downloads count.
  EXPECT_EQ(m.largestFile, 9000000);
  EXPECT_EQ(m.largestFileDate, start.addSecs(50));
  EXPECT_DOUBLE_EQ(m.longestSession, 400);
  EXPECT_EQ(m.longestSessionDate, start.addSecs(400));
  // Text "7" ranks above "3", so c's end is taken, not a's.
  EXPECT_EQ(m.highestSpeedDate, start.addSecs(400)) << "ranked by the stored speed text";
  EXPECT_EQ(m.totalSessions, 3);
  // Three completed out of four records.
  EXPECT_DOUBLE_EQ(m.successRate, 75.0);

  // Durations of no time or less (a clock set back) are no session; the finished download still counts.
  const model::DownloadList backwards{
      record("e", Status::completed, 5000, start, start.addSecs(-30)),
      record("f", Status::completed, 5000, start, start),
  };
  const account::PerformanceMetrics back = StatisticsDataManager::performanceMetrics(backwards, kNow);
  // e lasts -30 s and f lasts 0 s, so neither gives a session length or a speed, yet both count as
  // sessions.
  EXPECT_DOUBLE_EQ(back.longestSession, 0);
  EXPECT_DOUBLE_EQ(back.highestSpeed, 0);
  EXPECT_EQ(back.totalSessions, 2);

  const account::PerformanceMetrics none = StatisticsDataManager::performanceMetrics({}, kNow);
  EXPECT_EQ(none.totalSessions, 0);
  EXPECT_EQ(none.successRate, 0);
  // With nothing to rank, the date falls back to the given now.
  EXPECT_EQ(none.largestFileDate, kNow);
}

// The server's count shows where it is larger; the week has no server count.
TEST(StatisticsData, MergedCountsTakeTheLargerValue) {
  account::UserStats server;
  server.totalDownloads = 12;
  server.downloadsThisMonth = 5;
  server.downloadsToday = 0;
  const account::ShownCounts local{9, 2, 4, 7};
  // Only the total rises, to 12; the server's month and today counts do not replace the local
  // ones.
  EXPECT_EQ(StatisticsDataManager::merged(local, server), (account::ShownCounts{12, 2, 4, 7}));
  server.totalDownloads = -1;
  // A server total of -1 is below 9, so the local total stays.
  EXPECT_EQ(StatisticsDataManager::merged(local, server).totalDownloads, 9);
}

TEST(StatisticsData, Texts) {
  const std::pair<double, const char*> durations[] = {
      {59, "0m"}, {90, "1m"}, {3600, "1h 0m"}, {5999.9, "1h 39m"}, {std::nan(""), "0m"}};
  // Minutes are cut, not rounded: 5999.9 s is 99.99 min, shown as "1h 39m"; NaN gives "0m".
  for (const auto& [seconds, text] : durations) EXPECT_EQ(ui::StatisticsTab::formatDuration(seconds), text) << seconds;

  // The speeds the cards show, in steps of 1024.
  const std::pair<double, const char*> speeds[] = {
      {0, "0 KB/s"}, {-3, "0 KB/s"}, {512, "512.000 B/s"}, {1536, "1.5000 KB/s"}, {1048576, "1.0000 MB/s"}};
  for (const auto& [speed, text] : speeds) EXPECT_EQ(model::StatisticsManager::formatSpeed(speed), text) << speed;

  // With upToGigabytes set, 3000000000000 bytes stops at GB and reads "3000 GB" instead of "3 TB".
  const std::tuple<qint64, bool, const char*> sizes[] = {
      {0, false, "Zero KB"},
      {1, false, "1 KB"},
      {512000, false, "512 KB"},
      {1500000, false, "1.5 MB"},
      {2250000000, false, "2.25 GB"},
      {3000000000000, false, "3 TB"},
      {3000000000000, true, "3000 GB"},
  };
  for (const auto& [bytes, upToGigabytes, text] : sizes) {
    EXPECT_EQ(StatisticsDataManager::fileSizeText(bytes, upToGigabytes), text) << bytes;
  }

  // Negative offsets lie in the past; a positive one reads as "in ...".
  const std::pair<qint64, const char*> times[] = {
      {0, "now"},         {-30, "30 sec. ago"}, {-7200, "2 hr. ago"}, {-86400, "1 day ago"}, {-3 * 86400, "3 days ago"},
      {600, "in 10 min."}};
  for (const auto& [offset, text] : times) {
    EXPECT_EQ(StatisticsDataManager::relativeTimeText(kNow.addSecs(offset), kNow), text) << offset;
  }
}

}  // namespace
