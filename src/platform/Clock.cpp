/*
 * Clock keeps deferred steps in a map ordered by deadline, then by sequence number, and in a
 * second map from id to key that cancel uses. One mutex guards both maps. runDue removes due steps
 * one at a time and runs each outside the lock. SystemClock drives runDue from a single precise
 * QTimer rearmed for the earliest deadline, ManualClock from advance. Timer is a self-rearming
 * scheduled step; weak tokens on both sides let either the clock or the timer be destroyed first.
 */
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace platform {
namespace {

// Atomic so current() may be read on any thread while a test installs or removes its clock.
std::atomic<Clock*> g_override{nullptr};

int64_t steadyMs() {
  using namespace std::chrono;
  // Steady time, unaffected by wall-clock changes, so deadlines keep their spacing.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---------------------------------------------------------------- Timer

Timer::Timer(Clock& clock) : clock_(clock), clockAlive_(clock.lifeToken()), alive_(std::make_shared<bool>(true)) {}

Timer::~Timer() { stop(); }

void Timer::start(int64_t intervalMs) {
  // A restart first cancels the pending entry, so a timer never has two entries.
  stop();
  intervalMs_ = intervalMs < 0 ? 0 : intervalMs;
  arm();
}

void Timer::stop() {
  if (entry_ != 0) {
    if (!clockAlive_.expired()) clock_.cancel(entry_);
    entry_ = 0;
  }
}

void Timer::arm() {
  // When the clock is gone the timer stays inactive and start does nothing.
  if (clockAlive_.expired()) return;
  std::weak_ptr<bool> alive = alive_;
  // Scheduled with no owner; the weak alive flag instead stops the step from touching a Timer
  // destroyed after its entry already left the clock's map.
  entry_ = clock_.schedule(intervalMs_, nullptr, [this, alive] {
    if (alive.expired()) return;
    entry_ = 0;
    // A repeating timer rearms before its callback runs, so the callback may still stop or restart
    // it. A single-shot timer reads inactive during its callback.
    if (!singleShot_) arm();
    if (onTimeout) onTimeout();
  }, true);
}

// ---------------------------------------------------------------- Clock

Clock::Clock() = default;
Clock::~Clock() {
  // Timers still bound to this clock see it gone from here on; pending steps are dropped outside
  // the lock, since dropping one may destroy objects that own timers of their own.
  lifeToken_.reset();
  decltype(entries_) doomed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The entries are moved out under the lock and destroyed when doomed leaves scope, after the
    // lock is released.
    doomed.swap(entries_);
    keys_.clear();
  }
}

Clock& Clock::current() {
  if (Clock* c = g_override.load()) return *c;
  static SystemClock* system = [] {
    auto* clock = new SystemClock;  // lives for the whole process
    // The clock is moved to the application thread, so its QTimer fires on the main thread even
    // when the first call comes from another thread.
    if (auto* app = QCoreApplication::instance()) clock->moveToThread(app->thread());
    return clock;
  }();
  return *system;
}

void Clock::setCurrent(Clock* clock) { g_override.store(clock); }

uint64_t Clock::schedule(int64_t delayMs, QObject* owner, std::function<void()> step, bool fromTimer) {
  if (delayMs < 0) delayMs = 0;
  uint64_t id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = nextId_++;
    // The deadline is fixed at scheduling time from monotonicMs(). The id doubles as sequence
    // number, so equal deadlines run in the order scheduled.
    Key key{monotonicMs() + delayMs, id};
    // Only a step scheduled with an owner is guarded; with no owner the QPointer stays null and
    // the step runs regardless.
    entries_.emplace(key, Entry{QPointer<QObject>(owner), owner != nullptr, fromTimer, std::move(step)});
    keys_.emplace(id, key);
  }
  // Called after the lock is released, because SystemClock::rearm reads nextDeadline, which takes
  // the same non-recursive mutex.
  deadlinesChanged();
  return id;
}

void Clock::cancel(uint64_t id) {
  decltype(entries_)::node_type removed;  // destroyed after the lock is released: a step may own
                                          // objects whose destructors cancel steps of their own
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = keys_.find(id);
  if (it == keys_.end()) return;
  removed = entries_.extract(it->second);
  keys_.erase(it);
}

size_t Clock::pendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

int64_t Clock::nextDeferredStep() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, entry] : entries_) {
    // The map is walked in deadline order, so the first entry that is not a timer's has the
    // earliest such deadline.
    if (!entry.fromTimer) return key.first;
  }
  return -1;
}

int64_t Clock::nextDeadline() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.empty() ? -1 : entries_.begin()->first.first;
}

void Clock::runDue(int64_t untilMs) {
  for (;;) {
    Entry entry;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The lock is taken anew for each step, so a step may schedule or cancel others. A new step
      // due by untilMs still runs within this same call.
      if (entries_.empty() || entries_.begin()->first.first > untilMs) return;
      auto it = entries_.begin();
      keys_.erase(it->first.second);
      entry = std::move(it->second);
      entries_.erase(it);
    }
    // A guarded step whose owner has been destroyed is dropped without running.
    if (entry.guarded && entry.owner.isNull()) continue;
    if (entry.step) entry.step();
  }
}

// ---------------------------------------------------------------- SystemClock

SystemClock::SystemClock() : timer_(new QTimer(this)), startMs_(steadyMs()) {
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &SystemClock::fire);
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

int64_t SystemClock::monotonicMs() const { return steadyMs() - startMs_; }

void SystemClock::deadlinesChanged() {
  if (QThread::currentThread() == thread()) {
    rearm();
  } else {
    QMetaObject::invokeMethod(this, "rearm", Qt::QueuedConnection);
  }
}

void SystemClock::rearm() {
  int64_t next = nextDeadline();
  if (next < 0) {
    timer_->stop();
    return;
  }
  int64_t wait = next - monotonicMs();
  // A past deadline gives a wait of 0 and fires at once. Waits are capped at one day to fit the
  // int argument; fire rearms after each run anyway.
  timer_->start(static_cast<int>(std::clamp<int64_t>(wait, 0, 24LL * 3600 * 1000)));
}

void SystemClock::fire() {
  runDue(monotonicMs());
  rearm();
}

// ---------------------------------------------------------------- ManualClock

ManualClock::ManualClock(QDateTime start) : wallStart_(std::move(start)) {}

QDateTime ManualClock::now() const { return wallStart_.addMSecs(nowMs_); }

void ManualClock::advance(int64_t ms) {
  // Negative amounts move nothing. Time jumps to each deadline in turn, so a step reads its own
  // deadline from monotonicMs(): advance(100) with steps at 30 and 80 runs them at 30 and 80, then
  // settles at 100.
  const int64_t target = nowMs_ + (ms < 0 ? 0 : ms);
  for (;;) {
    int64_t next = nextDeadline();
    if (next < 0 || next > target) break;
    // A step already overdue runs at the current time; time never moves backwards.
    if (next > nowMs_) nowMs_ = next;
    runDue(nowMs_);
  }
  nowMs_ = target;
}

}  // namespace platform
