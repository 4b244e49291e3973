/*
 * Dispatch hands each step to Clock::current() with its owner; async schedules it with no delay.
 */
#include "platform/Dispatch.h"

#include "platform/Clock.h"

#include <cmath>

namespace platform::Dispatch {

void async(QObject* owner, std::function<void()> step) {
  Clock::current().schedule(0, owner, std::move(step));
}

void asyncAfter(double seconds, QObject* owner, std::function<void()> step) {
  // Negative, zero, NaN and infinite delays all become 0 ms; 1.5 seconds rounds to 1500 ms, and
  // 0.0004 to 0.
  const double ms = std::isfinite(seconds) && seconds > 0 ? std::llround(seconds * 1000.0) : 0;
  Clock::current().schedule(static_cast<int64_t>(ms), owner, std::move(step));
}

}  // namespace platform::Dispatch
