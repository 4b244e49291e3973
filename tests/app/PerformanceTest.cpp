/*
 * Tests the performance manager and the memory manager by driving each with chosen inputs and
 * checking what they log and post. A sequence of active download counts goes into the performance
 * manager; after each report the test checks the two modes, the single log line and the
 * downloadCountChanged post. The memory manager reads an injected resident size and clears a fake
 * network cache, and each case checks whether a clean-up runs and whether the cache is emptied.
 * Last, the real resident size of this process is read and checked only against loose bounds.
 */
#include "QtTestSupport.h"

#include "app/MemoryManager.h"
#include "app/PerformanceManager.h"
#include "platform/NotificationCenter.h"

#include <QAbstractNetworkCache>

#include <gtest/gtest.h>

namespace {

using testsupport::LogCapture;

// A network cache that only reports a size and counts how often it was emptied.
class SizedCache : public QAbstractNetworkCache {
 public:
  // The size reported to the memory manager.
  qint64 size = 0;
  int clears = 0;
  QNetworkCacheMetaData metaData(const QUrl&) override { return {}; }
  void updateMetaData(const QNetworkCacheMetaData&) override {}
  QIODevice* data(const QUrl&) override { return nullptr; }
  bool remove(const QUrl&) override { return false; }
  qint64 cacheSize() const override { return size; }
  QIODevice* prepare(const QNetworkCacheMetaData&) override { return nullptr; }
  void insert(QIODevice*) override {}
  // Empties nothing and only counts the calls.
  void clear() override { ++clears; }
};

}  // namespace

TEST(PerformanceManager, ModesAndAnnouncementsFollowTheCount) {
  app::PerformanceManager manager;
  QList<QVariantMap> posted;
  QObject observer;
  platform::NotificationCenter::defaultCenter().addObserver(
      &observer, "downloadCountChanged", [&](const platform::Notification& n) { posted << n.userInfo; });
  int changes = 0;
  QObject::connect(&manager, &app::PerformanceManager::changed, [&] { ++changes; });

  // Performance mode starts above 5 and ends at 3. Animations go off above 10 and come back at 7.
  // The logLine column expects a line only when a mode changes; for example, going from 5 to 6
  // logs "Performance mode enabled".
  const struct {
    int count;
    bool performanceMode;
    bool animations;
    bool announced;
    const char* logLine;  // the one line this report writes, if any
  } steps[] = {
      {4, false, true, true, nullptr},  // fewer animations are advised before the mode begins
      {5, false, true, true, nullptr},
      {6, true, true, true, "🔄 Performance mode enabled - Downloads: 6"},
      {6, true, true, false, nullptr},  // the same count again: no announcement, no line
      {10, true, true, true, nullptr},
      {11, true, false, true, "🎬 Animations disabled - Downloads: 11"},
      {7, true, true, true, "🎬 Animations enabled - Downloads: 7"},
      {3, false, true, true, "🔄 Performance mode disabled - Downloads: 3"},
  };
  // Every call to updateActiveDownloadCount is counted, repeats included.
  int reports = 0;
  for (const auto& step : steps) {
    // A fresh capture for each step, so it holds only the lines of this report.
    LogCapture log;
    const qsizetype before = posted.size();
    manager.updateActiveDownloadCount(step.count);
    ++reports;
    EXPECT_EQ(manager.activeDownloadCount(), step.count);
    EXPECT_EQ(manager.isPerformanceModeEnabled(), step.performanceMode) << step.count;
    EXPECT_EQ(manager.animationsEnabled(), step.animations) << step.count;
    EXPECT_EQ(log.lines, step.logLine ? QStringList{step.logLine} : QStringList{}) << step.count;
    // ASSERT, so the last post is read only when this report added one.
    ASSERT_EQ(posted.size() - before, step.announced ? 1 : 0) << step.count;
    if (!step.announced) continue;
    const QVariantMap expected{{"count", step.count},
                               {"performanceMode", step.performanceMode},
                               {"animationsEnabled", step.animations},
                               {"shouldReduceAnimations", step.count >= 4}};
    EXPECT_EQ(posted.last(), expected) << step.count;
  }
  // The changed signal fires on every report, while posts skip a repeated count.
  EXPECT_EQ(changes, reports) << "observers hear every report, an equal count included";
}

// Above 1 GiB a light optimisation runs, and it empties the cache only when the cache is over 512
// MiB. Above 2 GiB a full clean-up runs and empties even a 1-byte cache. The boundary values of
// exactly 1 GiB and exactly 2 GiB fall to the lower tier.
TEST(MemoryManager, CleanupsByResidentSizeAndCacheSize) {
  constexpr quint64 GiB = quint64(1) << 30;
  constexpr quint64 MiB = quint64(1) << 20;
  const struct {
    quint64 resident;
    qint64 cached;
    const char* firstLine;  // nullptr: nothing runs
    bool cacheEmptied;
  } cases[] = {
      {GiB, 900 * MiB, nullptr, false},                                          // exactly 1 GiB
      {GiB + 1, 512 * MiB, "⚡ Performing light memory optimization...", false},  // cache not above 512 MiB
      {GiB + 1, 512 * MiB + 1, "⚡ Performing light memory optimization...", true},
      {2 * GiB, 0, "⚡ Performing light memory optimization...", false},  // exactly 2 GiB
      {2 * GiB + 1, 1, "🧹 Performing memory cleanup...", true},
  };
  for (const auto& c : cases) {
    app::MemoryManager memory;
    SizedCache cache;
    cache.size = c.cached;
    memory.addNetworkCache(&cache);
    // Replaces the reading of the resident size with the case's value.
    memory.readResidentSize = [&] { return c.resident; };
    LogCapture log;
    memory.checkMemoryUsage();
    if (c.firstLine) {
      // Any clean-up writes two lines; only the first one, which names the kind, is compared.
      ASSERT_EQ(log.lines.size(), 2) << c.resident;
      EXPECT_EQ(log.lines.first(), c.firstLine) << c.resident;
    } else {
      EXPECT_TRUE(log.lines.isEmpty()) << c.resident;
    }
    EXPECT_EQ(cache.clears, c.cacheEmptied ? 1 : 0) << c.resident << " " << c.cached;
  }
  // The real reading is checked only against bounds any running test stays within.
  const quint64 resident = app::MemoryManager::residentSize();
  EXPECT_GT(resident, 1 * MiB) << "read from the running process";
  EXPECT_LT(resident, 4 * GiB);
}
