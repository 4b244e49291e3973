#include "platform/Clock.h"
#include "platform/Dispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using platform::Clock;
using platform::ScopedManualClock;
using platform::Timer;

TEST(ManualClock, RunsDeferredStepsInDeadlineThenArrivalOrder) {
  ScopedManualClock clock;
  std::vector<std::string> order;
  platform::Dispatch::asyncAfter(1.0, nullptr, [&] { order.push_back("1.0a"); });
  platform::Dispatch::asyncAfter(0.5, nullptr, [&] { order.push_back("0.5"); });
  platform::Dispatch::async(nullptr, [&] {
    order.push_back("now");
    // Scheduled while running: lands after everything already due at this instant.
    platform::Dispatch::async(nullptr, [&] { order.push_back("now-nested"); });
  });
  platform::Dispatch::async(nullptr, [&] { order.push_back("now2"); });
  platform::Dispatch::asyncAfter(1.0, nullptr, [&] { order.push_back("1.0b"); });

  clock->runPending();
  EXPECT_EQ(order, (std::vector<std::string>{"now", "now2", "now-nested"}));
  clock->advance(999);
  EXPECT_EQ(order.size(), 4u);
  clock->advance(1);
  EXPECT_EQ(order, (std::vector<std::string>{"now", "now2", "now-nested", "0.5", "1.0a", "1.0b"}));
  EXPECT_EQ(clock->monotonicMs(), 1000);
}

TEST(ManualClock, StepOfADestroyedOwnerDoesNothing) {
  ScopedManualClock clock;
  int runs = 0;
  auto owner = std::make_unique<QObject>();
  platform::Dispatch::asyncAfter(0.1, owner.get(), [&] { ++runs; });
  platform::Dispatch::asyncAfter(0.1, nullptr, [&] { ++runs; });
  owner.reset();
  clock->advance(200);
  EXPECT_EQ(runs, 1);
}

TEST(ManualClock, TimersRepeatStopAndDieWithTheirOwner) {
  ScopedManualClock clock;
  const QDateTime start = clock->now();
  int ticks = 0;
  int single = 0;
  auto repeating = std::make_unique<Timer>(*clock);
  repeating->onTimeout = [&] {
    ++ticks;
    if (ticks == 3) repeating->stop();
  };
  repeating->start(1000);
  Timer once(*clock);
  once.setSingleShot(true);
  once.onTimeout = [&] { ++single; };
  once.start(1500);

  clock->advance(10'000);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(single, 1);
  EXPECT_FALSE(repeating->isActive());
  EXPECT_FALSE(once.isActive());
  EXPECT_EQ(start.msecsTo(clock->now()), 10'000);

  repeating->start(100);
  repeating.reset();  // destroying a running timer cancels it
  clock->advance(1000);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST(SystemClock, RunsStepsOnTheEventLoopInOrder) {
  std::vector<int> order;
  // A step runs by its deadline, steps of one deadline in the order they came. The step without a
  // delay comes first: posted after the others it could come after them, had the test been held
  // up for longer than their delay between posting them and posting it.
  platform::Dispatch::async(nullptr, [&] { order.push_back(-1); });
  for (int i = 0; i < 5; ++i) platform::Dispatch::asyncAfter(0.02, nullptr, [&order, i] { order.push_back(i); });
  Timer timer(Clock::current());
  int ticks = 0;
  timer.onTimeout = [&] { ++ticks; };
  timer.start(5);

  QElapsedTimer waited;
  waited.start();
  while ((order.size() < 6 || ticks < 3) && waited.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(order, (std::vector<int>{-1, 0, 1, 2, 3, 4}));
  EXPECT_GE(ticks, 3);
}

TEST(SystemClock, StepsPostedFromAnotherThreadRunOnTheMainThread) {
  Qt::HANDLE mainThread = QThread::currentThreadId();
  Qt::HANDLE ranOn = nullptr;
  std::thread worker([&] { platform::Dispatch::async(nullptr, [&] { ranOn = QThread::currentThreadId(); }); });
  worker.join();
  QElapsedTimer waited;
  waited.start();
  while (!ranOn && waited.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(ranOn, mainThread);
}

TEST(ManualClock, DroppingStepsThatOwnTimersIsSafe) {
  // A pending step may be the last owner of a timer on the same clock: dropping the step destroys
  // the timer, which cancels its own entry. Neither a cancel nor the clock's end may trip on that.
  auto clock = std::make_unique<platform::ManualClock>();
  auto stepOwningTimer = [&] {
    auto timer = std::make_shared<Timer>(*clock);
    timer->start(1000);
    return clock->schedule(500, nullptr, [timer] {});
  };
  const uint64_t step = stepOwningTimer();
  EXPECT_EQ(clock->pendingCount(), 2u);
  clock->cancel(step);
  EXPECT_EQ(clock->pendingCount(), 0u);

  stepOwningTimer();
  clock.reset();  // ends with both still pending
}
