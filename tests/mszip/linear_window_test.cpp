// Decoding into a linear window: a folder decoded through MszipDecompressLinear in a buffer kept
// by MszipNextBlockOffset gives the bytes MszipDecompress gives in its own buffer, block by block,
// after short blocks, over the history's moves and with bytes a caller placed itself; a call
// writes nothing before its output and nothing past its limit's slack. And every refusal says
// why.
#include "mszip/linear_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mszip/failure.h"
#include "mszip/mszip.h"
#include "tests/mszip/mszip_blocks.h"

namespace quillo {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::DecoderOnBuffer;
using testing::MszipBlock;

// Words and far repeats: copies at many distances, some reaching back a whole window.
Bytes FolderData(std::mt19937& random, size_t size) {
  Bytes data;
  while (data.size() < size) {
    if (data.size() > 40000 && random() % 4 == 0) {
      const size_t from = data.size() - 32768 + random() % 2000;
      for (size_t i = 0; i < 300; ++i)
        data.push_back(data[from + i]);
      continue;
    }
    for (size_t n = 2 + random() % 8; n > 0; --n)
      data.push_back(static_cast<uint8_t>('a' + random() % 5));
    data.push_back(' ');
  }
  data.resize(size);
  return data;
}

// A block placed by the caller instead of decoded (a stored folder's block), or an MSZIP block.
struct FolderBlock {
  uint32_t size;
  bool placed;
};

struct FolderCase {
  std::string name;
  std::vector<FolderBlock> blocks;
};

class LinearFolder : public ::testing::TestWithParam<FolderCase> {};

// Each MSZIP block is deflated with the 32768 bytes before it in the data as its dictionary, so
// after a short block its far copies read what the history holds, whichever that is: both
// decoders must read the same bytes.
TEST_P(LinearFolder, DecodesEveryBlockAsTheOwnBufferDoes) {
  std::mt19937 random(22);
  size_t total = 32768;
  for (const FolderBlock& block : GetParam().blocks)
    total += block.size;
  const Bytes data = FolderData(random, total);

  DecoderOnBuffer own;
  std::fill(own.buffer().begin(), own.buffer().end(), 0);
  MszipDecoder* linear = nullptr;
  uint32_t maxOutput = MszipWindowSize;
  uint32_t inputSize = 0;
  ASSERT_EQ(MszipCreate(&maxOutput, testing::TestAlloc, testing::TestFree, &inputSize, &linear),
            MszipOk);
  Bytes buffer(MszipLinearBufferSize, 0);
  uint32_t offset = 0;
  uint32_t size = MszipWindowSize;

  size_t position = 32768;
  for (size_t i = 0; i < GetParam().blocks.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "block " << i);
    const FolderBlock& block = GetParam().blocks[i];
    const Bytes bytes(data.begin() + position, data.begin() + position + block.size);
    offset = MszipNextBlockOffset(buffer.data(), offset, size);
    ASSERT_GE(offset, MszipWindowSize);
    ASSERT_LE(offset + MszipWindowSize + MszipOutputSlack, MszipLinearBufferSize);
    if (block.placed) {
      std::copy(bytes.begin(), bytes.end(), own.buffer().begin());
      std::copy(bytes.begin(), bytes.end(), buffer.begin() + offset);
      size = block.size;
    } else {
      const Bytes mszip =
          MszipBlock(bytes, Bytes(data.begin() + position - 32768, data.begin() + position), false);
      uint32_t ownCount = MszipWindowSize;
      ASSERT_EQ(own.Decode(mszip, &ownCount), MszipOk);
      uint32_t count = MszipWindowSize;
      ASSERT_EQ(MszipDecompressLinear(linear, mszip.data(), static_cast<uint32_t>(mszip.size()),
                                      buffer.data() + offset, &count),
                MszipOk);
      ASSERT_EQ(count, ownCount);
      ASSERT_TRUE(
          std::equal(own.buffer().begin(), own.buffer().begin() + count, buffer.begin() + offset));
      size = count;
    }
    position += block.size;
  }
  MszipDestroy(linear);
}

std::vector<FolderBlock> FullBlocks(size_t count) {
  return std::vector<FolderBlock>(count, FolderBlock{MszipWindowSize, false});
}

