/*
 * Exercises the statistics model: StatisticsManager's pure helpers that format and parse speeds,
 * fold one finished download into a DownloadStatistics value and clear period counters; then the
 * manager's own record, notify, save and reload path; and the JSON form of the statistics. The
 * helpers item, record and freshAt build a DownloadItem from a small Download description. They
 * apply it at the fixed time kNow under a UTC calendar whose weeks start on Monday. Tests that
 * touch the store or the clock run inside a temporary home and a manual clock, which must be set
 * before statistics are constructed because construction reads it.
 */
#include "model/DownloadItem.h"
#include "model/NotificationNames.h"
#include "model/StatisticsManager.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"

#include "QtTestSupport.h"
#include "TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using model::DownloadItem;
using model::DownloadStatistics;
using model::StatisticsCalendar;
using model::StatisticsManager;
using FileType = DownloadItem::FileType;

namespace {

// UTC with Monday first, so the day, week and month boundaries in these tests do not depend on the
// machine's zone or locale.
const StatisticsCalendar kUtcMonday(QTimeZone::utc(), Qt::Monday);
// A Wednesday.
const QDateTime kNow(QDate(2024, 5, 15), QTime(12, 0), Qt::UTC);

// Describes one download to record. By default it is an untimed, 1000-byte download of type other
// whose speed text is unreadable, and each test overrides only what its case needs through
// designated initializers.
struct Download {
  qint64 size = 1000;
  FileType type = FileType::other;
  QString name = "f";
  std::optional<QDateTime> start = std::nullopt;
  std::optional<QDateTime> end = std::nullopt;
  double instantSpeed = 0;
  QString speedText = "0.000 KB";
};

// Builds a DownloadItem whose URL is made from the name, then copies over the optional start and
// end times and both speed values.
std::unique_ptr<DownloadItem> item(const Download& d) {
  auto i = std::make_unique<DownloadItem>(d.name, "https://example.com/" + d.name, d.size, d.type);
  i->setStartTime(d.start);
  i->setEndTime(d.end);
  i->setInstantSpeed(d.instantSpeed);
  i->setDownloadSpeed(d.speedText);
  return i;
}

// Folds one download into the statistics as if it were recorded at now, which defaults to kNow,
// under the UTC Monday calendar.
void record(DownloadStatistics& s, const Download& d, const QDateTime& now = kNow) {
  StatisticsManager::applyRecording(s, *item(d), now, kUtcMonday);
}

// Fresh statistics as if created at `when`.
DownloadStatistics freshAt(const QDateTime& when) {
  // The manual clock is in force while the statistics are built, so creation stamps such as
  // lastResetDate take the given time.
  platform::ScopedManualClock clock;
  clock->setNow(when);
  return DownloadStatistics();
}

}  // namespace

// Below 1024 B/s the speed stays in bytes with three decimals; from 1024 up it is shown in KB, MB
// or GB with four, so 1536 becomes 1.5000 KB/s. Zero, negative and NaN all give the plain 0 KB/s.
TEST(StatisticsManager, FormatsSpeeds) {
  const std::pair<double, const char*> cases[] = {
      {0, "0 KB/s"},
      {-5, "0 KB/s"},
      {std::nan(""), "0 KB/s"},
      {1, "1.000 B/s"},
      {1023.999, "1023.999 B/s"},
      {1024, "1.0000 KB/s"},
      {1536, "1.5000 KB/s"},
      {1048576, "1.0000 MB/s"},
      {10485760, "10.0000 MB/s"},
      {1073741824, "1.0000 GB/s"},
      {5.5 * 1073741824, "5.5000 GB/s"},
  };
  for (auto [speed, text] : cases) EXPECT_EQ(StatisticsManager::formatSpeed(speed), text) << speed;
}

