#include "manager/RealTimeSpeedTracker.h"

#include "platform/Clock.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using manager::RealTimeSpeedTracker;
using Tracker = RealTimeSpeedTracker::AdaptiveSpeedTracker;

namespace {

// Sets the default locale for one test and puts the previous one back.
class ScopedDefaultLocale {
 public:
  explicit ScopedDefaultLocale(const QLocale& locale) : saved_(QLocale()) { QLocale::setDefault(locale); }
  ~ScopedDefaultLocale() { QLocale::setDefault(saved_); }

 private:
  QLocale saved_;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(RealTimeSpeedTrackerFormat, SpeedTextsRoundHalfUp) {
  ScopedDefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0.00 KB"},
      {-5, "0.00 KB"},
      {kNaN, "0.00 KB"},
      {kInf, "0.00 GB"},
      {0.001, "0.00 B"},
      {512, "512.00 B"},
      {1023.999, "1024.00 B"},
      {999.995, "1000.00 B"},  // the carry runs through every digit
      {0.125, "0.13 B"},       // a binary-exact half: printf would give 0.12
      {2.675, "2.68 B"},       // rounded as written, not as the nearest double lies
      {1024, "1 KB"},
      {1536, "2 KB"},
      {2560, "3 KB"},  // 2.5: printf's half-to-even would give 2
      {3583, "3 KB"},
      {1048575, "1024 KB"},
      {1048576, "1.00 MB"},
      {1179648, "1.13 MB"},  // 1.125
      {1610612736, "1.50 GB"},
      {1e15, "931322.57 GB"},  // no grouping
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RealTimeSpeedTracker::formatSpeed(c.value), QString::fromUtf8(c.text)) << c.value;
  }
}

TEST(RealTimeSpeedTrackerFormat, SpeedTextsFollowTheDefaultLocale) {
  {
    ScopedDefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    const struct {
      double value;
      const char* text;
    } cases[] = {
        {0, "0.00 KB"},  // the fixed text of "nothing measured"
        {kInf, "0.00 GB"},
        {512.5, "512,50 B"},
        {0.125, "0,13 B"},
        {2560, "3 KB"},
        {1234567, "1,18 MB"},
        {1610612736, "1,50 GB"},
        {1e15, "931322,57 GB"},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(RealTimeSpeedTracker::formatSpeed(c.value), QString::fromUtf8(c.text)) << c.value;
    }
  }
  {
    // A locale with digits of its own writes them, with its own separator.
    ScopedDefaultLocale arabic(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QLocale locale;
    ASSERT_NE(locale.zeroDigit(), "0");
    EXPECT_EQ(RealTimeSpeedTracker::formatSpeed(1610612736),
              locale.toString(1) + locale.decimalPoint() + locale.toString(5) + locale.toString(0) + " GB");
  }
  EXPECT_EQ(RealTimeSpeedTracker::formatSpeed(512.5), "512.50 B");  // the default is back
}

TEST(RealTimeSpeedTrackerFormat, TimeTexts) {
  const struct {
    qint64 seconds;
    const char* text;
  } cases[] = {
      {-5, "00:00"},      {0, "00:00"},       {1, "00:01"},         {59, "00:59"},
      {60, "01:00"},      {61, "01:01"},      {3599, "59:59"},      {3600, "01:00:00"},
      {3661, "01:01:01"}, {86399, "23:59:59"}, {360000, "100:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RealTimeSpeedTracker::formatTime(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
  }
}

class AdaptiveSpeedTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    RealTimeSpeedTracker::shared().trackers.clear();
  }
  void TearDown() override {
    RealTimeSpeedTracker::shared().trackers.clear();
    QLocale::setDefault(saved_);
  }
  void advance(int64_t ms) { clock_->advance(ms); }

  QLocale saved_;
  platform::ScopedManualClock clock_;
};

TEST_F(AdaptiveSpeedTrackerTest, FirstUpdateTakesNoSample) {
  Tracker idle;
  const auto starting = idle.update(0);
  EXPECT_EQ(starting.speed, 0);
  EXPECT_EQ(starting.text, "Starting...");
  EXPECT_FALSE(idle.isFirstUpdate());
  EXPECT_EQ(idle.startTime(), clock_->now());

  Tracker busy;
  const auto connecting = busy.update(4096);
  EXPECT_EQ(connecting.speed, 0);
  EXPECT_EQ(connecting.text, "Connecting...");
  EXPECT_EQ(busy.lastBytes(), 4096);
  EXPECT_EQ(busy.sampleCount(), 0);
  EXPECT_TRUE(busy.speedHistory().empty());
}

