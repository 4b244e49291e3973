/*
 * Tests for the download record type and the theme enumeration helpers, run under a manual clock
 * where runPending drains work queued for the main queue and advance moves time forward so timers
 * tick. A record's setters emit a per-field signal and a whole-record changed signal, and also
 * report to an attached RecordWatch when one is set. Progress updates and elapsed-timer starts and
 * resets are queued, so the tests check each value both before and after the queue is drained.
 * Enumeration texts are checked as exact, case-sensitive round trips.
 */
#include "model/AppTheme.h"
#include "model/DownloadItem.h"
#include "model/NotificationNames.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include "QtTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using model::DownloadItem;
using model::DownloadPriority;
using Status = DownloadItem::Status;
using FileType = DownloadItem::FileType;

namespace {

// Counts "downloadProgressUpdated" posts for one record id.
class ProgressPosts {
 public:
  // Listens for every progress-update post from the default center and counts only those whose
  // userInfo carries this record's id under "downloadId", so posts from other records made in the
  // same test are ignored.
  explicit ProgressPosts(const QUuid& id) {
    platform::NotificationCenter::defaultCenter().addObserver(
        &context_, QString::fromLatin1(model::kDownloadProgressUpdated), [this, id](const platform::Notification& n) {
          if (n.userInfo.value(QStringLiteral("downloadId")).value<QUuid>() == id) ++count;
        });
  }
  int count = 0;

 private:
  // The observer is registered under this member, which lives exactly as long as the counter; the
  // handler captures this and writes count on the counter itself.
  QObject context_;
};

}  // namespace

TEST(DownloadItem, NewRecordHoldsItsInitialValues) {
  // The manual clock is never advanced in this test, so both construction timestamps must equal
  // clock->now() exactly.
  platform::ScopedManualClock clock;
  DownloadItem item("file.zip", "https://example.com/file.zip", 1234, FileType::compressed);
  EXPECT_FALSE(item.id().isNull());
  EXPECT_EQ(item.fileName(), "file.zip");
  EXPECT_EQ(item.url(), "https://example.com/file.zip");
  EXPECT_EQ(item.fileSize(), 1234);
  EXPECT_EQ(item.fileType(), FileType::compressed);
  EXPECT_EQ(DownloadItem::statusText(item.status()), "Waiting");
  EXPECT_EQ(item.downloadedSize(), 0);
  EXPECT_EQ(item.progress(), 0.0);
  // Both speeds start as text with three decimals in KB, and the remaining time starts as the
  // "--:--" placeholder used whenever no estimate can be made.
  EXPECT_EQ(item.downloadSpeed(), "0.000 KB");
  EXPECT_EQ(item.uploadSpeed(), "0.000 KB");
  EXPECT_EQ(item.remainingTime(), "--:--");
  EXPECT_EQ(item.savePath(), "~/Downloads");
  EXPECT_EQ(item.chunks(), 16);
  EXPECT_EQ(item.videoType(), "unknown");
  EXPECT_EQ(item.resumeState(), "notResuming");
  EXPECT_EQ(item.priority(), DownloadPriority::normal);
  // Every optional field starts empty: the cookies path, the headers, the error, and the start,
  // end and disconnect times.
  EXPECT_FALSE(item.cookiesPath() || item.customHeaders() || item.errorMessage() || item.startTime() ||
               item.endTime() || item.disconnectTime());
  EXPECT_EQ(item.elapsedTime(), 0.0);
  EXPECT_FALSE(item.isElapsedTimerRunning());
  EXPECT_EQ(item.lastUpdateTime(), clock->now());
  EXPECT_EQ(item.lastElapsedUpdate(), clock->now());
  EXPECT_TRUE(item.speedHistory.empty());
  EXPECT_TRUE(item.processTask.isNull());

  // Identical arguments still give a fresh id, so an id belongs to each record and does not come
  // from its name or url.
  DownloadItem twin("file.zip", "https://example.com/file.zip", 1234, FileType::compressed);
  EXPECT_NE(item.id(), twin.id());
}

