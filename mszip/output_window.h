// The output of one MSZIP call, written into the caller's 32768-byte buffer from its first
// byte. The same buffer is the history window: a back-reference reaching further back than
// this call's bytes continues at the end of the buffer, where the previous block's last bytes
// lie. Every write stops exactly at the output limit.
#pragma once

#include <cstdint>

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

// Copies the smaller of `length` and the bytes left from `source`; true when the limit is reached.
inline bool PutBytes(OutputWindow& window, const uint8_t* source, uint32_t length) {
  const uint32_t count = length < window.outputLeft ? length : window.outputLeft;
  for (uint32_t i = 0; i < count; ++i)
    window.output[i] = source[i];
  window.output += count;
  window.outputLeft -= count;
  return window.outputLeft == 0;
}

// Copies `length` bytes from `distance` (1..32768) bytes back, a byte at a time so that a
// distance shorter than the length repeats the bytes just written. No distance is refused:
// one reaching before this call's bytes reads the end of the buffer, whatever it holds.
// True when the limit is reached (the rest of the copy is dropped).
inline bool CopyMatch(OutputWindow& window, uint32_t length, uint32_t distance) {
  const uint8_t* windowEnd = window.outputStart + MszipWindowSize;
  const uint32_t written = static_cast<uint32_t>(window.output - window.outputStart);
  const uint8_t* source =
      window.outputStart +
      (written >= distance ? written - distance : written + MszipWindowSize - distance);
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t byte = *source++;
    if (source == windowEnd) source = window.outputStart;
    if (PutByte(window, byte)) return true;
  }
  return false;
}

}  // namespace quillo
