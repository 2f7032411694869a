/*
 * Clamps the seconds to the range of the format, splits them into a day and a second of the day,
 * and packs each into 16 bits.
 */
#include "writer/dos_time.h"

namespace quillo::writer {
namespace {

constexpr int64_t SecondsPerDay = 86400;
constexpr int64_t EarliestDosTime = 315532800;  // 1980-01-01 00:00:00 UTC
constexpr int64_t LatestDosTime = 4354819198;   // 2107-12-31 23:59:58 UTC

// The Gregorian date of a day counted from 1970-01-01 (H. Hinnant's days-to-civil algorithm,
// in its unsigned form for days after 0000-03-01).
void CivilFromDays(int64_t days, int64_t* year, int64_t* month, int64_t* day) {
  days += 719468;
  const int64_t era = days / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March, which puts the leap day at the year's end. For 1980-01-01, day 3652,
  // dayOfYear is 306 and shiftedMonth 10, giving January of the next year.
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  *month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

}  // namespace

void ToDosDateTime(int64_t seconds, uint16_t* date, uint16_t* time) {
  // The clamp keeps year - 1980 within 0 to 127, its seven bits, and the division below free of
  // negative numbers.
  if (seconds < EarliestDosTime) seconds = EarliestDosTime;
  if (seconds > LatestDosTime) seconds = LatestDosTime;
  const int64_t days = seconds / SecondsPerDay;
  const int64_t ofDay = seconds % SecondsPerDay;
  int64_t year, month, day;
  CivilFromDays(days, &year, &month, &day);
  *date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  *time = static_cast<uint16_t>(((ofDay / 3600) << 11) | (((ofDay / 60) % 60) << 5) |
                                ((ofDay % 60) / 2));
}

}  // namespace quillo::writer