INSTANTIATE_TEST_SUITE_P(
    Folders, LinearFolder,
    ::testing::Values(
        FolderCase{"FullBlocksOverSeveralMovesOfTheHistory", FullBlocks(3 * MszipLinearBlocks)},
        FolderCase{"ShortBlocksBetweenFullOnes",
                   {{32768, false},
                    {1000, false},
                    {32768, false},
                    {7, false},
                    {20000, false},
                    {32768, false},
                    {32768, false},
                    {5000, false},
                    {32768, false}}},
        FolderCase{"OnlyShortBlocks", std::vector<FolderBlock>(9, FolderBlock{4099, false})},
        FolderCase{"PlacedBytesAreHistoryToo",
                   {{32768, true},
                    {12000, true},
                    {32768, false},
                    {3000, true},
                    {32768, false},
                    {32768, false},
                    {32768, false}}}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

// Around the output of each limit: the history before it stays as it was, and nothing lies
// written past the limit and the slack.
TEST(LinearWindow, WritesNothingBeforeTheOutputNorPastTheSlack) {
  std::mt19937 random(12);
  const Bytes history = FolderData(random, 32768);
  Bytes data = FolderData(random, 32768 + 32768);
  data.erase(data.begin(), data.begin() + 32768);
  const Bytes block = MszipBlock(data, history, true);
  DecoderOnBuffer decoder;
  for (uint32_t limit : {1u, 2u, 100u, 258u, 259u, 300u, 1000u, 32767u, 32768u}) {
    SCOPED_TRACE(limit);
    Bytes buffer(64 + 32768 + 32768 + MszipOutputSlack + 64, 0xEE);
    std::copy(history.begin(), history.end(), buffer.begin() + 64);
    uint8_t* output = buffer.data() + 64 + 32768;
    uint32_t count = limit;
    ASSERT_EQ(MszipDecompressLinear(decoder.decoder(), block.data(),
                                    static_cast<uint32_t>(block.size()), output, &count),
              MszipOk);
    ASSERT_EQ(count, limit);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + count, output));
    EXPECT_TRUE(std::equal(history.begin(), history.end(), buffer.begin() + 64));
    EXPECT_TRUE(
        std::all_of(buffer.begin(), buffer.begin() + 64, [](uint8_t b) { return b == 0xEE; }));
    EXPECT_TRUE(std::all_of(output + limit + MszipOutputSlack, buffer.data() + buffer.size(),
                            [](uint8_t b) { return b == 0xEE; }));
  }
}

struct RefusalCase {
  std::string name;
  Bytes block;
  MszipFailure reason;
};

class MszipRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MszipRefusal, RecordsWhyTheBlockWasRefused) {
  DecoderOnBuffer decoder;
  uint32_t count = MszipWindowSize;
  ASSERT_EQ(decoder.Decode(GetParam().block, &count), MszipDataError);
  EXPECT_EQ(MszipLastFailure(decoder.decoder()).reason, GetParam().reason);
  // The next call that succeeds clears it.
  const Bytes empty = {'C', 'K', 0x03, 0x00};
  ASSERT_EQ(decoder.Decode(empty, &count), MszipOk);
  EXPECT_EQ(MszipLastFailure(decoder.decoder()).reason, MszipFailure::None);
}

Bytes Deflate(std::initializer_list<uint8_t> bytes) {
  Bytes block = {'C', 'K'};
  for (const uint8_t byte : bytes)
    block.push_back(byte);
  return block;
}

testing::DeflateWriter Fixed(const testing::BlockBody& body) {
  testing::DeflateWriter writer;
  writer.Header(true, 1);
  body(writer, testing::FixedLiterals(), testing::FixedDistances());
  return writer;
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, MszipRefusal,
    ::testing::Values(
        RefusalCase{"NoSignature", {'C', 'J', 0x03, 0x00}, MszipFailure::NoSignature},
        RefusalCase{"ReservedBlockType", Deflate({0x07}), MszipFailure::BlockType3},
        RefusalCase{"StoredLengthNotComplemented", Deflate({0x01, 0x05, 0x00, 0xFA, 0xFE}),
                    MszipFailure::StoredLengthMismatch},
        RefusalCase{"StoredLengthPastTheData", Deflate({0x01, 0x05, 0x00, 0xFA, 0xFF, 'a'}),
                    MszipFailure::StoredPastEnd},
        RefusalCase{"DynamicWith31DistanceCodes", Deflate({0x05, 0x1E, 0x00}),
                    MszipFailure::TooManyCodes},
        RefusalCase{"FixedLiteralSymbol286",
                    Fixed([](testing::DeflateWriter& w, const testing::PrefixCode& literals,
                             const testing::PrefixCode&) {
                      w.Symbol(literals, 286);
                    }).bytes(),
                    MszipFailure::LiteralSymbol},
        RefusalCase{"FixedDistanceSymbol30",
                    Fixed([](testing::DeflateWriter& w, const testing::PrefixCode& literals,
                             const testing::PrefixCode& distances) {
                      w.Symbol(literals, 'a');
                      w.Symbol(literals, 257);
                      w.Symbol(distances, 30);
                    }).bytes(),
                    MszipFailure::DistanceSymbol}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quillo
