#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace platform {

// A failure as an asynchronous operation reports it: where it comes from, a code, a text for the
// log and the user.
struct Failure {
  QString domain;
  int code = 0;
  QString description;
};

// A value or the error that prevented it.
template <typename T, typename E = Failure>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}
  bool ok() const { return state_.index() == 0; }
  const T& value() const { return std::get<0>(state_); }
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

}  // namespace platform
