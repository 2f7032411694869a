/*
 * Checks ComputeChecksum against a table of fixed values and against ReferenceChecksum, a plain
 * version of the same sum. The table pins down the byte order of whole words and of the one to
 * three tail bytes, which differ. The block test chains two calls, the result of one being the
 * seed of the next. The random tests compare the two functions over many lengths, offsets and
 * seeds.
 */
#include "cabinet/checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quillo {
namespace {

// The algorithm as written, one byte at a time: the reference the fast path must match.
uint32_t ReferenceChecksum(const uint8_t* bytes, uint32_t length, uint32_t seed) {
  uint32_t value = seed;
  uint32_t i = 0;
  // Takes whole words only: with length 7 it runs once, for bytes 0 to 3, and leaves bytes 4 to 6
  // to the tail.
  for (; i + 4 <= length; i += 4) {
    value ^= static_cast<uint32_t>(bytes[i]) | (static_cast<uint32_t>(bytes[i + 1]) << 8) |
             (static_cast<uint32_t>(bytes[i + 2]) << 16) |
             (static_cast<uint32_t>(bytes[i + 3]) << 24);
  }
  uint32_t tail = 0;
  // The first tail byte ends up highest, the reverse of a word: A1 B2 gives 0xA1B2. With no bytes
  // left the tail stays 0 and changes nothing.
  for (; i < length; ++i)
    tail = (tail << 8) | bytes[i];
  return value ^ tail;
}

struct ChecksumCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint32_t seed;
  uint32_t expected;
};

class ChecksumExamples : public testing::TestWithParam<ChecksumCase> {};

TEST_P(ChecksumExamples, GivesTheExpectedValue) {
  const ChecksumCase& c = GetParam();
  EXPECT_EQ(ComputeChecksum(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.seed),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChecksumExamples,
    testing::Values(
        ChecksumCase{"EmptyRangeGivesTheSeed", {}, 0xDEADBEEF, 0xDEADBEEF},
        ChecksumCase{"ThreeBytesAbc", {0x61, 0x62, 0x63}, 0, 0x00616263},
        ChecksumCase{
            "SevenBytesOneWordAndTail", {0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67}, 0, 0x64060406},
        ChecksumCase{"OneWordIsLittleEndian", {0x01, 0x02, 0x03, 0x04}, 0, 0x04030201},
        ChecksumCase{"TailOfOneByte", {0, 0, 0, 0, 0xA1}, 0, 0x000000A1},
        ChecksumCase{"TailOfTwoBytesFirstHigh", {0, 0, 0, 0, 0xA1, 0xB2}, 0, 0x0000A1B2},
        ChecksumCase{"TailOfThreeBytesFirstHigh", {0, 0, 0, 0, 0xA1, 0xB2, 0xC3}, 0, 0x00A1B2C3},
        ChecksumCase{"SeedIsXoredIn", {0x61, 0x62, 0x63}, 0x00616263, 0},
        // The stored block "abc" without reserve: data first, then the header bytes 03 00 03 00.
        ChecksumCase{"HeaderWordsOfBlockAbc", {0x03, 0x00, 0x03, 0x00}, 0x00616263, 0x00626260}),
    [](const testing::TestParamInfo<ChecksumCase>& info) { return std::string(info.param.name); });

TEST(Checksum, BlockWithDataReserveCoversDataThenSizesAndReserve) {
  const uint8_t data[] = {'a', 'b', 'c'};
  // compressedSize 3, uncompressedSize 3, a two-byte data reserve.
  uint8_t header[] = {0x03, 0x00, 0x03, 0x00, 0x11, 0x22};
  // The data's result seeds the header pass. One call over the joined bytes would differ: the
  // three data bytes are a tail here, but would share a word with the first header byte there.
  const uint32_t c = ComputeChecksum(header, sizeof header, ComputeChecksum(data, sizeof data, 0));
  EXPECT_EQ(c, 0x00627342u);  // 0x00616263 ^ 0x00030003 ^ 0x1122

  header[5] ^= 0x01;  // one bit of the reserve
  EXPECT_NE(ComputeChecksum(header, sizeof header, ComputeChecksum(data, sizeof data, 0)), c);
}

TEST(Checksum, FastPathMatchesReferenceOverLengthsAndAlignments) {
  std::mt19937 random(12345);
  std::vector<uint8_t> storage(600);
  for (uint8_t& byte : storage)
    byte = static_cast<uint8_t>(random());
  // Eight successive offsets cover every start position relative to an 8-byte boundary, wherever
  // the buffer lies. The longest range ends at the last byte of storage.
  for (uint32_t offset = 0; offset < 8; ++offset) {
    for (uint32_t length = 0; length + offset <= storage.size(); ++length) {
      const uint32_t seed = static_cast<uint32_t>(random());
      ASSERT_EQ(ComputeChecksum(storage.data() + offset, length, seed),
                ReferenceChecksum(storage.data() + offset, length, seed))
          << "offset " << offset << " length " << length;
    }
  }
}

TEST(Checksum, FullSizeBlockMatchesReference) {
  std::mt19937 random(777);
  std::vector<uint8_t> block(32780);
  for (uint8_t& byte : block)
    byte = static_cast<uint8_t>(random());
  // 32768 and 32780 are multiples of four and have no tail; 32779 is 8194 words and three tail
  // bytes.
  for (uint32_t length : {32768u, 32779u, 32780u}) {
    EXPECT_EQ(ComputeChecksum(block.data(), length, 0x5A5A5A5A),
              ReferenceChecksum(block.data(), length, 0x5A5A5A5A));
  }
}

}  // namespace
}  // namespace quillo
