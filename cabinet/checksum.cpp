#include "cabinet/checksum.h"

#include <bit>
#include <cstring>

#include "cabinet/format.h"

namespace quillo {
namespace {

// XORs `wordCount` little-endian 32-bit words into `value`, one word per step.
uint32_t XorWordsPlain(const uint8_t* bytes, uint32_t wordCount, uint32_t value) {
  for (uint32_t i = 0; i < wordCount; ++i)
    value ^= ReadLe32(bytes + 4 * i);
  return value;
}

// The same sum taken eight words at a time from 8-byte loads. XOR is associative and
// commutative, so XORing pairs of words into 64-bit lanes and folding the two halves at the
// end gives exactly the word-by-word result; on a little-endian host the low half of each load
// is the earlier word.
uint32_t XorWordsWide(const uint8_t* bytes, uint32_t wordCount, uint32_t value) {
  uint64_t lanes[4] = {0, 0, 0, 0};
  uint32_t word = 0;
  for (; word + 8 <= wordCount; word += 8) {
    for (int lane = 0; lane < 4; ++lane) {
      uint64_t pair;
      std::memcpy(&pair, bytes + 4 * word + 8 * lane, sizeof pair);
      lanes[lane] ^= pair;
    }
  }
  for (; word + 2 <= wordCount; word += 2) {
    uint64_t pair;
    std::memcpy(&pair, bytes + 4 * word, sizeof pair);
    lanes[0] ^= pair;
  }
  const uint64_t folded = lanes[0] ^ lanes[1] ^ lanes[2] ^ lanes[3];
  value ^= static_cast<uint32_t>(folded) ^ static_cast<uint32_t>(folded >> 32);
  return XorWordsPlain(bytes + 4 * word, wordCount - word, value);
}

}  // namespace

uint32_t ComputeChecksum(const uint8_t* bytes, uint32_t length, uint32_t seed) {
  const uint32_t wordCount = length / 4;
  uint32_t value = std::endian::native == std::endian::little
                       ? XorWordsWide(bytes, wordCount, seed)
                       : XorWordsPlain(bytes, wordCount, seed);

  // The leftover bytes go in with the first of them as the most significant.
  const uint8_t* tail = bytes + 4 * wordCount;
  switch (length % 4) {
    case 3:
      value ^=
          (static_cast<uint32_t>(tail[0]) << 16) | (static_cast<uint32_t>(tail[1]) << 8) | tail[2];
      break;
    case 2:
      value ^= (static_cast<uint32_t>(tail[0]) << 8) | tail[1];
      break;
    case 1:
      value ^= tail[0];
      break;
    default:
      break;
  }
  return value;
}

}  // namespace quillo
