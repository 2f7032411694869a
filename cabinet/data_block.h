// A data block as both engines read it: a header of DataFixedSize bytes and the cabinet's data
// reserve, then the block's stored bytes. A block split across cabinets is stored as parts, one
// at the end of a cabinet and one at the start of the folder's continuation in the next; the
// parts' stored bytes are joined in one buffer before the block is decoded.
//
// Inline, as format.h is: the callback engine and the archive each compile it in.
#pragma once

#include <cstdint>

#include "cabinet/checksum.h"
#include "cabinet/format.h"

namespace quillo {

// The largest header of a data block: the fixed part and a data reserve of 255 bytes.
inline constexpr uint32_t LargestDataHeader = DataFixedSize + 255;

// Whether `part` is one that the next part, in the next cabinet, completes: every part of a
// split block but the last records 0 decoded bytes.
inline bool IsLeadingPart(const CFDATA& part) {
  return part.uncompressedSize == 0;
}

// Whether a part of `size` stored bytes fits behind the `joined` bytes of the parts before it in
// a buffer of `capacity` bytes.
inline bool PartFits(uint32_t joined, uint16_t size, uint32_t capacity) {
  return static_cast<uint64_t>(joined) + size <= capacity;
}

// Whether a part's checksum holds (0 stored: none was computed). The stored bytes are covered
// first, then the header from the field behind the checksum to the reserve's end; `header` is
// the whole header of `headerSize` bytes, `data` the part's `size` stored bytes.
inline bool ChecksumHolds(const uint8_t* header, uint32_t headerSize, const uint8_t* data,
                          uint16_t size) {
  const uint32_t stored = ReadLe32(header);
  if (stored == 0) return true;
  return ComputeChecksum(header + 4, headerSize - 4, ComputeChecksum(data, size, 0)) == stored;
}

}  // namespace quillo
