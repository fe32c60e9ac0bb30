// The component library's failures. Each carries a message; ClassName() is the
// name the unhandled-failure report shows.
#pragma once

#include <stdexcept>
#include <string>

namespace vcl16 {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& Msg) : std::runtime_error(Msg) {}
  std::string Message() const { return what(); }
  virtual const char* ClassName() const { return "Exception"; }
};

#define VCL16_EXCEPTION(Name, Base)                          \
  class Name : public Base {                                 \
   public:                                                   \
    using Base::Base;                                        \
    const char* ClassName() const override { return #Name; } \
  }

// A file could not be opened (missing, unreadable, or not a regular file).
VCL16_EXCEPTION(EFOpenError, Exception);
// A file or clipboard image that is not a valid bitmap.
VCL16_EXCEPTION(EInvalidGraphic, Exception);
// A bitmap file that could be opened but not read to its end.
VCL16_EXCEPTION(EReadError, Exception);
// The clipboard could not be reached.
VCL16_EXCEPTION(EClipboardException, Exception);

#undef VCL16_EXCEPTION

}  // namespace vcl16