// A value comes only from a plain decimal number, exponent form included, at the very start of the
// text. A leading space, a unit other than KB/s, a missing /s, a decimal comma, hex, nan and inf
// all give none, while a repeated KB/s suffix still reads as 5.
TEST(StatisticsManager, ReadsOnlyPlainKilobyteSpeedTexts) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"512.5 KB/s", 512.5}, {"512.5", 512.5},     {"0 KB/s", 0.0},
      {"1e3 KB/s", 1000.0},  {" 512.5 KB/s", {}},  {"512.5 MB/s", {}},
      {"512.5 KB", {}},      {"0.000 KB", {}},     {"", {}},
      {"nan KB/s", {}},      {"inf KB/s", {}},     {"1,5 KB/s", {}},
      {"0x10 KB/s", {}},     {"5 KB/s KB/s", 5.0},
  };
  for (auto [text, value] : cases) EXPECT_EQ(StatisticsManager::kilobytesPerSecondFromText(text), value) << text;
}

// One timed download on statistics created three days earlier: 10485760 bytes over 10 seconds give
// 1048576 B/s, which sets both the mean and the maximum. Its text of 512.5 KB/s becomes both the
// peak and the mean bandwidth, and every date field takes the end time.
TEST(StatisticsManager, FirstRecordingOnAFreshSystem) {
  DownloadStatistics s = freshAt(kNow.addDays(-3));
  const QDateTime end = kNow.addSecs(-60);
  record(s, {.size = 10485760,
             .type = FileType::video,
             .name = "big.mp4",
             .start = end.addSecs(-10),
             .end = end,
             .speedText = "512.5 KB/s"});
  EXPECT_EQ(s.totalDownloads, 1);
  EXPECT_EQ(s.successfulDownloads, 1);
  EXPECT_EQ(s.successRate, 100.0);
  EXPECT_EQ(s.averageSpeed, 1048576.0);
  EXPECT_EQ(s.maxSpeed, 1048576.0);
  EXPECT_EQ(StatisticsManager::formatSpeed(s.maxSpeed), "1.0000 MB/s");
  EXPECT_EQ(s.maxSpeedDate, end);
  EXPECT_EQ(s.totalSessionTime, 10.0);
  EXPECT_EQ(s.longestSessionDuration, 10.0);
  EXPECT_EQ(s.longestSessionDate, end);
  EXPECT_EQ(s.averageDownloadTime, 10.0);
  EXPECT_EQ(s.largestFileSize, 10485760);
  EXPECT_EQ(s.largestFileName, "big.mp4");
  EXPECT_EQ(s.largestFileDate, end);
  EXPECT_EQ(s.videoDownloads, 1);
  EXPECT_EQ(s.totalDataDownloaded, 10485760);
  EXPECT_EQ(s.totalBandwidthUsed, 10485760);
  EXPECT_EQ(s.peakBandwidthUsage, 512.5);
  EXPECT_EQ(s.averageBandwidthUsage, 512.5);
  EXPECT_EQ(s.firstDownloadDate, end);
  EXPECT_EQ(s.lastDownloadDate, end);
  EXPECT_EQ(s.downloadsToday, 1);
  EXPECT_EQ(s.dailyDownloadCount, 1);
  EXPECT_EQ(s.dailyDataUsage, 10485760);
  EXPECT_EQ(s.lastResetDate, kNow.addDays(-3)) << "never changed";
  EXPECT_EQ(s.failedDownloads, 0);
}

