// The bit reader of one MSZIP block: deflate bits, least significant bit first.
//
// Invariants:
// - The next bit of the stream is bit 0 of `bitBuffer`; `bitBufferCount` bits are valid. The
//   bits above them are 0 or the stream's own next bits (an 8-byte refill lays a few bits in
//   early, and a later refill ORs the same bits over them), so PeekBits masks what it answers.
// - `inputPos` counts the bytes taken into the buffer, including the zero bytes supplied past
//   the end of the data: it may exceed `inputEnd`. Bytes are only ever read below `inputEnd`.
// - A refill tops the buffer up to at least 56 bits: from one 8-byte load while 8 bytes of the
//   data remain, else a byte at a time, with 0 for every byte past the end. Running out of input
//   is never an error by itself. Taking bits ahead changes nothing the decoder can see, since the
//   stream's bits are the same whenever they are read, and the stored-block path gives back the
//   whole bytes still buffered (TakeAlignedBytes).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace quillo {

struct BitReader {
  const uint8_t* inputData;
  uint32_t inputPos;
  uint32_t inputEnd;
  uint64_t bitBuffer;
  uint32_t bitBufferCount;
};

// After a refill at least this many bits are valid: one literal/length code with its extra bits
// and one distance code with its extra bits never need another (asserted where the symbols are
// decoded, beside the tables).
inline constexpr unsigned RefilledBits = 56;

inline void StartBitReader(BitReader& reader, const uint8_t* data, uint32_t length) {
  reader = {data, 0, length, 0, 0};
}

inline uint64_t LoadLe64(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

inline void Refill(BitReader& reader) {
  if (reader.inputPos + 8 <= reader.inputEnd) {
    // The same bits as the byte loop below, all at once: the load's bytes beyond those counted
    // are the stream's next bits at their own places, which the invariant allows.
    reader.bitBuffer |= LoadLe64(reader.inputData + reader.inputPos) << reader.bitBufferCount;
    const uint32_t bytesTaken = (63 - reader.bitBufferCount) >> 3;
    reader.inputPos += bytesTaken;
    reader.bitBufferCount += 8 * bytesTaken;
    return;
  }
  while (reader.bitBufferCount < RefilledBits) {
    const uint64_t byte = reader.inputPos < reader.inputEnd ? reader.inputData[reader.inputPos] : 0;
    reader.bitBuffer |= byte << reader.bitBufferCount;
    ++reader.inputPos;
    reader.bitBufferCount += 8;
  }
}

// n is at most 32.
inline void EnsureBits(BitReader& reader, unsigned n) {
  if (reader.bitBufferCount < n) Refill(reader);
}

// The low n bits set, for n below 32.
inline constexpr uint32_t LowBitMask(unsigned n) {
  return (uint32_t{1} << n) - 1;
}
static_assert(LowBitMask(0) == 0 && LowBitMask(5) == 0x1F && LowBitMask(16) == 0xFFFF);

// The next n bits (at most 16), which EnsureBits must have made valid.
inline uint32_t PeekBits(const BitReader& reader, unsigned n) {
  return static_cast<uint32_t>(reader.bitBuffer) & LowBitMask(n);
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

// Takes `length` bytes of the data directly, after a byte boundary was reached: the whole bytes
// still in the buffer are given back first, so the bytes start right after the last bit
// consumed (or at the end of the data when zero bytes past it were consumed). The buffer is left
// empty. False when fewer than `length` bytes remain.
inline bool TakeAlignedBytes(BitReader& reader, uint32_t length, const uint8_t** bytes) {
  const uint32_t consumed = reader.inputPos - reader.bitBufferCount / 8;
  const uint32_t position = consumed < reader.inputEnd ? consumed : reader.inputEnd;
  reader.bitBuffer = 0;
  reader.bitBufferCount = 0;
  reader.inputPos = position;
  if (length > reader.inputEnd - position) return false;
  *bytes = reader.inputData + position;
  reader.inputPos += length;
  return true;
}

}  // namespace quillo
