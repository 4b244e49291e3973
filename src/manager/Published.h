#pragma once

#include <functional>
#include <utility>

namespace manager {

// A published property of a view model: reading is plain, every assignment (equal values
// included) announces the change through the owner's notifier before returning.
template <typename T>
class Published {
 public:
  explicit Published(std::function<void()> notify, T initial = T{})
      : value_(std::move(initial)), notify_(std::move(notify)) {}

  const T& operator()() const { return value_; }
  const T& get() const { return value_; }
  void set(T value) {
    value_ = std::move(value);
    if (notify_) notify_();
  }
  // Changes the value in place, then announces it.
  template <typename F>
  void modify(F&& change) {
    change(value_);
    if (notify_) notify_();
  }

 private:
  T value_;
  std::function<void()> notify_;
};

}  // namespace manager
