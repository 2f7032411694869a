/*
 * Checks the conversion of packed DOS dates and times to seconds since 1970. A table fixes
 * absolute values and refusals, and a walk over the whole range then compares each accepted day
 * with the one before. The table anchors the scale, which the walk alone could not do, since it
 * sees differences only.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "os/time.h"

namespace quillo::os {
namespace {

// The year since 1980 starts at bit 9, the month at bit 5, the day at bit 0. Nothing is
// range-checked, so the table can pack month 13 or day 0 as easily as a real date.
constexpr uint16_t DosDate(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// The last field counts steps of two seconds: 28 stands for 56 seconds, and 30 would be 60, which
// is refused.
constexpr uint16_t DosTime(int hour, int minute, int secondsField) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | secondsField);
}

struct DosTimeCase {
  const char* name;
  uint16_t date;
  uint16_t time;
  bool valid;
  int64_t seconds;  // when valid
};

// Expected values are seconds since 1970-01-01 UTC, worked out independently of the code.
const DosTimeCase kCases[] = {
    {"earliest_value_is_1980_epoch", DosDate(1980, 1, 1), DosTime(0, 0, 0), true, 315532800},
    {"1980_is_a_leap_year", DosDate(1980, 2, 29), DosTime(12, 34, 28), true, 320675696},
    {"2000_is_a_leap_year_by_the_400_rule", DosDate(2000, 2, 29), 0, true, 951782400},
    {"2100_feb_28_is_valid", DosDate(2100, 2, 28), DosTime(6, 7, 4), true, 4107478028},
    {"latest_value_2107_12_31_23_59_58", DosDate(2107, 12, 31), DosTime(23, 59, 29), true,
     4354819198},
    {"end_of_2024", DosDate(2024, 12, 31), DosTime(23, 59, 29), true, 1735689598},
    {"2100_is_no_leap_year_by_the_century_rule", DosDate(2100, 2, 29), 0, false, 0},
    {"2001_feb_29_does_not_exist", DosDate(2001, 2, 29), 0, false, 0},
    {"feb_30_never_exists", DosDate(2000, 2, 30), 0, false, 0},
    {"all_zero_date_has_month_0", 0, 0, false, 0},
    {"month_0", DosDate(2000, 0, 1), 0, false, 0},
    {"month_13", DosDate(2000, 13, 1), 0, false, 0},
    {"month_15", DosDate(2000, 15, 1), 0, false, 0},
    {"day_0", DosDate(2000, 1, 0), 0, false, 0},
    {"april_31", DosDate(2000, 4, 31), 0, false, 0},
    {"hour_24", DosDate(2000, 1, 1), DosTime(24, 0, 0), false, 0},
    {"minute_60", DosDate(2000, 1, 1), DosTime(0, 60, 0), false, 0},
    {"seconds_field_30", DosDate(2000, 1, 1), DosTime(0, 0, 30), false, 0},
    {"all_time_bits_set", DosDate(2000, 1, 1), 0xFFFF, false, 0},
};

TEST(DosDateTimeToFileTime, ConvertsValidFieldsAsUtcAndRefusesInvalidOnes) {
  for (const DosTimeCase& row : kCases) {
    SCOPED_TRACE(row.name);
    // A value no row expects, so a refusal that still wrote to the output would show.
    FileTime result{-12345};
    const bool converted = DosDateTimeToFileTime(row.date, row.time, &result);
    ASSERT_EQ(converted, row.valid);
    if (row.valid) {
      EXPECT_EQ(result.seconds, row.seconds);
    } else {
      EXPECT_EQ(result.seconds, -12345) << "a refused value leaves the output alone";
    }
  }
}

TEST(DosDateTimeToFileTime, EveryDayOfEveryYearIsOneDayAfterTheLast) {
  FileTime previous{};
  ASSERT_TRUE(DosDateTimeToFileTime(DosDate(1980, 1, 1), 0, &previous));
  int accepted = 1;
  for (int year = 1980; year <= 2107; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 31; ++day) {
        if (year == 1980 && month == 1 && day == 1) continue;
        FileTime current{};
        // Skipping leaves `previous` alone, so 1 March 2100 is compared with 28 February. A real
        // day refused in mid-range would leave a gap of 172800 seconds; one refused at the very
        // end leaves no gap and shows only in the count.
        if (!DosDateTimeToFileTime(DosDate(year, month, day), 0, &current)) continue;
        ASSERT_EQ(current.seconds - previous.seconds, 86400) << year << "-" << month << "-" << day;
        previous = current;
        ++accepted;
      }
    }
  }
  // 128 years from 1980 to 2107, with 31 leap years (2100 is not one).
  EXPECT_EQ(accepted, 128 * 365 + 31);
}

TEST(DosDateTimeToFileTime, RefusesANullOutput) {
  EXPECT_FALSE(DosDateTimeToFileTime(DosDate(2000, 1, 1), 0, nullptr));
}

}  // namespace
}  // namespace quillo::os