// Walks one statistics value through five recordings. Each running mean divides by the download
// count n, which includes downloads that add no speed.
TEST(StatisticsManager, SpeedAndDurationCases) {
  DownloadStatistics s = freshAt(kNow);
  // Without a start time and with no instant speed: counts change, speed figures do not.
  record(s, {.size = 500, .type = FileType::image, .end = kNow});
  EXPECT_EQ(s.totalDownloads, 1);
  EXPECT_EQ(s.otherDownloads, 1) << "image counts under other";
  EXPECT_EQ(s.averageSpeed, 0.0);
  EXPECT_EQ(s.maxSpeed, 0.0);
  EXPECT_EQ(s.totalSessionTime, 0.0);
  EXPECT_EQ(s.maxSpeedDate, kNow);
  EXPECT_EQ(s.firstDownloadDate, kNow);

  // Timed: speed = size / duration, running means over n = 2.
  const QDateTime end = kNow.addSecs(-5);
  // The 4-second span gives 1000 B/s, which becomes the new maximum, dated at this end time rather
  // than at the time of recording.
  record(s, {.size = 4000, .start = end.addSecs(-4), .end = end});
  EXPECT_EQ(s.averageSpeed, 500.0);  // (0 * 1 + 1000) / 2
  EXPECT_EQ(s.maxSpeed, 1000.0);
  EXPECT_EQ(s.maxSpeedDate, end);
  EXPECT_EQ(s.averageDownloadTime, 4.0) << "an average of exactly 0 takes the duration";
  EXPECT_EQ(s.firstDownloadDate, kNow) << "the first recording set it";

  // Equal start and end: nothing of the speed step changes.
  DownloadStatistics before = s;
  // With a zero span no speed is derived, so the means and the session time stay as they were
  // while the count still rises to 3.
  record(s, {.size = 4000, .start = end, .end = end});
  EXPECT_EQ(s.averageSpeed, before.averageSpeed);
  EXPECT_EQ(s.totalSessionTime, before.totalSessionTime);
  EXPECT_EQ(s.averageDownloadTime, before.averageDownloadTime);

  // Untimed with an instant speed: n = 4.
  record(s, {.size = 10, .instantSpeed = 3000});
  EXPECT_EQ(s.maxSpeed, 3000.0);
  EXPECT_EQ(s.maxSpeedDate, kNow) << "no end time: the time of recording";
  EXPECT_EQ(s.averageSpeed, (500.0 * 3 + 3000) / 4);
  record(s, {.size = 10, .start = end});  // a start but no end: untimed, no speed
  EXPECT_EQ(s.totalDownloads, 5);
  EXPECT_EQ(s.maxSpeed, 3000.0);

  // Largest file: strictly larger only.
  DownloadStatistics t = freshAt(kNow);
  record(t, {.size = 700, .name = "first"});
  record(t, {.size = 700, .name = "second"});
  EXPECT_EQ(t.largestFileName, "first");

  // Bandwidth figures: unreadable texts leave them.
  DownloadStatistics u = freshAt(kNow);
  record(u, {.speedText = "100 KB/s"});
  // The leading space makes this text unreadable, so peak and mean stay at 100 while n still grows
  // to 2. The third text then gives a mean of (100 * 2 + 400) / 3 = 200 and a peak of 400.
  record(u, {.speedText = " 900 KB/s"});
  record(u, {.speedText = "400 KB/s"});
  EXPECT_EQ(u.peakBandwidthUsage, 400.0);
  EXPECT_EQ(u.averageBandwidthUsage, (400.0 + 2 * 100.0) / 3);
}

TEST(StatisticsManager, FileTypeCounters) {
  DownloadStatistics s = freshAt(kNow);
  // Each file type is recorded once; types without a counter of their own add to otherDownloads.
  for (FileType t : DownloadItem::allFileTypes()) record(s, {.type = t});
  EXPECT_EQ(s.videoDownloads, 1);
  EXPECT_EQ(s.audioDownloads, 1);
  EXPECT_EQ(s.documentDownloads, 1);
  EXPECT_EQ(s.torrentDownloads, 1);
  EXPECT_EQ(s.otherDownloads, 4);  // executable, compressed, image, other
}

