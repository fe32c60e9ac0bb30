/*
 * Turns text into integers and values into text, counts dates and times as fractional days, and
 * keeps the program's argument list. Two function-local statics hold the shared state, a
 * replaceable clock and the arguments; each is built on first use, and no lock guards replacing
 * them. Now() builds its value with EncodeDate and EncodeTime unless a clock is set, and
 * FormatDateTime takes such a value apart again from the same day 0. Text or a format that cannot
 * be read raises EConvertError, while an index outside the argument list gives an empty string.
 */
#include "vcl/sysutils.h"

#include <QLocale>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>

namespace vcl {

namespace {
std::function<TDateTime()>& Clock() {
  static std::function<TDateTime()> clock;
  return clock;
}
std::vector<std::string>& CommandLine() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

// A sign and '$' exclude each other: "-$10" fails at '$' in the decimal loop, "$-1" at '-' in the
// hexadecimal one.
int StrToInt(const std::string& S) {
  auto invalid = [&] { return EConvertError("'" + S + "' is not a valid integer value"); };
  std::size_t i = 0;
  while (i < S.size() && S[i] == ' ') ++i;
  if (i == S.size()) throw invalid();
  if (S[i] == '$') {
    ++i;
    if (i == S.size()) throw invalid();
    std::uint64_t value = 0;
    for (; i < S.size(); ++i) {
      char c = S[i];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) throw invalid();
      value = value << 4 | std::uint64_t(digit);
      // Checked after every digit, so value has at most 32 bits before the next shift, however
      // long the text. "$1F" goes 1, then 1 << 4 | 15 = 31.
      if (value > 0xffffffffu) throw invalid();
    }
    return int(std::uint32_t(value));  // a 32-bit pattern: $FFFFFFFF is -1
  }
  bool negative = S[i] == '-';
  if (S[i] == '+' || S[i] == '-') ++i;
  if (i == S.size()) throw invalid();
  std::int64_t value = 0;
  for (; i < S.size(); ++i) {
    if (S[i] < '0' || S[i] > '9') throw invalid();
    value = value * 10 + (S[i] - '0');
    // One more than INT32_MAX passes here because the sign is applied later and "-2147483648"
    // needs that magnitude. The range test after the loop refuses it without the minus.
    if (value > std::int64_t(INT32_MAX) + 1) throw invalid();
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) throw invalid();
  return int(value);
}

int Div(int dividend, int divisor) {
  if (divisor == 0) throw EDivByZero("Division by zero");
  // C++ leaves INT_MIN / -1 undefined, so the negation is done in 64 bits.
  if (divisor == -1) return int(-std::int64_t(dividend));  // INT_MIN div -1 wraps as on the CPU
  return dividend / divisor;
}

std::string detail::Format(const std::string& format, const std::vector<FormatArg>& args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    char kind = i + 1 < format.size() ? format[++i] : '\0';
    if (kind == '%') {
      out += '%';
      continue;
    }
    // The size test comes first because the last one reads args[next]. Only text and number are
    // told apart, so %d and %u each accept either integer kind. A width is refused: in "%5d" the
    // kind read is '5'.
    if (next >= args.size() || (kind != 'd' && kind != 'u' && kind != 's') ||
        (kind == 's') != (args[next].kind == 's'))
      throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
    const FormatArg& a = args[next++];
    out += kind == 's' ? a.text : std::to_string(a.integer);
  }
  return out;
}

// 1 January 1900 gives 2, and dates before the epoch are negative. month must be 1 to 12; a day
// past the month's end runs on, so 30 February 2023 counts as 2 March.
TDateTime EncodeDate(int year, int month, int day) {
  using namespace std::chrono;
  sys_days date = year_month_day{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                 std::chrono::day(unsigned(day))};
  sys_days epoch = year_month_day{std::chrono::year(1899), December, std::chrono::day(30)};
  return double((date - epoch).count());
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  // Divides by the milliseconds in a day: 06:00 gives 21600000 / 86400000 = 0.25.
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / 86400000.0;
}

TDateTime Now() {
  if (Clock()) return Clock()();
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, ms);
}

void SetClock(std::function<TDateTime()> clock) {
  Clock() = std::move(clock);
}

