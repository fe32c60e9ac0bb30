// Integer conversion of command-line numbers against a second, plain reading
// of the same rule: leading blanks, then a sign and decimal digits within the
// signed 32-bit range, or '$' and hexadecimal digits of at most 32 bits;
// nothing else, nothing after. Accepted texts give that value; refused ones
// raise EConvertError with the text in its message.
#include <cctype>
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "vcl/sysutils.h"

using namespace vcl;

namespace {

std::optional<int> Expected(const std::string& s) {
  std::size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  std::string body = s.substr(i);
  bool hex = body[0] == '$';
  bool negative = !hex && body[0] == '-';
  if (hex || body[0] == '+' || body[0] == '-') body.erase(0, 1);
  if (body.empty()) return std::nullopt;
  for (char c : body)
    if (!(hex ? std::isxdigit(static_cast<unsigned char>(c))
              : std::isdigit(static_cast<unsigned char>(c))))
      return std::nullopt;
  body.erase(0, std::min(body.find_first_not_of('0'), body.size() - 1));  // leading zeros
  if (body.size() > (hex ? 8u : 10u)) return std::nullopt;
  unsigned long long value = std::stoull(body, nullptr, hex ? 16 : 10);
  if (hex) return int(std::uint32_t(value));
  if (negative) {
    if (value > 2147483648ull) return std::nullopt;
    return int(-(long long)value);
  }
  if (value > 2147483647ull) return std::nullopt;
  return int(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<int> expected = Expected(text);
  try {
    int value = StrToInt(text);
    FUZZ_CHECK(expected && *expected == value, "'%s' gave %d, expected %s", text.c_str(), value,
               expected ? std::to_string(*expected).c_str() : "a refusal");
  } catch (const EConvertError& e) {
    FUZZ_CHECK(!expected, "'%s' refused, expected %d", text.c_str(), *expected);
    FUZZ_CHECK(e.Message == "'" + text + "' is not a valid integer value", "message %s",
               e.Message.c_str());
  }
  return 0;
}