// Each case records one 100-byte download and checks which of the today, this-week and this-month
// counters and byte totals it joins. The period is judged from its end time, or from the time of
// recording when there is none.
TEST(StatisticsManager, PlacesTheEndDateInDayWeekAndMonth) {
  struct Case {
    const char* what;
    std::optional<QDateTime> end;
    bool day, week, month;
  };
  // A date a year back with the same month and day joins no counter, so month membership takes the
  // year into account.
  const Case cases[] = {
      {"earlier today", kNow.addSecs(-3600), true, true, true},
      {"no end time", std::nullopt, true, true, true},
      {"yesterday (Tuesday)", kNow.addDays(-1), false, true, true},
      {"Monday, first day of the week", QDateTime(QDate(2024, 5, 13), QTime(0, 0), Qt::UTC), false, true, true},
      {"the Sunday before", QDateTime(QDate(2024, 5, 12), QTime(23, 59), Qt::UTC), false, false, true},
      {"last month", QDateTime(QDate(2024, 4, 30), QTime(12, 0), Qt::UTC), false, false, false},
      {"same day a year ago", kNow.addYears(-1), false, false, false},
  };
  for (const Case& c : cases) {
    DownloadStatistics s = freshAt(kNow.addYears(-2));
    s.lastDownloadDate = kNow;  // nothing to start again
    record(s, {.size = 100, .end = c.end});
    EXPECT_EQ(s.downloadsToday, c.day ? 1 : 0) << c.what;
    EXPECT_EQ(s.todayDataDownloaded, c.day ? 100 : 0) << c.what;
    EXPECT_EQ(s.dailyDownloadCount, c.day ? 1 : 0) << c.what;
    EXPECT_EQ(s.dailyDataUsage, c.day ? 100 : 0) << c.what;
    EXPECT_EQ(s.downloadsThisWeek, c.week ? 1 : 0) << c.what;
    EXPECT_EQ(s.weekDataDownloaded, c.week ? 100 : 0) << c.what;
    EXPECT_EQ(s.downloadsThisMonth, c.month ? 1 : 0) << c.what;
    EXPECT_EQ(s.monthDataDownloaded, c.month ? 100 : 0) << c.what;
    EXPECT_EQ(s.totalDownloads, 1);
  }

  // The first day of the week follows the calendar: with Sunday first, the Sunday is this week.
  DownloadStatistics s = freshAt(kNow);
  StatisticsManager::applyRecording(s, *item({.end = QDateTime(QDate(2024, 5, 12), QTime(23, 59), Qt::UTC)}), kNow,
                                    StatisticsCalendar(QTimeZone::utc(), Qt::Sunday));
  EXPECT_EQ(s.downloadsThisWeek, 1);
  // The time zone decides the day: 23:30 UTC on the 14th is the 15th in UTC+2.
  DownloadStatistics z = freshAt(kNow);
  StatisticsManager::applyRecording(z, *item({.end = QDateTime(QDate(2024, 5, 14), QTime(23, 30), Qt::UTC)}), kNow,
                                    StatisticsCalendar(QTimeZone(2 * 3600), Qt::Monday));
  EXPECT_EQ(z.downloadsToday, 1);
}

