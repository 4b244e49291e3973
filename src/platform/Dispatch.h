#pragma once

#include <QObject>

#include <functional>

namespace platform::Dispatch {

// The main queue. Steps run on the main thread in first-in, first-out order among equal deadlines;
// a step whose owner (when given) is gone by then does nothing. Time comes from Clock::current().
void async(QObject* owner, std::function<void()> step);
void asyncAfter(double seconds, QObject* owner, std::function<void()> step);

}  // namespace platform::Dispatch
