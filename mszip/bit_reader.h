// The bit reader of one MSZIP block: deflate bits, least significant bit first.
//
// Invariants:
// - The next bit of the stream is bit 0 of `bitBuffer`; `bitBufferCount` bits are valid and
//   every bit above them is 0.
// - The buffer is refilled a byte at a time and only as far as EnsureBits asks (at most 16
//   bits are asked for), so it never holds more than 23 bits.
// - Past the end of the data NextInputByte answers 0 without advancing: a block that runs out
//   reads on as zero bits. Running out of input is never an error by itself.
// - Once a byte boundary has been reached and the bits of the buffer consumed, `inputPos` is the
//   next unread byte; stored bytes are taken from there.
#pragma once

#include <cstdint>

#include "mszip/huffman.h"

namespace quillo {

struct BitReader {
  const uint8_t* inputData;
  uint32_t inputPos;
  uint32_t inputEnd;
  uint32_t bitBuffer;
  uint32_t bitBufferCount;
};

inline void StartBitReader(BitReader& reader, const uint8_t* data, uint32_t length) {
  reader = {data, 0, length, 0, 0};
}

inline uint32_t NextInputByte(BitReader& reader) {
  if (reader.inputPos >= reader.inputEnd) return 0;
  return reader.inputData[reader.inputPos++];
}

// n is at most 16.
inline void EnsureBits(BitReader& reader, unsigned n) {
  while (reader.bitBufferCount < n) {
    reader.bitBuffer |= NextInputByte(reader) << reader.bitBufferCount;
    reader.bitBufferCount += 8;
  }
}

// The next n bits (at most 16), which EnsureBits must have made valid.
inline uint32_t PeekBits(const BitReader& reader, unsigned n) {
  return reader.bitBuffer & LowBitMask[n];
}

inline void SkipBits(BitReader& reader, unsigned n) {
  reader.bitBuffer >>= n;
  reader.bitBufferCount -= n;
}

inline uint32_t ReadBits(BitReader& reader, unsigned n) {
  EnsureBits(reader, n);
  const uint32_t bits = PeekBits(reader, n);
  SkipBits(reader, n);
  return bits;
}

inline void SkipToByteBoundary(BitReader& reader) {
  SkipBits(reader, reader.bitBufferCount & 7);
}

// Takes `length` bytes of the data directly, after a byte boundary was reached and the buffered
// bits were consumed (the buffer then holds none). False when fewer than `length` bytes remain.
inline bool TakeAlignedBytes(BitReader& reader, uint32_t length, const uint8_t** bytes) {
  reader.bitBuffer = 0;
  reader.bitBufferCount = 0;
  if (length > reader.inputEnd - reader.inputPos) return false;
  *bytes = reader.inputData + reader.inputPos;
  reader.inputPos += length;
  return true;
}

}  // namespace quillo