// startNewPeriods weighs now against lastDownloadDate and clears the count and bytes of each of
// day, week and month whose period no longer holds now, leaving the total alone. A clock set back
// a day keeps all three.
TEST(StatisticsManager, PeriodCountersStartAgainWhenTheirPeriodHasPassed) {
  struct Case {
    const char* what;
    QDateTime now;
    bool keepDay, keepWeek, keepMonth;
  };
  // The last download: Wednesday 2024-05-15, 12:00.
  const Case cases[] = {
      {"same day", kNow.addSecs(3600), true, true, true},
      {"next day, same week", kNow.addDays(1), false, true, true},
      {"next week, same month", kNow.addDays(7), false, false, true},
      {"next month", QDateTime(QDate(2024, 6, 3), QTime(9, 0), Qt::UTC), false, false, false},
      {"clock set back a day", kNow.addDays(-1), true, true, true},
  };
  for (const Case& c : cases) {
    DownloadStatistics base = freshAt(kNow);
    base.lastDownloadDate = kNow;
    base.totalDownloads = 9;
    base.downloadsToday = base.dailyDownloadCount = 2;
    base.todayDataDownloaded = base.dailyDataUsage = 20;
    base.downloadsThisWeek = 3;
    base.weekDataDownloaded = 30;
    base.downloadsThisMonth = 4;
    base.monthDataDownloaded = 40;
    DownloadStatistics s = base;
    StatisticsManager::startNewPeriods(s, c.now, kUtcMonday);
    EXPECT_EQ(s.downloadsToday, c.keepDay ? 2 : 0) << c.what;
    EXPECT_EQ(s.todayDataDownloaded, c.keepDay ? 20 : 0) << c.what;
    EXPECT_EQ(s.dailyDownloadCount, c.keepDay ? 2 : 0) << c.what;
    EXPECT_EQ(s.dailyDataUsage, c.keepDay ? 20 : 0) << c.what;
    EXPECT_EQ(s.downloadsThisWeek, c.keepWeek ? 3 : 0) << c.what;
    EXPECT_EQ(s.weekDataDownloaded, c.keepWeek ? 30 : 0) << c.what;
    EXPECT_EQ(s.downloadsThisMonth, c.keepMonth ? 4 : 0) << c.what;
    EXPECT_EQ(s.monthDataDownloaded, c.keepMonth ? 40 : 0) << c.what;
    EXPECT_EQ(s.totalDownloads, 9) << c.what;

    // Recording at that time counts the new download in the new period.
    DownloadStatistics r = base;
    // The new download lands in the counters left by the period step, so applyRecording starts new
    // periods before counting: on the next day today's count is 0 + 1, not 2 + 1.
    record(r, {.size = 5}, c.now);
    EXPECT_EQ(r.downloadsToday, (c.keepDay ? 2 : 0) + 1) << c.what;
    EXPECT_EQ(r.downloadsThisWeek, (c.keepWeek ? 3 : 0) + 1) << c.what;
    EXPECT_EQ(r.monthDataDownloaded, (c.keepMonth ? 40 : 0) + 5) << c.what;
  }
}

// recordDownload applies the recording at the clock's time, emits statisticsChanged, posts
// kStatisticsUpdated with the new value under the statistics key of userInfo, and saves, logging
// the total.
TEST(StatisticsManager, RecordingSavesPostsAndReloads) {
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  clock->setNow(kNow);
  testsupport::LogCapture log;

  // The default manager reads the standard store, which is empty in the temporary home, so it
  // starts from zero.
  StatisticsManager manager;
  manager.setCalendar(kUtcMonday);
  EXPECT_EQ(manager.statistics().totalDownloads, 0);
  EXPECT_EQ(manager.storageKey, "downloadStatistics");

  QObject context;
  std::vector<DownloadStatistics> posted;
  platform::NotificationCenter::defaultCenter().addObserver(
      &context, model::kStatisticsUpdated, [&](const platform::Notification& n) {
        posted.push_back(n.userInfo.value("statistics").value<DownloadStatistics>());
      });
  QSignalSpy changed(&manager, &StatisticsManager::statisticsChanged);

  manager.recordDownload(*item({.size = 2048, .type = FileType::audio, .end = kNow}));
  EXPECT_EQ(changed.count(), 1) << "one change per recorded download";
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], manager.statistics());
  EXPECT_EQ(posted[0].audioDownloads, 1);
  EXPECT_TRUE(log.contains("💾 Statistics saved: 1 total downloads"));

  // What a new process would read from the file, which is written within the store's interval.
  clock->advance(platform::Defaults::kWriteIntervalMs);
  // A second, cached view of the same file plays the next process; a manager built on it must
  // equal the one that saved.
  platform::Defaults fromDisk(platform::Defaults::standard().filePath(), platform::Defaults::Mode::Cached);
  clock->advance(1000);
  StatisticsManager reloaded(&fromDisk);
  EXPECT_EQ(reloaded.statistics(), manager.statistics());
  EXPECT_TRUE(log.contains("📊 Statistics loaded: 1 total downloads"));

  // The next day the loaded counters of the day start again; the month's stay.
  clock->advance(24 * 3600 * 1000);
  // Construction already loads, so load runs again after setCalendar to judge the day under UTC
  // Monday. A day later, today's count is cleared while the month's count and the total stay at 1.
  StatisticsManager nextDay(&fromDisk);
  nextDay.setCalendar(kUtcMonday);
  nextDay.load();
  EXPECT_EQ(nextDay.statistics().downloadsToday, 0);
  EXPECT_EQ(nextDay.statistics().downloadsThisMonth, 1);
  EXPECT_EQ(nextDay.statistics().totalDownloads, 1);
}

