// The output of one MSZIP call, written into the caller's 32768-byte buffer from its first
// byte. The same buffer is the history window: a back-reference reaching further back than
// this call's bytes continues at the end of the buffer, where the previous block's last bytes
// lie. Every write stops exactly at the output limit.
#pragma once

#include <cstdint>
#include <cstring>

#include "mszip/mszip.h"

namespace quillo {

struct OutputWindow {
  uint8_t* outputStart;  // the buffer, MszipWindowSize bytes
  uint8_t* output;       // where the next byte goes
  uint32_t outputLeft;   // bytes this call may still write
};

inline void StartOutputWindow(OutputWindow& window, uint8_t* buffer, uint32_t limit) {
  window = {buffer, buffer, limit};
}

// Answers true when the limit is reached.
inline bool PutByte(OutputWindow& window, uint8_t byte) {
  *window.output++ = byte;
  return --window.outputLeft == 0;
}

// Copies `length` bytes from `source` a byte at a time, so that a source just behind the output
// repeats the bytes just written; the source wraps from the end of the buffer to its start.
// True when the limit is reached (the rest of the copy is dropped).
inline bool CopyMatchBytewise(OutputWindow& window, const uint8_t* source, uint32_t length) {
  const uint8_t* windowEnd = window.outputStart + MszipWindowSize;
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t byte = *source++;
    if (source == windowEnd) source = window.outputStart;
    if (PutByte(window, byte)) return true;
  }
  return false;
}

inline void Copy8(uint8_t* destination, const uint8_t* source) {
  uint64_t chunk;
  std::memcpy(&chunk, source, sizeof chunk);
  std::memcpy(destination, &chunk, sizeof chunk);
}

inline void Copy4(uint8_t* destination, const uint8_t* source) {
  uint32_t chunk;
  std::memcpy(&chunk, source, sizeof chunk);
  std::memcpy(destination, &chunk, sizeof chunk);
}

// The byte loop's result for `count` bytes whose source and destination lie at least 8 bytes
// apart, in chunks: every chunk reads only bytes the byte loop would have read unchanged (those
// before the destination are final, those ahead of it not yet written). The last chunk ends
// exactly at the end and may cover bytes of the chunk before it again, with the same values, so
// nothing beyond the copy is touched.
inline void CopyApart(uint8_t* destination, const uint8_t* source, uint32_t count) {
  if (count >= 8) {
    for (uint32_t i = 0; i + 8 < count; i += 8)
      Copy8(destination + i, source + i);
    Copy8(destination + count - 8, source + count - 8);
  } else if (count >= 4) {
    Copy4(destination, source);
    Copy4(destination + count - 4, source + count - 4);
  } else {
    for (uint32_t i = 0; i < count; ++i)
      destination[i] = source[i];
  }
}

inline void Copy16(uint8_t* destination, const uint8_t* source) {
  uint8_t chunk[16];
  std::memcpy(chunk, source, sizeof chunk);
  std::memcpy(destination, chunk, sizeof chunk);
}

// CopyApart with 16-byte chunks, for sources at least 16 bytes away: the same reasoning.
inline void CopyApart16(uint8_t* destination, const uint8_t* source, uint32_t count) {
  if (count < 16) return CopyApart(destination, source, count);
  for (uint32_t i = 0; i + 16 < count; i += 16)
    Copy16(destination + i, source + i);
  Copy16(destination + count - 16, source + count - 16);
}

// A copy of at most 16 bytes whose source ends at or before the destination, with at least 16
// more bytes of buffer behind the copy's end: one 16-byte chunk, after which the 16 bytes behind
// the copy, read before, are written back as they were. Every byte ends exactly as the byte
// loop leaves it, without a branch on the length.
inline void CopyShortBehind(uint8_t* destination, const uint8_t* source, uint32_t count) {
  uint8_t behind[16];
  std::memcpy(behind, destination + count, sizeof behind);
  Copy16(destination, source);
  std::memcpy(destination + count, behind, sizeof behind);
}

// Copies the smaller of `length` and the bytes left from `source` (the stored bytes of a block),
// front to back; true when the limit is reached. In chunks rather than through memmove: for
// copies of this size the C library may use a string-move instruction that some processors run
// at a tenth of its speed when the destination lies 1 to 31 bytes past the source modulo 4096.
inline bool PutBytes(OutputWindow& window, const uint8_t* source, uint32_t length) {
  const uint32_t count = length < window.outputLeft ? length : window.outputLeft;
  const uintptr_t from = reinterpret_cast<uintptr_t>(source);
  const uintptr_t to = reinterpret_cast<uintptr_t>(window.output);
  if ((from > to ? from - to : to - from) >= 16) {
    CopyApart16(window.output, source, count);
  } else {
    for (uint32_t i = 0; i < count; ++i)
      window.output[i] = source[i];
  }
  window.output += count;
  window.outputLeft -= count;
  return window.outputLeft == 0;
}

// Where a copy from `distance` (1..32768) bytes behind `out` begins, for output at `out` in the
// window that starts at `outputStart`: behind `out` in this block's bytes, or, reaching back past
// the window's start, that far from its end, where the history of earlier blocks lies.
inline const uint8_t* MatchSource(const uint8_t* outputStart, const uint8_t* out,
                                  uint32_t distance) {
  const uint32_t written = static_cast<uint32_t>(out - outputStart);
  return written >= distance ? out - distance : out + (MszipWindowSize - distance);
}

// Copies `length` bytes from `distance` (1..32768) bytes back, with the result of a byte-at-a-time
// copy, so that a distance shorter than the length repeats the bytes just written. No distance
// is refused: one reaching before this call's bytes reads the end of the buffer, whatever it
// holds. True when the limit is reached (the rest of the copy is dropped).
inline bool CopyMatch(OutputWindow& window, uint32_t length, uint32_t distance) {
  const uint8_t* windowEnd = window.outputStart + MszipWindowSize;
  const uint8_t* source = MatchSource(window.outputStart, window.output, distance);
  // The fast paths cover copies whose source does not wrap; they copy exactly the bytes the byte
  // loop would, up to the limit.
  const uint32_t count = length < window.outputLeft ? length : window.outputLeft;
  if (count <= static_cast<uint32_t>(windowEnd - source)) {
    const uint32_t apart = static_cast<uint32_t>(source < window.output ? window.output - source
                                                                        : source - window.output);
    if (apart >= 8) {
      CopyApart(window.output, source, count);
    } else if (distance == 1 && source < window.output) {
      // Each byte repeats the one before the copy.
      std::memset(window.output, source[0], count);
    } else {
      return CopyMatchBytewise(window, source, length);
    }
    window.output += count;
    window.outputLeft -= count;
    return window.outputLeft == 0;
  }
  return CopyMatchBytewise(window, source, length);
}

}  // namespace quillo
