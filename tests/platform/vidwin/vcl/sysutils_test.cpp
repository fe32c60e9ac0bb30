// Integer conversion, message formatting, dates and integer division.
#include <gtest/gtest.h>

#include "vcl/sysutils.h"

using namespace vcl;

namespace {

// Hex fills the 32 bits as they are, so $FFFFFFFF is -1, while decimal must fit the signed range.
// Leading zeros do not count against the width: $0000000000A is 10.
TEST(StrToInt, AcceptsDecimalWithinInt32AndHexAsA32BitPattern) {
  const std::pair<const char*, int> good[] = {
      {"0", 0},
      {"15", 15},
      {"-7", -7},
      {"+640", 640},
      {"   42", 42},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"$10", 16},
      {"$ff", 255},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"  $0000000000A", 10},
      {"007", 7},
  };
  for (const auto& [text, value] : good) EXPECT_EQ(StrToInt(text), value) << "'" << text << "'";
}

// Spaces are allowed in front only, and a tab is not a space here. A sign does not go with hex,
// and $100000000 needs a 33rd bit.
TEST(StrToInt, RejectsEverythingElseQuotingTheText) {
  for (const char* bad :
       {"", "   ", "abc", "4x0", "12 ", "2147483648", "-2147483649", "$", "$100000000", "$-1", "+",
        "-", "1e3", "0x10", "\t5", "+-3", "$ 1", "99999999999999999999"}) {
    try {
      StrToInt(bad);
      ADD_FAILURE() << "'" << bad << "' accepted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, std::string("'") + bad + "' is not a valid integer value");
    }
  }
}

TEST(Div, TruncatesTowardZeroAndRaisesOnZero) {
  EXPECT_EQ(Div(1000, 7), 142);
  // Rounding down would give -334.
  EXPECT_EQ(Div(1000, -3), -333);
  EXPECT_EQ(Div(1000, 1001), 0);
  try {
    Div(1000, 0);
    ADD_FAILURE();
  } catch (const EDivByZero& e) {
    EXPECT_EQ(e.Message, "Division by zero");
  }
}

TEST(Format, FillsItsPlaceholdersInOrder) {
  EXPECT_EQ(Format("Can't connect to DeviceId: %d\r%s", 0, "no driver"),
            "Can't connect to DeviceId: 0\rno driver");
  EXPECT_EQ(Format("%s=%u%%", std::string("a"), 5u), "a=5%");
  // A value of the wrong type, a missing value and an unknown placeholder all raise the same
  // error.
  EXPECT_THROW(Format("%d", "text"), EConvertError);
  EXPECT_THROW(Format("%d %d", 1), EConvertError);
  EXPECT_THROW(Format("%x", 1), EConvertError);
}

// `mm` is the minutes after an hour and the month elsewhere; quoted text is copied as it stands.
TEST(FormatDateTime, FormatsTheStampPattern) {
  TDateTime t = EncodeDate(2026, 1, 5) + EncodeTime(7, 3, 9, 0);
  const std::pair<const char*, const char*> cases[] = {
      {"dd-mmmm-yyyy  hh:mm", "05-January-2026  07:03"},
      {"d/m/yy h:n:s", "5/1/26 7:3:9"},
      {"mmm hh:mm:ss", "Jan 07:03:09"},
      {"'m' \"d\" mm", "m d 01"},
  };
  for (const auto& [pattern, text] : cases) EXPECT_EQ(FormatDateTime(pattern, t), text) << pattern;
  // 59.999 seconds are cut, not rounded up, or the stamp would show the next year.
  EXPECT_EQ(
      FormatDateTime("dd-mmmm-yyyy  hh:mm", EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 999)),
      "31-December-1999  23:59");
  EXPECT_THROW(FormatDateTime("ampm", t), EConvertError);
}

TEST(DateTime, CountsDaysFromTheEndOf1899) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  // Day 0 is 30 December 1899 and the 31st is day 1, so the new year starts at 2.
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  SetClock([] { return 42.25; });
  EXPECT_EQ(Now(), 42.25);
  // An empty function brings the real clock back; the replacement would otherwise stay for later
  // tests in this process.
  SetClock({});
  EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

TEST(CommandLine, ArgumentsCountWithoutTheProgram) {
  SetCommandLine({"vidwin", "/s", "1"});
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(0), "vidwin");
  EXPECT_EQ(ParamStr(2), "1");
  // An index past the end gives an empty string, and an empty command line counts 0, not -1.
  EXPECT_EQ(ParamStr(3), "");
  SetCommandLine({});
  EXPECT_EQ(ParamCount(), 0);
}

}  // namespace
