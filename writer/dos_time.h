// Seconds since 1970 UTC as the MS-DOS date and time a file record stores (internal).
#pragma once

#include <cstdint>

namespace quillo::writer {

// Even seconds, rounded down; a time before 1980-01-01 00:00:00 is stored as that moment, one
// after 2107-12-31 23:59:58 as that one (the range the format can hold).
void ToDosDateTime(int64_t seconds, uint16_t* date, uint16_t* time);

}  // namespace quillo::writer
