// The one shape of a failure inside the component library: a value, or a
// failure in words a user can read. Only the library's edges raise, where its
// contract with the program says so (TBitmap::LoadFromFile raises the failure
// of the file it reads); everything below them returns.
#pragma once

#include <string>

#include "vcl16/sysutils.h"
#include "win/result.h"

namespace vcl16 {

struct Failure {
  // Which of the library's failures it is, once raised to the program.
  enum class Kind {
    InvalidGraphic,  // not a valid bitmap, or one not supported (EInvalidGraphic)
    Open,            // the file cannot be opened, or is no regular file (EFOpenError)
    Read,            // the file was opened but cannot be read (EReadError)
  };
  Kind kind;
  std::string text;
};

// A value or a failure; Result<> is success without a value.
template <class T = platform::Done>
using Result = platform::Result<T, Failure>;

// Raises `failure` as the library's exception of its kind.
[[noreturn]] inline void Raise(const Failure& failure) {
  switch (failure.kind) {
    case Failure::Kind::Open:
      throw EFOpenError(failure.text);
    case Failure::Kind::Read:
      throw EReadError(failure.text);
    case Failure::Kind::InvalidGraphic:
      break;
  }
  throw EInvalidGraphic(failure.text);
}

}  // namespace vcl16
