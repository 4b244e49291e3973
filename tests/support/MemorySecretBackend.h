#pragma once

#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QMap>
#include <QMetaObject>
#include <QObject>

#include <deque>
#include <functional>
#include <memory>

namespace testsupport {

// A secret store in memory for tests. Each job answers on the next turn of the event loop, or, while
// held, waits until the test lets it answer (`release`) or never answers (a locked keyring). Its
// items can be looked at and set directly; a job, or every job (no Secret Service), can be made to
// fail.
class MemorySecretBackend : public platform::SecretBackend {
 public:
  struct State {
    QMap<QString, QByteArray> items;
    bool hold = false;
    bool failNext = false;
    bool failAll = false;
    std::deque<std::function<void()>> held;
    int jobs = 0;
  };

  explicit MemorySecretBackend(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Held jobs live in the state, so they reach it without owning it.
  void read(const QString& key, Done done) override {
    run([state = state_.get(), key, done] {
      if (!state->items.contains(key)) return done({platform::SecretOutcome::Status::notFound, {}, "not found"});
      done({platform::SecretOutcome::Status::ok, state->items.value(key), {}});
    }, done);
  }
  void write(const QString& key, const QByteArray& data, Done done) override {
    run([state = state_.get(), key, data, done] {
      state->items.insert(key, data);
      done({platform::SecretOutcome::Status::ok, {}, {}});
    }, done);
  }
  void remove(const QString& key, Done done) override {
    run([state = state_.get(), key, done] {
      state->items.remove(key);
      done({platform::SecretOutcome::Status::ok, {}, {}});
    }, done);
  }

  // Lets the held jobs answer, in order.
  static void release(State& state) {
    while (!state.held.empty()) {
      auto job = std::move(state.held.front());
      state.held.pop_front();
      job();
    }
  }

 private:
  void run(std::function<void()> job, const Done& done) {
    ++state_->jobs;
    if (state_->failNext || state_->failAll) {
      state_->failNext = false;
      job = [done] { done({platform::SecretOutcome::Status::failed, {}, "The keyring refused"}); };
    }
    if (state_->hold) {
      state_->held.push_back(std::move(job));
      return;
    }
    // A job queued for the next turn answers only while the state is there.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive = std::weak_ptr<State>(state_), job = std::move(job)] {
          if (alive.lock()) job();
        },
        Qt::QueuedConnection);
  }
  std::shared_ptr<State> state_;
};

}  // namespace testsupport
