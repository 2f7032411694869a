// The output of one MSZIP block in a linear window: the block's bytes are written from `output`
// on, and the 32768 bytes before the block's first byte are the folder's history, so that a
// back-reference's source is always `output - distance`, inside the window.
//
// The plain writes below stop exactly at the output limit. The symbol loop's fast path (in
// symbols.cpp) may write up to MszipOutputSlack bytes past a copy's end, never past the limit's
// slack; what it writes there is overwritten before it is read, or lies past the block's end.
#pragma once

#include <cstdint>
#include <cstring>

#include "mszip/linear_window.h"
#include "mszip/mszip.h"

namespace quillo {

struct OutputWindow {
  uint8_t* output;     // where the next byte goes; the history lies before the block's start
  uint8_t* outputEnd;  // the limit: this call writes no byte at or past it (but the slack)
};

inline void StartOutputWindow(OutputWindow& window, uint8_t* output, uint32_t limit) {
  window = {output, output + limit};
}

inline uint32_t OutputLeft(const OutputWindow& window) {
  return static_cast<uint32_t>(window.outputEnd - window.output);
}

// Answers true when the limit is reached.
inline bool PutByte(OutputWindow& window, uint8_t byte) {
  *window.output++ = byte;
  return window.output == window.outputEnd;
}

inline void Copy8(uint8_t* destination, const uint8_t* source) {
  uint64_t chunk;
  std::memcpy(&chunk, source, sizeof chunk);
  std::memcpy(destination, &chunk, sizeof chunk);
}

inline void Copy16(uint8_t* destination, const uint8_t* source) {
  uint8_t chunk[16];
  std::memcpy(chunk, source, sizeof chunk);
  std::memcpy(destination, chunk, sizeof chunk);
}

// Copies `count` bytes between buffers at least 16 bytes apart, in 16-byte chunks; the last chunk
// ends exactly at the end and may cover bytes of the chunk before it again, so nothing beyond the
// copy is touched.
inline void CopyApart16(uint8_t* destination, const uint8_t* source, uint32_t count) {
  if (count < 16) {
    for (uint32_t i = 0; i < count; ++i)
      destination[i] = source[i];
    return;
  }
  for (uint32_t i = 0; i + 16 < count; i += 16)
    Copy16(destination + i, source + i);
  Copy16(destination + count - 16, source + count - 16);
}

// Copies the smaller of `length` and the bytes left (the stored bytes of a block), front to
// back; true when the limit is reached. In chunks rather than through memmove: for copies of
// this size the C library may use a string-move instruction that some processors run at a tenth
// of its speed when the destination lies 1 to 31 bytes past the source modulo 4096.
inline bool PutBytes(OutputWindow& window, const uint8_t* source, uint32_t length) {
  const uint32_t left = OutputLeft(window);
  const uint32_t count = length < left ? length : left;
  const uintptr_t from = reinterpret_cast<uintptr_t>(source);
  const uintptr_t to = reinterpret_cast<uintptr_t>(window.output);
  if ((from > to ? from - to : to - from) >= 16) {
    CopyApart16(window.output, source, count);
  } else {
    for (uint32_t i = 0; i < count; ++i)
      window.output[i] = source[i];
  }
  window.output += count;
  return window.output == window.outputEnd;
}

// Copies `length` bytes from `distance` (1..32768) bytes back, with the result of a byte-at-a-time
// copy, so that a distance shorter than the length repeats the bytes just written: in 16-byte
// chunks from distance 16 (each chunk reads only bytes already final, the last one ends exactly
// at the copy's end), one byte repeated at distance 1, else bytes. No distance is refused: one
// reaching before the block reads the history. True when the limit is reached (the rest of the
// copy is dropped).
inline bool CopyMatch(OutputWindow& window, uint32_t length, uint32_t distance) {
  const uint32_t left = OutputLeft(window);
  const uint32_t count = length < left ? length : left;
  uint8_t* out = window.output;
  const uint8_t* source = out - distance;
  if (distance >= 16) {
    CopyApart16(out, source, count);
  } else if (distance == 1) {
    std::memset(out, source[0], count);
  } else {
    for (uint32_t i = 0; i < count; ++i)
      out[i] = source[i];
  }
  window.output = out + count;
  return window.output == window.outputEnd;
}

}  // namespace quillo
