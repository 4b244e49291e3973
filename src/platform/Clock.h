#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QTimer;

namespace platform {

class Clock;

// A timer made by the clock. The callback runs on the main thread; destroying the timer cancels it.
class Timer {
 public:
  explicit Timer(Clock& clock);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void setSingleShot(bool singleShot) { singleShot_ = singleShot; }
  bool isSingleShot() const { return singleShot_; }
  // Starts (or restarts) the timer; it fires every `intervalMs` until stopped.
  void start(int64_t intervalMs);
  void stop();
  bool isActive() const { return entry_ != 0; }
  int64_t interval() const { return intervalMs_; }

  std::function<void()> onTimeout;

 private:
  void arm();
  Clock& clock_;
  std::weak_ptr<int> clockAlive_;  // the clock may go away first (a test's clock)
  std::shared_ptr<bool> alive_;
  uint64_t entry_ = 0;
  int64_t intervalMs_ = 0;
  bool singleShot_ = false;
};

// Where time and timers come from. The program runs on the system clock; tests install a
// ManualClock and move time by hand. Deferred steps with equal deadlines run first in, first out.
class Clock : public QObject {
  Q_OBJECT
 public:
  ~Clock() override;

  static Clock& current();
  // Installs a clock in place of the system clock (nullptr restores it). Not owned.
  static void setCurrent(Clock* clock);

  virtual QDateTime now() const = 0;     // wall-clock time, UTC
  virtual int64_t monotonicMs() const = 0;

  // Runs `step` after `delayMs` on the main thread, unless `owner` (when given) is gone by then.
  // Safe to call from any thread. Returns an id that `cancel` accepts.
  uint64_t schedule(int64_t delayMs, QObject* owner, std::function<void()> step) {
    return schedule(delayMs, owner, std::move(step), false);
  }
  void cancel(uint64_t id);
  size_t pendingCount() const;
  // Deadline (monotonic ms) of the earliest deferred step that is not a timer's, or -1.
  int64_t nextDeferredStep() const;
  // Expires when the clock is destroyed.
  std::weak_ptr<int> lifeToken() const { return lifeToken_; }

 protected:
  Clock();
  // Runs every step whose deadline is at or before `untilMs`, in order.
  void runDue(int64_t untilMs);
  // Earliest deadline, or -1 when nothing is pending.
  int64_t nextDeadline() const;
  // Called (on any thread) when the earliest deadline may have changed.
  virtual void deadlinesChanged() {}

 private:
  friend class Timer;
  uint64_t schedule(int64_t delayMs, QObject* owner, std::function<void()> step, bool fromTimer);

  struct Entry {
    QPointer<QObject> owner;
    bool guarded = false;
    bool fromTimer = false;
    std::function<void()> step;
  };
  using Key = std::pair<int64_t, uint64_t>;  // deadline, sequence
  std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
  mutable std::mutex mutex_;
  std::map<Key, Entry> entries_;
  std::map<uint64_t, Key> keys_;
  uint64_t nextId_ = 1;
};

// The real clock: one precise Qt timer armed for the earliest deadline.
class SystemClock : public Clock {
  Q_OBJECT
 public:
  SystemClock();
  QDateTime now() const override;
  int64_t monotonicMs() const override;

 protected:
  void deadlinesChanged() override;

 private:
  Q_INVOKABLE void rearm();
  void fire();
  QTimer* timer_;
  int64_t startMs_;
};

// A clock for tests: time stands still until `advance` moves it; due steps run in order.
class ManualClock : public Clock {
  Q_OBJECT
 public:
  explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
  QDateTime now() const override;
  int64_t monotonicMs() const override { return nowMs_; }

  // Moves time forward by `ms`, running every step that becomes due, each at its own deadline.
  void advance(int64_t ms);
  // Runs what is due now (deferred steps with no delay).
  void runPending() { advance(0); }
  void setNow(const QDateTime& wall) { wallStart_ = wall.addMSecs(-nowMs_); }

 private:
  QDateTime wallStart_;
  int64_t nowMs_ = 0;
};

// RAII: installs a ManualClock for the scope of a test.
class ScopedManualClock {
 public:
  ScopedManualClock() { Clock::setCurrent(&clock_); }
  ~ScopedManualClock() { Clock::setCurrent(nullptr); }
  ManualClock& operator*() { return clock_; }
  ManualClock* operator->() { return &clock_; }

 private:
  ManualClock clock_;
};

}  // namespace platform
