// The one error shape inside the platform: an operation gives its value or
// a Failure that says why, in words a user can read in an error box.
// Exceptions are kept for where the component library raises them to the
// program.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

struct Failure {
  std::string text;
};

// Nothing to give back but success: Result<> holds Done.
struct Done {};

// A value or a failure. F is the stack's failure type: vidwin's is Failure;
// a stack whose failures also say which exception they become at the
// library's edge brings its own.
template <class T = Done, class F = Failure>
class [[nodiscard]] Result {
 public:
  Result() requires std::is_same_v<T, Done> : v_(Done{}) {}
  Result(T value) : v_(std::move(value)) {}
  Result(F failure) : v_(std::move(failure)) {}
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const F& failure() const { return std::get<1>(v_); }

 private:
  std::variant<T, F> v_;
};

}  // namespace platform

// Returns the failure of `expression`, a Result of the calling function's
// failure type, from the calling function; on success goes on, its value
// unused. The early return of both stacks.
#define TRY(expression)                                                      \
  do {                                                                       \
    if (auto&& tried_ = (expression); !tried_.ok()) return tried_.failure(); \
  } while (0)