// Each enumeration is checked as a table in declaration order, so allFileTypes and
// allDownloadPriorities must keep the same order as the text lists here, and every text must parse
// back to its case.
TEST(DownloadItem, EnumerationTextsConvertExactly) {
  const std::vector<std::pair<Status, const char*>> statuses{
      {Status::waiting, "Waiting"},     {Status::downloading, "Downloading"}, {Status::paused, "Paused"},
      {Status::completed, "Completed"}, {Status::failed, "Failed"},           {Status::stopped, "Stopped"},
      {Status::cancelled, "Cancelled"}};
  for (auto [status, text] : statuses) {
    EXPECT_EQ(DownloadItem::statusText(status), text);
    EXPECT_EQ(DownloadItem::statusFromText(text), status);
  }
  const QStringList typeTexts{"Video", "Audio", "Document", "Executable", "Compressed", "Image", "Torrent", "Other"};
  ASSERT_EQ(DownloadItem::allFileTypes().size(), typeTexts.size());
  for (int i = 0; i < typeTexts.size(); ++i) {
    EXPECT_EQ(DownloadItem::fileTypeText(DownloadItem::allFileTypes()[i]), typeTexts[i]);
    EXPECT_EQ(DownloadItem::fileTypeFromText(typeTexts[i]), DownloadItem::allFileTypes()[i]);
  }
  const QStringList priorityTexts{"Low", "Normal", "High", "Urgent"};
  for (int i = 0; i < priorityTexts.size(); ++i) {
    EXPECT_EQ(model::downloadPriorityText(model::allDownloadPriorities()[i]), priorityTexts[i]);
    EXPECT_EQ(model::downloadPriorityFromText(priorityTexts[i]), model::allDownloadPriorities()[i]);
  }

  // Only the exact text names a case.
  for (const char* wrong : {"downloading", "DOWNLOADING", " Downloading", "Downloading ", ""}) {
    EXPECT_FALSE(DownloadItem::statusFromText(wrong)) << wrong;
  }
  for (const char* wrong : {"video", "Videos", "Program"}) EXPECT_FALSE(DownloadItem::fileTypeFromText(wrong)) << wrong;
  for (const char* wrong : {"Medium", "normal", "URGENT"})
    EXPECT_FALSE(model::downloadPriorityFromText(wrong)) << wrong;
}

// The video colour is pinned by its components, other is Qt's gray, and every colour is opaque.
// The set of RGB values must be as large as the type list, so a new type needs a colour that
// differs from all the others.
TEST(DownloadItem, FileTypeColours) {
  const QColor video = DownloadItem::fileTypeColor(FileType::video);
  EXPECT_NEAR(video.redF(), 1.0, 1e-3);
  EXPECT_NEAR(video.greenF(), 0.2, 1e-3);
  EXPECT_NEAR(video.blueF(), 0.3, 1e-3);
  EXPECT_EQ(DownloadItem::fileTypeColor(FileType::other), QColor(Qt::gray));
  QSet<QRgb> seen;
  for (FileType t : DownloadItem::allFileTypes()) {
    const QColor c = DownloadItem::fileTypeColor(t);
    EXPECT_EQ(c.alphaF(), 1.0f);
    seen.insert(c.rgb());
  }
  EXPECT_EQ(seen.size(), DownloadItem::allFileTypes().size()) << "every type has a colour of its own";
}

TEST(DownloadItem, EveryAssignmentNotifiesTheRecordAndOnlyThatField) {
  DownloadItem item("a", "u", 10, FileType::other);
  QSignalSpy record(&item, &DownloadItem::changed);
  QSignalSpy progress(&item, &DownloadItem::progressChanged);
  QSignalSpy status(&item, &DownloadItem::statusChanged);

  // Setters do not compare with the current value. Writing 0 twice over the initial 0 still emits
  // progressChanged and changed twice each, while unrelated field signals stay silent.
  item.setProgress(0);  // the value it already holds
  item.setProgress(0);
  EXPECT_EQ(progress.count(), 2);
  EXPECT_EQ(record.count(), 2);
  EXPECT_EQ(status.count(), 0);

  // Both signals come after the new value is in place.
  double seenByRecord = -1, seenByField = -1;
  QObject::connect(&item, &DownloadItem::changed, &item, [&] { seenByRecord = item.progress(); });
  QObject::connect(&item, &DownloadItem::progressChanged, &item, [&] { seenByField = item.progress(); });
  item.setProgress(0.7);
  EXPECT_EQ(seenByRecord, 0.7);
  EXPECT_EQ(seenByField, 0.7);
  EXPECT_EQ(record.count(), 3);
}