// Stored statistics lacking one required key are refused as a whole. The manager keeps fresh
// defaults, logs the missing key, and copies the raw stored bytes to
// downloadStatistics.corrupt.json beside the defaults file.
TEST(StatisticsManager, UndecodableStoredStatisticsKeepTheDefaultsAndABackup) {
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  platform::Defaults& defaults = platform::Defaults::standard();
  DownloadStatistics stored;
  stored.totalDownloads = 7;
  // Built from real statistics so that exactly one key, lastDailyReset, is missing.
  QJsonObject partial = stored.toJson();
  partial.remove("lastDailyReset");
  const QByteArray raw = QJsonDocument(partial).toJson(QJsonDocument::Compact);
  defaults.setData("downloadStatistics", raw);

  testsupport::LogCapture log;
  StatisticsManager manager;
  EXPECT_EQ(manager.statistics().totalDownloads, 0) << "defaults as a whole, not a mix";
  EXPECT_TRUE(log.contains("\"lastDailyReset\" is missing"));
  const QString backup = QFileInfo(defaults.filePath()).absolutePath() + "/downloadStatistics.corrupt.json";
  QFile f(backup);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), raw);

  // The next save replaces the stored value with a total of 1 but leaves the backup's bytes as
  // they were.
  manager.recordDownload(*item({}));
  ASSERT_TRUE(defaults.data("downloadStatistics"));
  auto now = DownloadStatistics::fromJsonData(*defaults.data("downloadStatistics"));
  ASSERT_TRUE(now);
  EXPECT_EQ(now->totalDownloads, 1);
  QFile again(backup);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), raw) << "the backup survives the overwrite";
}

// toJson writes 37 keys and fromJson requires each of them: dropping any one, or giving an integer
// field a fractional value, makes decoding fail.
TEST(DownloadStatistics, JsonRoundTripAndRequiredKeys) {
  DownloadStatistics s = freshAt(kNow);
  s.totalDownloads = 3;
  s.averageSpeed = 1.25;
  s.largestFileName = "x";
  s.maxSpeedDate = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
  const QJsonObject o = s.toJson();
  EXPECT_EQ(o.size(), 37);
  EXPECT_EQ(o.value("maxSpeedDate").toDouble(), 725760000.0);
  EXPECT_EQ(DownloadStatistics::fromJson(o), s);
  for (const QString& key : o.keys()) {
    QJsonObject missing = o;
    missing.remove(key);
    EXPECT_FALSE(DownloadStatistics::fromJson(missing)) << key.toStdString();
  }
  QJsonObject wrong = o;
  wrong["totalDownloads"] = 1.5;
  EXPECT_FALSE(DownloadStatistics::fromJson(wrong));

  // Non-finite figures are written as 0, so the data still decodes, and the infinite mean and the
  // NaN maximum come back as 0.
  s.averageSpeed = INFINITY;
  s.maxSpeed = std::nan("");
  const auto back = DownloadStatistics::fromJsonData(s.toJsonData());
  ASSERT_TRUE(back) << "a non-finite figure never makes the record unwritable";
  EXPECT_EQ(back->averageSpeed, 0.0);
  EXPECT_EQ(back->maxSpeed, 0.0);
}
