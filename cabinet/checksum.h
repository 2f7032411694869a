// The data-block checksum: an XOR of little-endian 32-bit words.
#pragma once

#include <cstdint>

#include "quillo/export.h"

namespace quillo {

// XORs every complete group of four bytes, read as a little-endian u32, into `seed`; the 0 to 3
// bytes left over are combined with the first of them as the most significant (3 left:
// t0<<16 | t1<<8 | t2; 2 left: t0<<8 | t1; 1 left: t0). Pure; never fails.
QUILLO_CABINET_API uint32_t ComputeChecksum(const uint8_t* bytes, uint32_t length, uint32_t seed);

}  // namespace quillo