namespace {
// The month names of the user's language settings (short, then full), read
// once: the stamp asks for one on every frame.
const std::string& MonthName(int month, bool full) {
  static const std::array<std::string, 24> names = [] {
    std::array<std::string, 24> n;
    QLocale locale = QLocale::system();
    for (int m = 1; m <= 12; ++m) {
      n[std::size_t(m - 1)] = locale.standaloneMonthName(m, QLocale::ShortFormat).toStdString();
      n[std::size_t(m + 11)] = locale.standaloneMonthName(m, QLocale::LongFormat).toStdString();
    }
    return n;
  }();
  // Short names fill 0 to 11 and full ones 12 to 23: full March is 12 + 3 - 1 = 14. month must be
  // 1 to 12.
  return names[std::size_t((full ? 12 : 0) + month - 1)];
}
}  // namespace

std::string FormatDateTime(const std::string& format, TDateTime dateTime) {
  using namespace std::chrono;
  // floor rather than truncation keeps the time of day positive before day 0: -0.75 is day -1 at
  // 0.25, which is 06:00.
  double days = std::floor(dateTime);
  auto ms = std::llround((dateTime - days) * 86400000.0);
  // Rounding can fill the day: 0.9999999999 gives 86400000 ms, which must become 00:00 of the next
  // day, not hour 24.
  if (ms >= 86400000) days += 1, ms -= 86400000;
  sys_days epoch = year_month_day{std::chrono::year(1899), December, std::chrono::day(30)};
  year_month_day date{epoch + std::chrono::days(std::int64_t(days))};
  int year = int(date.year()), month = int(unsigned(date.month())), day = int(unsigned(date.day()));
  int hour = int(ms / 3600000), minute = int(ms / 60000 % 60), second = int(ms / 1000 % 60);
  auto two = [](int v) {
    std::string digits = std::to_string(v);
    if (v < 10) digits.insert(digits.begin(), '0');
    return digits;
  };

  std::string out;
  // Set by an hour and cleared by the next other letter; separators and quoted text leave it
  // alone. In "hh:mm mm" the first mm is therefore the minute and the second the month.
  bool afterHour = false;
  for (std::size_t i = 0; i < format.size();) {
    char c = format[i];
    char lower = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    std::size_t run = 1;
    while (i + run < format.size() && (format[i + run] | 0x20) == lower) ++run;
    if (c == '"' || c == '\'') {
      std::size_t end = format.find(c, i + 1);
      // A quote that is never closed takes the rest of the format as its literal; the min below
      // then keeps i from passing the end.
      if (end == std::string::npos) end = format.size();
      out += format.substr(i + 1, end - i - 1);
      i = std::min(end + 1, format.size());
      continue;
    }
    switch (lower) {
      case 'd':
        if (run > 2)
          throw EConvertError("Date format '" + format + "': day names are not supported");
        out += run == 1 ? std::to_string(day) : two(day);
        break;
      case 'm':
        if (afterHour && run <= 2) {
          out += run == 1 ? std::to_string(minute) : two(minute);
        } else if (run <= 2) {
          out += run == 1 ? std::to_string(month) : two(month);
        } else {
          out += MonthName(month, run > 3);
        }
        break;
      case 'y':
        out += run <= 2 ? two(year % 100) : std::to_string(year);
        break;
      case 'h':
        out += run == 1 ? std::to_string(hour) : two(hour);
        break;
      case 'n':
        out += run == 1 ? std::to_string(minute) : two(minute);
        break;
      case 's':
        out += run == 1 ? std::to_string(second) : two(second);
        break;
      default:
        if (lower >= 'a' && lower <= 'z')
          throw EConvertError("Date format '" + format + "': '" + std::string(1, c) +
                              "' is not supported");
        out.append(run, c);
    }
    if (lower == 'h')
      afterHour = true;
    else if (lower >= 'a' && lower <= 'z')
      afterHour = false;
    i += run;
  }
  return out;
}

int ParamCount() {
  // The program's own name is not counted, and the empty list is handled apart so that it gives 0,
  // not -1.
  return CommandLine().empty() ? 0 : int(CommandLine().size()) - 1;
}

std::string ParamStr(int index) {
  if (index < 0 || std::size_t(index) >= CommandLine().size()) return {};
  return CommandLine()[std::size_t(index)];
}

void SetCommandLine(std::vector<std::string> args) {
  CommandLine() = std::move(args);
}

}  // namespace vcl
