#pragma once

#include "platform/Clock.h"
#include "platform/Result.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace platform {

class Operation;

// A caller's handle on one asynchronous operation (a probe, a resolution, a request to a service). Copyable and cheap; a
// default-made handle refers to nothing. Once `abort()` is called the operation stops its work and
// its completion never runs; otherwise the completion runs exactly once, on the thread that started
// the operation (the main thread), and never before the starting call has returned.
class Request {
 public:
  Request() = default;
  void abort() const;
  bool isPending() const;

 private:
  friend class Operation;
  explicit Request(Operation* operation) : operation_(operation) {}
  QPointer<Operation> operation_;
};

// Base of the operations behind a Request: ends once (answered or aborted), then deletes itself.
// Lives on the thread that made it and is driven from there only.
class Operation : public QObject {
 public:
  Request handle() { return Request(this); }
  void abort();
  bool isEnded() const { return ended_; }

  // The step under way (a request this operation made); aborted with the operation, replaced by
  // the next step. A step that ends the operation from its completion is fine.
  void follow(Request step);

  // Ends the operation when no answer came within `ms` (on the platform clock).
  void setTimeLimit(int64_t ms, std::function<void()> onExpiry);

 protected:
  Operation() = default;
  ~Operation() override;
  // Ends the operation and runs `deliver` (which calls the caller's completion). Only the first
  // end counts.
  void end(std::function<void()> deliver);
  // The same, from the event loop: for answers known before the starting call returns.
  void endSoon(std::function<void()> deliver);
  // Releases what the operation holds (a network reply, a page) when it ends either way.
  virtual void release() {}

 private:
  void stop();
  bool ended_ = false;
  Request step_;
  std::unique_ptr<platform::Timer> limit_;
};

// An operation that answers with a Result<T>.
template <typename T>
class Task : public Operation {
 public:
  using Completion = std::function<void(const Result<T>&)>;
  explicit Task(Completion completion) : completion_(std::move(completion)) {}

  void answer(const Result<T>& result) {
    end([completion = completion_, result] {
      if (completion) completion(result);
    });
  }
  void answerSoon(const Result<T>& result) {
    endSoon([completion = completion_, result] {
      if (completion) completion(result);
    });
  }

 private:
  Completion completion_;
};

}  // namespace platform