// A record given a watch reports there too: every change as a whole, and a status change before
// the record's own status signal (what follows the watch sees it first, as a connection made
// when the record joined a list did).
TEST(DownloadItem, AWatchHearsEveryChangeAndStatusChangesFirst) {
  DownloadItem item("a", "u", 10, FileType::other);
  auto watch = std::make_shared<model::RecordWatch>();
  QSignalSpy changes(watch.get(), &model::RecordWatch::recordChanged);
  QSignalSpy statuses(watch.get(), &model::RecordWatch::recordStatusChanged);
  // Changes made before setWatch are not replayed. The three changes counted below come from the
  // status change, the file name change and announceChange.
  item.setProgress(0.5);  // before the record has its watch
  item.setWatch(watch);
  EXPECT_EQ(item.watch(), watch.get());

  QStringList order;
  QObject::connect(watch.get(), &model::RecordWatch::recordStatusChanged, &item, [&] { order << "watch"; });
  QObject::connect(&item, &DownloadItem::statusChanged, &item, [&] { order << "record"; });
  item.setStatus(Status::paused);
  item.setFileName("b");
  // announceChange emits a whole-record change without altering any field.
  item.announceChange();
  EXPECT_EQ(order, (QStringList{"watch", "record"}));
  ASSERT_EQ(statuses.count(), 1);
  // The watch's status signal carries the record pointer as its first argument.
  EXPECT_EQ(statuses.at(0).at(0).value<DownloadItem*>(), &item);
  EXPECT_EQ(changes.count(), 3);

  // Passing nullptr detaches the watch, so the later status change leaves both counts where they
  // were.
  item.setWatch(nullptr);
  item.setStatus(Status::completed);
  EXPECT_EQ(statuses.count(), 1);
  EXPECT_EQ(changes.count(), 3);
}

// Each case gives the resume flag, the progress already held, the reported value, the expected
// progress and whether a post is made. When not resuming, any different value is taken and posted,
// and an equal value is not. While resuming, 0 is never taken and a value must be clearly beyond
// the held one: 0.40 to 0.405 and 0.0 to 0.005 are refused, while 0.40 to 0.42 and 0.0 to 0.02 are
// taken.
TEST(DownloadItem, UpdateProgressFollowsTheResumeRule) {
  struct Case {
    bool resuming;
    double saved;
    double value;
    double expected;
    bool posted;
  };
  const Case cases[] = {
      {false, 0.3, 0.3, 0.3, false},                                   // same value: nothing
      {false, 0.3, 0.5, 0.5, true},     {false, 0.5, 0.2, 0.2, true},  // not resuming: any change is taken
      {true, 0.40, 0.0, 0.40, false},                                  // a resume never drops to 0
      {true, 0.40, 0.405, 0.40, false},                                // not clearly beyond the saved value
      {true, 0.40, 0.42, 0.42, true},   {true, 0.0, 0.005, 0.0, false}, {true, 0.0, 0.02, 0.02, true},
  };
  for (const Case& c : cases) {
    platform::ScopedManualClock clock;
    DownloadItem item("a", "u", 10, FileType::other);
    item.setProgress(c.saved);
    item.setIsResuming(c.resuming);
    // Subscribed after setProgress and setIsResuming, so only the post made by updateProgress is
    // counted.
    ProgressPosts posts(item.id());
    item.updateProgress(c.value);
    EXPECT_EQ(item.progress(), c.saved) << "the work waits for the main queue";
    clock->runPending();
    EXPECT_DOUBLE_EQ(item.progress(), c.expected) << c.resuming << " " << c.saved << " -> " << c.value;
    EXPECT_EQ(posts.count, c.posted ? 1 : 0) << c.resuming << " " << c.saved << " -> " << c.value;
  }
}

