/*
 * Unpacks a packed MS-DOS date and time, turns down field values outside the calendar or the
 * clock, and counts whole days from 1970 to reach seconds. The result is written only after every
 * field has passed.
 */
#include <cstdint>

#include "os/time.h"

namespace quillo::os {
namespace {

constexpr int64_t SecondsPerDay = 86400;

bool IsLeapYear(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t DaysInMonth(int32_t year, int32_t month) {
  static constexpr int32_t DaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : DaysPerMonth[month - 1];
}

// Days from 1970-01-01 to the given Gregorian date (year 1980 or later here).
int64_t DaysSinceEpoch(int32_t year, int32_t month, int32_t day) {
  int64_t days = 0;
  for (int32_t y = 1970; y < year; ++y)
    days += IsLeapYear(y) ? 366 : 365;
  for (int32_t m = 1; m < month; ++m)
    days += DaysInMonth(year, m);
  return days + day - 1;
}

}  // namespace

bool DosDateTimeToFileTime(uint16_t dosDate, uint16_t dosTime, FileTime* fileTime) {
  if (fileTime == nullptr) return false;
  const int32_t year = 1980 + (dosDate >> 9);
  const int32_t month = (dosDate >> 5) & 0x0F;
  const int32_t day = dosDate & 0x1F;
  const int32_t hour = dosTime >> 11;
  const int32_t minute = (dosTime >> 5) & 0x3F;
  const int32_t halfSeconds = dosTime & 0x1F;
  // The month is checked first because DaysInMonth uses it as a table index, and month 0 would
  // read before the table.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  if (hour > 23 || minute > 59 || halfSeconds > 29) return false;
  // Date 0x5821 unpacks to 2024-01-01, which is day 19723, so with time 0 the result is
  // 1704067200.
  fileTime->seconds = DaysSinceEpoch(year, month, day) * SecondsPerDay + hour * 3600 + minute * 60 +
                      halfSeconds * 2;
  return true;
}

}  // namespace quillo::os
