// The one error shape inside the platform: an operation gives its value or
// a Failure that says why, in words a user can read in an error box.
// Exceptions are kept for where the component library raises them to the
// program.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace platform {

struct Failure {
  std::string text;
};

// Nothing to give back but success: Result<> holds Done.
struct Done {};

template <class T = Done>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Failure failure) : v_(std::move(failure)) {}
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const Failure& failure() const { return std::get<1>(v_); }

 private:
  std::variant<T, Failure> v_;
};

}  // namespace platform