// Queued progress work and a started elapsed timer must do nothing once the record is destroyed:
// advancing 5 s after reset produces no progress post for its id.
TEST(DownloadItem, QueuedWorkDoesNothingOnceTheRecordIsGone) {
  platform::ScopedManualClock clock;
  auto item = std::make_unique<DownloadItem>("a", "u", 10, FileType::other);
  ProgressPosts posts(item->id());
  item->setStatus(Status::downloading);
  item->updateProgress(0.5);
  item->resetElapsedTime();
  item->startElapsedTimer();
  item.reset();
  clock->advance(5000);
  EXPECT_EQ(posts.count, 0);
}

// Durations truncate to whole seconds, so 59.9 gives "00:59". An hours field appears at 3600: 3725
// is 1 h 2 min 5 s, "01:02:05". Hours may grow past two digits, and negative, NaN or infinite
// input shows "00:00".
TEST(DownloadItem, FormatsDurations) {
  const std::pair<double, const char*> cases[] = {
      {0, "00:00"},          {5, "00:05"},    {59.9, "00:59"},         {60, "01:00"},
      {75, "01:15"},         {3599, "59:59"}, {3600, "01:00:00"},      {3725, "01:02:05"},
      {360000, "100:00:00"}, {-3, "00:00"},   {std::nan(""), "00:00"}, {INFINITY, "00:00"},
  };
  for (auto [seconds, text] : cases) EXPECT_EQ(DownloadItem::formatDuration(seconds), text) << seconds;

  DownloadItem item("a", "u", 10, FileType::other);
  // The elapsed form uses the same formatting and drops the 0.9 s fraction.
  item.setElapsedTime(3725.9);
  EXPECT_EQ(item.formattedElapsedTime(), "01:02:05");
}

