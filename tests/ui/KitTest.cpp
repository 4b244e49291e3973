#include "app/PerformanceManager.h"
#include "ui/kit/Animation.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using ui::kit::Spring;
using ui::kit::Timing;

// A spring from (response, damping) settles at 1; below critical damping it overshoots first.
TEST(Spring, SettlesAndOvershootsOnlyWhenUnderdamped) {
  struct Case {
    double response, damping;
    bool overshoots;
  };
  for (const Case& c : {Case{0.5, 0.8, true}, Case{0.3, 0.7, true}, Case{0.5, 1.0, false}}) {
    const Spring spring(c.response, c.damping);
    const double settle = spring.settlingSeconds();
    double peak = 0;
    for (int i = 0; i <= 200; ++i) peak = std::max(peak, spring.valueAt(settle * i / 200));
    EXPECT_EQ(peak > 1.001, c.overshoots) << c.response << " " << c.damping;
    EXPECT_NEAR(spring.valueAt(settle), 1.0, 0.002);
    const Timing timing = Timing::spring(c.response, c.damping);
    EXPECT_DOUBLE_EQ(timing.ease(0), 0.0);
    EXPECT_DOUBLE_EQ(timing.ease(1), 1.0);
    EXPECT_NEAR(timing.durationMs, settle * 1000, 1);
  }
}

// With animations off (many downloads), the end value is applied at once; with them on, the
// value moves and arrives at the end.
TEST(AnimateOrSet, FollowsTheAnimationsFlag) {
  app::PerformanceManager performance;
  QObject owner;
  std::vector<double> applied;
  int finished = 0;
  auto run = [&] {
    return ui::kit::animateOrSet(&owner, performance, 0.0, 1.0, Timing::easeInOut(0.05),
                                 [&](double v) { applied.push_back(v); }, [&] { ++finished; });
  };

  performance.updateActiveDownloadCount(app::PerformanceManager::maxConcurrentDownloads + 1);
  ASSERT_FALSE(performance.animationsEnabled());
  EXPECT_EQ(run(), nullptr);
  EXPECT_EQ(applied, std::vector<double>{1.0});
  EXPECT_EQ(finished, 1);

  applied.clear();
  performance.updateActiveDownloadCount(0);
  EXPECT_NE(run(), nullptr);
  EXPECT_EQ(finished, 1) << "nothing ends before the event loop runs";
  QElapsedTimer waited;
  waited.start();
  while (finished < 2 && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(finished, 2);
  ASSERT_FALSE(applied.empty());
  EXPECT_DOUBLE_EQ(applied.back(), 1.0);
}

}  // namespace
