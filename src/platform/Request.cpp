/*
 * Implements how an operation ends. Abort and end each mark it ended once, stop its time limit and
 * its current step, release what it holds and schedule its deletion. End then runs the delivery,
 * and endSoon defers the whole ending to the event loop.
 */
#include "platform/Request.h"

#include <QMetaObject>

namespace platform {

void Request::abort() const {
  if (operation_) operation_->abort();
}

bool Request::isPending() const { return operation_ && !operation_->isEnded(); }

Operation::~Operation() = default;

void Operation::abort() {
  if (ended_) return;
  ended_ = true;
  stop();
  deleteLater();
}

void Operation::follow(Request step) {
  if (ended_) {
    // A step handed to an operation that has already ended is aborted at once, so it cannot
    // outlive it.
    step.abort();
    return;
  }
  step_ = std::move(step);
}

void Operation::setTimeLimit(int64_t ms, std::function<void()> onExpiry) {
  limit_ = std::make_unique<platform::Timer>(platform::Clock::current());
  limit_->setSingleShot(true);
  limit_->onTimeout = [this, onExpiry = std::move(onExpiry)] {
    if (!ended_) onExpiry();
  };
  limit_->start(ms);
}

void Operation::end(std::function<void()> deliver) {
  if (ended_) return;
  ended_ = true;
  stop();
  deleteLater();
  // deleteLater only takes effect on the event loop, so the object is still alive while deliver
  // runs.
  deliver();
}

void Operation::endSoon(std::function<void()> deliver) {
  QMetaObject::invokeMethod(
      this, [this, deliver = std::move(deliver)]() mutable { end(std::move(deliver)); }, Qt::QueuedConnection);
}

void Operation::stop() {
  if (limit_) limit_->stop();  // kept until the operation goes: it may be the caller right now
  // step_ is emptied before the step is aborted, so anything that abort sets off finds no step
  // left to abort.
  Request step = std::move(step_);
  step_ = Request();
  step.abort();
  release();
}

}  // namespace platform