// Remaining time is (size minus downloaded) divided by speed. 1,000,000 bytes left at 50,000 per
// second is 20 s, "00:20"; 10,000,000 at 1,000 is 10,000 s, "02:46:40"; 20 bytes at 50 is 0.4 s,
// truncated to "00:00". The "--:--" placeholder covers zero, negative or NaN speed, zero size,
// nothing left, more done than the size, and a quotient too large for any count of seconds.
TEST(DownloadItem, EstimatesTheRemainingTime) {
  struct Case {
    qint64 size, done;
    double speed;
    const char* text;
  };
  const Case cases[] = {
      {2'000'000, 1'000'000, 50'000, "00:20"},
      {1'000'000, 999'980, 50, "00:00"},  // 0.4 s left
      {10'000'000, 0, 1'000, "02:46:40"},
      {100, 0, 0, "--:--"},      // no speed
      {0, 0, 100, "--:--"},      // no size
      {100, 100, 100, "--:--"},  // done
      {100, 150, 100, "--:--"},
      {100, 0, -5, "--:--"},
      {100, 0, std::nan(""), "--:--"},
      {std::numeric_limits<qint64>::max(), 0, 1e-300, "--:--"},  // beyond any count of seconds
  };
  for (const Case& c : cases) {
    DownloadItem item("a", "u", c.size, FileType::other);
    item.setDownloadedSize(c.done);
    item.setInstantSpeed(c.speed);
    EXPECT_EQ(item.estimatedTimeRemaining(), c.text) << c.size << " " << c.done << " " << c.speed;
  }
}

// Each tick adds the time since the last elapsed update, but only while the status is downloading.
TEST(DownloadItem, ElapsedTimerCountsOnlyWhileDownloading) {
  platform::ScopedManualClock clock;
  DownloadItem item("a", "u", 10, FileType::other);
  testsupport::LogCapture log;

  item.setStatus(Status::downloading);
  item.startElapsedTimer();
  EXPECT_FALSE(item.isElapsedTimerRunning()) << "starts on the main queue";
  clock->runPending();
  EXPECT_TRUE(item.isElapsedTimerRunning());
  // Starting the timer logs a line naming the file, which LogCapture collects.
  EXPECT_TRUE(log.contains("⏱️ [ELAPSED] Timer started for a"));
  clock->advance(3000);
  EXPECT_DOUBLE_EQ(item.elapsedTime(), 3.0);
  EXPECT_EQ(item.formattedElapsedTime(), "00:03");

  // Ticks outside downloading count nothing and leave the last update where it was, so the
  // first tick after that time adds it whole.
  item.setStatus(Status::paused);
  // Two seconds paused, then one second downloading: the tick adds the full 3 s since the last
  // counted tick, giving 6.0.
  clock->advance(2000);
  EXPECT_DOUBLE_EQ(item.elapsedTime(), 3.0);
  item.setStatus(Status::downloading);
  clock->advance(1000);
  EXPECT_DOUBLE_EQ(item.elapsedTime(), 6.0);

  // A start while paused keeps the count; two starts leave one timer (one second per second).
  item.setStatus(Status::paused);
  // Starting while paused keeps the 6.0 count, and the two starts leave a single timer, so 2 s of
  // downloading adds exactly 2.0.
  item.startElapsedTimer();
  item.startElapsedTimer();
  clock->runPending();
  EXPECT_DOUBLE_EQ(item.elapsedTime(), 6.0);
  item.setStatus(Status::downloading);
  clock->advance(2000);
  EXPECT_DOUBLE_EQ(item.elapsedTime(), 8.0);

  // Stopping is immediate rather than queued and drops the timer object, so later time adds
  // nothing.
  item.stopElapsedTimer();
  EXPECT_FALSE(item.isElapsedTimerRunning());
  EXPECT_EQ(item.elapsedTimer(), nullptr);
  clock->advance(5000);
  EXPECT_DOUBLE_EQ(item.elapsedTime(), 8.0);

  // A start from waiting counts from zero; a reset zeroes on the main queue and keeps the timer.
  item.setStatus(Status::waiting);
  // A start from waiting zeroes the count. resetElapsedTime is queued, so the value stays 4.0
  // until runPending; then it reads 0, the timer keeps running, and it counts 1.0 after another
  // second.
  item.startElapsedTimer();
  clock->runPending();
  EXPECT_EQ(item.elapsedTime(), 0.0);
  item.setStatus(Status::downloading);
  clock->advance(4000);
  EXPECT_DOUBLE_EQ(item.elapsedTime(), 4.0);
  item.resetElapsedTime();
  EXPECT_DOUBLE_EQ(item.elapsedTime(), 4.0);
  clock->runPending();
  EXPECT_EQ(item.elapsedTime(), 0.0);
  EXPECT_TRUE(item.isElapsedTimerRunning());
  clock->advance(1000);
  EXPECT_DOUBLE_EQ(item.elapsedTime(), 1.0);
}

TEST(DownloadItem, StopFromInsideATickIsSafe) {
  platform::ScopedManualClock clock;
  DownloadItem item("a", "u", 10, FileType::other);
  item.setStatus(Status::downloading);
  // This handler stops the timer during the first tick. That tick completes and no later tick
  // counts, so 3 s of advance yields only 1.0.
  QObject::connect(&item, &DownloadItem::elapsedTimeChanged, &item, [&] { item.stopElapsedTimer(); });
  item.startElapsedTimer();
  clock->advance(3000);
  EXPECT_DOUBLE_EQ(item.elapsedTime(), 1.0);
  EXPECT_FALSE(item.isElapsedTimerRunning());
}

// Theme texts round-trip exactly in allAppThemes order. The parser refuses near misses and the
// display name, since display names and descriptions are strings separate from the stored text.
TEST(AppTheme, TextsAndNames) {
  const QStringList texts{"Dark", "Classic", "Glass", "GlassMacOS26", "Auto"};
  ASSERT_EQ(model::allAppThemes().size(), 5);
  for (int i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(model::appThemeText(model::allAppThemes()[i]), texts[i]);
    EXPECT_EQ(model::appThemeFromText(texts[i]), model::allAppThemes()[i]);
  }
  for (const char* wrong : {"auto", "AUTO", " Auto", "Auto ", "Glass macOS 26"}) {
    EXPECT_FALSE(model::appThemeFromText(wrong)) << wrong;
  }
  EXPECT_EQ(model::appThemeDisplayName(model::AppTheme::glassMacOS26), "Glass macOS 26");
  EXPECT_EQ(model::appThemeDescription(model::AppTheme::auto_), "Automatically adapts to your macOS version");
  EXPECT_EQ(model::appThemeDescription(model::AppTheme::dark), "Modern dark theme with transparency");
}
