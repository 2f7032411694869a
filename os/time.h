// Times as cabinets store them, turned into times of this host.
#pragma once

#include <cstdint>

namespace quillo::os {

// A point in time, seconds since 1970-01-01 00:00:00 UTC.
struct FileTime {
  int64_t seconds;
};

// MS-DOS date (bits 15-9 year - 1980, 8-5 month, 4-0 day) and time (15-11 hour, 10-5 minute,
// 4-0 seconds / 2) to a file time, taken as UTC. False for values that name no valid date or
// time of day: month 1-12, a day that exists in that month (Gregorian leap years), hour 0-23,
// minute 0-59, seconds field 0-29.
bool DosDateTimeToFileTime(uint16_t dosDate, uint16_t dosTime, FileTime* fileTime);

}  // namespace quillo::os
