// Run-time support the component library offers: the base exception class
// and its kin, integer conversion, message formatting, dates and times, and
// the command line.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vcl {

// The base exception class: carries its message text.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  std::string Message;
};

class EConvertError : public Exception {
  using Exception::Exception;
};
class EIntError : public Exception {
  using Exception::Exception;
};
class EDivByZero : public EIntError {
  using EIntError::EIntError;
};
class EOutOfResources : public Exception {
  using Exception::Exception;
};

// Strict conversion: leading spaces, then an optional sign and decimal digits
// within the signed 32-bit range, or '$' and hexadecimal digits read as a
// 32-bit pattern; nothing may follow. Raises EConvertError
// "'%s' is not a valid integer value".
int StrToInt(const std::string& S);

// Integer division that raises EDivByZero "Division by zero" for a zero divisor.
int Div(int dividend, int divisor);

// Fills %d (integer), %u (unsigned), %s (text) and %% in order; anything else
// in the format raises EConvertError.
namespace detail {
struct FormatArg {
  FormatArg(int v) : kind('d'), integer(v) {}
  FormatArg(long v) : kind('d'), integer(v) {}
  FormatArg(unsigned v) : kind('u'), integer(v) {}
  FormatArg(const char* v) : kind('s'), text(v ? v : "") {}
  FormatArg(const std::string& v) : kind('s'), text(v) {}
  char kind;
  std::int64_t integer = 0;
  std::string text;
};
std::string Format(const std::string& format, const std::vector<FormatArg>& args);
}  // namespace detail

template <class... Args>
std::string Format(const std::string& format, const Args&... args) {
  return detail::Format(format, {detail::FormatArg(args)...});
}

// Local date and time: whole days since 30 December 1899 plus the elapsed
// fraction of the day.
using TDateTime = double;

TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
// The current local date and time, from the clock below.
TDateTime Now();
// Replaces the clock Now() reads (an empty function restores the system clock).
void SetClock(std::function<TDateTime()> clock);

// Formats with the patterns d, dd, m, mm, mmm, mmmm, yy, yyyy, h, hh, n, nn, s,
// ss ("m" right after an hour means minutes), "..." or '...' literals; month
// names come from the user's locale. Other letters raise EConvertError.
std::string FormatDateTime(const std::string& format, TDateTime dateTime);

// The command line: ParamStr(0) is the program, 1..ParamCount() its arguments.
int ParamCount();
std::string ParamStr(int index);
void SetCommandLine(std::vector<std::string> args);

}  // namespace vcl
