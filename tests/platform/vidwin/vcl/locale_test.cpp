/*
 * Checks that month names follow a German locale, in the stamp's pattern and alone, beyond ASCII
 * included.
 */
#include <gtest/gtest.h>

#include "vcl/sysutils.h"

using namespace vcl;

TEST(FormatDateTime, MonthNamesComeFromTheUsersLocale) {
  EXPECT_EQ(
      FormatDateTime("dd-mmmm-yyyy  hh:mm", EncodeDate(2026, 12, 20) + EncodeTime(6, 5, 0, 0)),
      "20-Dezember-2026  06:05");
  EXPECT_EQ(FormatDateTime("mmmm", EncodeDate(2026, 3, 1)), "März");
}
