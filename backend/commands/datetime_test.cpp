/*
 * Compares datetime_text with fixed instants: calendar text within the covered years, the plain
 * count beyond them.
 */
#include "backend/commands/datetime.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct Case {
  std::int64_t millis;
  const char* text;
};

// The fractions cover one, two and three digits as well as a whole second, and -1 checks an
// instant before the epoch. The last two cases are the outermost instants that still get calendar
// text.
TEST(DatetimeText, CalendarFormWithShortestFraction) {
  const Case cases[] = {
      {0, "1970-01-01 0:00:00.0 +00:00:00"},
      {1709622489120, "2024-03-05 7:08:09.12 +00:00:00"},
      {1704067200007, "2024-01-01 0:00:00.007 +00:00:00"},
      {1704067200500, "2024-01-01 0:00:00.5 +00:00:00"},
      {-1, "1969-12-31 23:59:59.999 +00:00:00"},
      {1704099903000, "2024-01-01 9:05:03.0 +00:00:00"},
      {951782400000, "2000-02-29 0:00:00.0 +00:00:00"},
      // Year 1 and year 0 (1 BC), zero-padded; negative years carry the sign.
      {-62135596800000, "0001-01-01 0:00:00.0 +00:00:00"},
      {-62167219200000, "0000-01-01 0:00:00.0 +00:00:00"},
      {-62198755200000, "-0001-01-01 0:00:00.0 +00:00:00"},
      {253402300799999, "9999-12-31 23:59:59.999 +00:00:00"},
      {-377705116800000, "-9999-01-01 0:00:00.0 +00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::datetime_text(c.millis), c.text) << c.millis;
}

TEST(DatetimeText, OutsideFourDigitYearsIsTheMillisecondCount) {
  // One millisecond past the last case of the table above, and the next line is one before the
  // first covered instant.
  EXPECT_EQ(commands::datetime_text(253402300800000), "253402300800000");    // 10000-01-01
  EXPECT_EQ(commands::datetime_text(-377705116800001), "-377705116800001");  // just before -9999
  // The extremes of the type must come back as plain numbers too, which the range check ensures
  // before any calendar conversion.
  EXPECT_EQ(commands::datetime_text(INT64_MAX), std::to_string(INT64_MAX));
  EXPECT_EQ(commands::datetime_text(INT64_MIN), std::to_string(INT64_MIN));
}

}  // namespace
