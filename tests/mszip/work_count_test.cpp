// The work an MSZIP block costs, counted: decoding allocates nothing, whatever the blocks hold,
// and a block packed with the smallest deflate blocks (tens of thousands of them) decodes to
// exactly its bytes, one call per block.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mszip/mszip.h"
#include "tests/mszip/mszip_blocks.h"

namespace quillo {
namespace {

using testing::DeflateWriter;
using testing::PrefixCode;

int allocations = 0;
int frees = 0;
void* CountingAlloc(uint32_t size) {
  ++allocations;
  return testing::TestAlloc(size);
}
void CountingFree(void* block) {
  ++frees;
  testing::TestFree(block);
}

// An empty non-final fixed block: the header and the 7-bit end-of-block code, 10 bits.
void EmptyFixedBlock(DeflateWriter& writer) {
  writer.Header(false, 1);
  writer.Bits(0, 7);
}

// A non-final dynamic block whose literal/length code is one 1-bit code (end of block) and whose
// distance code is one 1-bit code, holding only its end: about 11 bytes.
void MinimalDynamicBlock(DeflateWriter& writer) {
  std::vector<uint8_t> codeLengthLengths(19, 0);
  codeLengthLengths[1] = 1;
  codeLengthLengths[18] = 1;
  const PrefixCode codeLengthCode(codeLengthLengths);
  writer.Header(false, 2);
  writer.DynamicCounts(257, 1, codeLengthLengths);
  writer.Symbol(codeLengthCode, 18);
  writer.Bits(138 - 11, 7);
  writer.Symbol(codeLengthCode, 18);
  writer.Bits(118 - 11, 7);
  writer.Symbol(codeLengthCode, 1);  // end of block: 1 bit
  writer.Symbol(codeLengthCode, 1);  // the one distance code: 1 bit
  writer.Bits(0, 1);                 // end of block
}

// "CK", as many tiny blocks of one kind as fit into `size` bytes, then a final fixed block with
// the literal `last`.
std::vector<uint8_t> PackedBlock(bool dynamic, size_t size, uint8_t last, int* count) {
  DeflateWriter writer;
  *count = 0;
  while (writer.bytes().size() + 16 < size) {
    if (dynamic) {
      MinimalDynamicBlock(writer);
    } else {
      EmptyFixedBlock(writer);
    }
    ++*count;
  }
  std::vector<uint8_t> fixedLengths(288, 8);
  std::fill(fixedLengths.begin() + 144, fixedLengths.begin() + 256, 9);
  std::fill(fixedLengths.begin() + 256, fixedLengths.begin() + 280, 7);
  const PrefixCode fixed(fixedLengths);
  writer.Header(true, 1);
  writer.Symbol(fixed, last);
  writer.Symbol(fixed, 256);
  return writer.bytes();
}

TEST(MszipWork, PackedTinyBlocksDecodeWithoutAnyAllocation) {
  allocations = frees = 0;
  uint32_t maxOutput = 0;
  uint32_t inputSize = 0;
  MszipDecoder* decoder = nullptr;
  ASSERT_EQ(MszipCreate(&maxOutput, CountingAlloc, CountingFree, &inputSize, &decoder), MszipOk);
  EXPECT_EQ(allocations, 1) << "the whole instance in one allocation";

  std::vector<uint8_t> window(MszipWindowSize, 0);
  for (const bool dynamic : {false, true, false}) {
    SCOPED_TRACE(dynamic ? "minimal dynamic blocks" : "empty fixed blocks");
    int packed = 0;
    const std::vector<uint8_t> block = PackedBlock(dynamic, inputSize, 'Q', &packed);
    ASSERT_LE(block.size(), inputSize);
    EXPECT_GT(packed, dynamic ? 2500 : 25000) << "deflate blocks in one MSZIP block";
    uint32_t count = MszipWindowSize;
    ASSERT_EQ(MszipDecompress(decoder, block.data(), static_cast<uint32_t>(block.size()),
                              window.data(), &count),
              MszipOk);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(window[0], 'Q');
  }
  EXPECT_EQ(allocations, 1) << "nothing is allocated while decoding";
  EXPECT_EQ(frees, 0);
  EXPECT_EQ(MszipDestroy(decoder), MszipOk);
  EXPECT_EQ(frees, 1);
}

}  // namespace
}  // namespace quillo