TEST_F(AdaptiveSpeedTrackerTest, SamplesFollowTheVariance) {
  Tracker t;
  t.update(0);

  // A variance of 0 selects the 2.0 s interval: nothing is taken before it has passed.
  for (int64_t step : {300, 1000, 699}) {
    advance(step);
    const auto early = t.update(100000);
    EXPECT_EQ(early.speed, 0);
    EXPECT_EQ(early.text, "0.00 KB");
    EXPECT_EQ(t.lastBytes(), 0);
    EXPECT_EQ(t.sampleCount(), 0);
  }

  // The first sample is the instantaneous speed and leaves the variance at 0.
  advance(1);  // 2.0 s after the first update
  auto r = t.update(4096);
  EXPECT_DOUBLE_EQ(r.speed, 2048);
  EXPECT_EQ(r.text, "2 KB");
  EXPECT_EQ(t.variance(), 0);
  EXPECT_EQ(t.sampleCount(), 1);
  EXPECT_EQ(t.lastTimestamp(), clock_->now());

  // So the next sample again waits 2.0 s, and answers the current figure meanwhile.
  advance(1500);
  r = t.update(8192);
  EXPECT_DOUBLE_EQ(r.speed, 2048);
  EXPECT_EQ(r.text, "2 KB");
  EXPECT_EQ(t.lastBytes(), 4096);

  // Second sample: alpha 0.45 (low variance), then the variance from the new figure.
  advance(500);
  r = t.update(12288);
  const double smoothed = 2048 * (1 - 0.3 * 1.5) + 4096 * (0.3 * 1.5);
  EXPECT_DOUBLE_EQ(r.speed, smoothed);
  EXPECT_DOUBLE_EQ(t.variance(), (4096 - smoothed) * (4096 - smoothed) * 0.05);
  ASSERT_GT(t.variance(), 50000);

  // An erratic transfer is sampled every 0.5 s with alpha 0.15, and the variance is capped.
  advance(500);
  r = t.update(12288 + 512);
  const double erratic = smoothed * 0.85 + 1024 * 0.15;
  EXPECT_DOUBLE_EQ(r.speed, erratic);
  EXPECT_EQ(t.variance(), 100000);
  EXPECT_EQ(t.sampleCount(), 3);
  EXPECT_EQ(t.speedHistory(), (std::vector<double>{2048, 4096, 1024}));
}

TEST_F(AdaptiveSpeedTrackerTest, SmallerCountsAreIgnoredAndStallsDecay) {
  Tracker t;
  t.update(10000);
  advance(2000);
  t.update(30000);  // 10000 B/s
  ASSERT_DOUBLE_EQ(t.smoothedSpeed(), 10000);

  advance(2000);
  auto r = t.update(20000);  // below the last count: ignored
  EXPECT_DOUBLE_EQ(r.speed, 10000);
  EXPECT_EQ(r.text, "10 KB");
  EXPECT_EQ(t.lastBytes(), 30000);
  EXPECT_EQ(t.sampleCount(), 1);

  // The same count again: a sample of 0 B/s decays the figure by (1 - alpha) and never below 0.
  r = t.update(30000);
  EXPECT_DOUBLE_EQ(r.speed, 10000 * (1 - 0.3 * 1.5));
  EXPECT_EQ(t.sampleCount(), 2);
  ASSERT_GT(t.variance(), 50000);  // from here on alpha is 0.15
  for (int i = 0; i < 20; ++i) {
    advance(2000);
    r = t.update(30000);
  }
  EXPECT_NEAR(r.speed, 10000 * 0.55 * std::pow(0.85, 20), 1e-6);
  EXPECT_GT(r.speed, 0);
}

TEST_F(AdaptiveSpeedTrackerTest, ResumeStatesAndReset) {
  const QUuid id = QUuid::createUuid();
  auto tracker = std::make_shared<Tracker>();
  RealTimeSpeedTracker::shared().trackers[id] = tracker;
  tracker->update(1000);
  advance(2000);
  tracker->update(5000);
  ASSERT_GT(tracker->smoothedSpeed(), 0);
  const double variance = tracker->variance();

  RealTimeSpeedTracker::shared().markResuming(id);
  EXPECT_EQ(tracker->resumeState(), Tracker::ResumeState::waitingForConnection);
  EXPECT_EQ(tracker->smoothedSpeed(), 0);
  EXPECT_EQ(tracker->lastBytes(), 5000);

  advance(300);
  auto r = tracker->update(5000);
  EXPECT_EQ(r.speed, 0);
  EXPECT_EQ(r.text, "Resuming...");
  r = tracker->update(6000);
  EXPECT_EQ(r.speed, 0);
  EXPECT_EQ(r.text, "Connecting...");
  EXPECT_EQ(tracker->resumeState(), Tracker::ResumeState::notResuming);
  EXPECT_EQ(tracker->variance(), variance);

  // The next sample becomes the figure outright, because the resume cleared it.
  advance(2000);
  r = tracker->update(10000);
  EXPECT_DOUBLE_EQ(r.speed, 2000);

  // An unknown id changes nothing; a reset returns to the first-update state.
  RealTimeSpeedTracker::shared().markResuming(QUuid::createUuid());
  EXPECT_EQ(RealTimeSpeedTracker::shared().trackers.size(), 1u);
  EXPECT_EQ(tracker->resumeState(), Tracker::ResumeState::notResuming);

  tracker->reset();
  EXPECT_TRUE(tracker->isFirstUpdate());
  EXPECT_EQ(tracker->smoothedSpeed(), 0);
  EXPECT_EQ(tracker->variance(), 0);
  EXPECT_EQ(tracker->sampleCount(), 0);
  EXPECT_EQ(tracker->lastBytes(), 0);
  EXPECT_FALSE(tracker->startTime().has_value());
  EXPECT_TRUE(tracker->speedHistory().empty());
  EXPECT_EQ(tracker->update(0).text, "Starting...");
}

TEST_F(AdaptiveSpeedTrackerTest, SampleCountCyclesAndHistoryIsBounded) {
  Tracker t;
  qint64 bytes = 0;
  t.update(bytes);
  for (int i = 1; i <= 1100; ++i) {
    advance(2000);
    bytes += 4096;
    t.update(bytes);
    if (i == 1000 || i == 1099) {
      EXPECT_EQ(t.sampleCount(), i);
    }
  }
  EXPECT_EQ(t.sampleCount(), 500);
  EXPECT_EQ(t.speedHistory().size(), 50u);
  EXPECT_DOUBLE_EQ(t.smoothedSpeed(), 2048);
}
