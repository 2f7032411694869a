// Round trips against zlib: data cut into 32768-byte blocks, each compressed as raw deflate with
// the previous block as preset dictionary and "CK" in front, decoded in order through one
// output buffer and compared byte for byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mszip/mszip.h"
#include "tests/mszip/mszip_blocks.h"

namespace quillo {
namespace {

using testing::DecoderOnBuffer;

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(std::mt19937& random, size_t size) {
  Bytes data(size);
  for (uint8_t& byte : data)
    byte = static_cast<uint8_t>(random());
  return data;
}

Bytes TextLike(std::mt19937& random, size_t size) {
  static const char* const words[] = {"the ",      "cabinet ", "holds ", "folders ", "of ",
                                      "data ",     "blocks, ", "each ",  "decoded ", "into ",
                                      "window.\n", "MSZIP ",   "files ", "and ",     "names "};
  Bytes data;
  while (data.size() < size) {
    const char* word = words[random() % std::size(words)];
    data.insert(data.end(), word, word + std::char_traits<char>::length(word));
  }
  data.resize(size);
  return data;
}

Bytes LongRuns(std::mt19937& random, size_t size) {
  Bytes data;
  while (data.size() < size)
    data.insert(data.end(), 1 + random() % 2000, static_cast<uint8_t>(random()));
  data.resize(size);
  return data;
}

Bytes ShortRepeats(std::mt19937& random, size_t size) {
  Bytes data;
  while (data.size() < size) {
    const Bytes unit = RandomBytes(random, 1 + random() % 8);
    for (size_t n = 3 + random() % 40; n > 0; --n)
      data.insert(data.end(), unit.begin(), unit.end());
  }
  data.resize(size);
  return data;
}

Bytes Mixed(std::mt19937& random, size_t size) {
  Bytes data;
  while (data.size() < size) {
    const size_t piece = 500 + random() % 6000;
    Bytes part;
    switch (random() % 4) {
      case 0:
        part = RandomBytes(random, piece);
        break;
      case 1:
        part = TextLike(random, piece);
        break;
      case 2:
        part = LongRuns(random, piece);
        break;
      default:
        part = ShortRepeats(random, piece);
        break;
    }
    data.insert(data.end(), part.begin(), part.end());
  }
  data.resize(size);
  return data;
}

struct Corpus {
  const char* name;
  Bytes (*make)(std::mt19937&, size_t);
  bool compressible;
};

constexpr Corpus Corpora[] = {{"random", RandomBytes, false},
                              {"text", TextLike, true},
                              {"runs", LongRuns, true},
                              {"repeats", ShortRepeats, true},
                              {"mixed", Mixed, false}};

struct Setting {
  int level;
  int strategy;
  uint32_t flushEvery;  // input bytes between flushes that end a deflate block; 0 for none
};

constexpr size_t MaxBlockLength = MszipWindowSize + 12;

// One chunk compressed as raw deflate with the dictionary (may be empty), "CK" in front.
Bytes CompressChunk(const uint8_t* chunk, size_t size, const uint8_t* dictionary,
                    size_t dictionarySize, const Setting& setting) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, setting.level, Z_DEFLATED, -15, 8, setting.strategy), Z_OK);
  if (dictionarySize > 0) {
    EXPECT_EQ(deflateSetDictionary(&stream, dictionary, static_cast<uInt>(dictionarySize)), Z_OK);
  }
  Bytes block(2 * MszipWindowSize + 64);
  block[0] = 'C';
  block[1] = 'K';
  stream.next_out = block.data() + 2;
  stream.avail_out = static_cast<uInt>(block.size() - 2);
  size_t fed = 0;
  int flushes = 0;
  while (fed < size) {
    const size_t piece =
        setting.flushEvery == 0 ? size : std::min<size_t>(setting.flushEvery, size - fed);
    stream.next_in = const_cast<Bytef*>(chunk + fed);
    stream.avail_in = static_cast<uInt>(piece);
    fed += piece;
    // Alternate the flushes that end a block with and without an empty stored block.
    const int flush = fed == size ? Z_FINISH : (flushes++ % 2 == 0 ? Z_BLOCK : Z_SYNC_FLUSH);
    EXPECT_EQ(deflate(&stream, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
  }
  block.resize(block.size() - stream.avail_out);
  deflateEnd(&stream);
  return block;
}

// The MSZIP blocks of `data`: each 32768-byte chunk (the last may be shorter) compressed on its
// own, with the chunk before it as dictionary. A chunk whose block would be longer than an MSZIP
// block may be is stored instead, as a compressor for this format must.
std::vector<Bytes> Compress(const Bytes& data, const Setting& setting) {
  std::vector<Bytes> blocks;
  for (size_t start = 0; start < data.size(); start += MszipWindowSize) {
    const size_t size = std::min<size_t>(MszipWindowSize, data.size() - start);
    const uint8_t* dictionary = start > 0 ? data.data() + start - MszipWindowSize : nullptr;
    const size_t dictionarySize = start > 0 ? MszipWindowSize : 0;
    Bytes block = CompressChunk(data.data() + start, size, dictionary, dictionarySize, setting);
    if (block.size() > MaxBlockLength) {
      block = CompressChunk(data.data() + start, size, dictionary, dictionarySize,
                            {0, Z_DEFAULT_STRATEGY, 0});
    }
    EXPECT_LE(block.size(), MaxBlockLength);
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// Decodes the blocks in order through the decoder's buffer; false on the first difference.
::testing::AssertionResult DecodesTo(DecoderOnBuffer& decoder, const std::vector<Bytes>& blocks,
                                     const Bytes& data, size_t first = 0, size_t step = 1) {
  for (size_t index = first; index < blocks.size(); index += step) {
    const size_t start = index * MszipWindowSize;
    const uint32_t size =
        static_cast<uint32_t>(std::min<size_t>(MszipWindowSize, data.size() - start));
    uint32_t count = size;
    const MszipResult result = decoder.Decode(blocks[index], &count);
    if (result != MszipOk) {
      return ::testing::AssertionFailure() << "block " << index << " answers " << result << " ("
                                           << blocks[index].size() << " bytes)";
    }
    if (count != size)
      return ::testing::AssertionFailure() << "block " << index << " gives " << count;
    if (!std::equal(data.begin() + static_cast<long>(start),
                    data.begin() + static_cast<long>(start + size), decoder.buffer().begin())) {
      return ::testing::AssertionFailure() << "block " << index << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

// Every level and strategy on every corpus; the length of the last block and the deflate block
// sizes within a block vary from case to case.
TEST(MszipRoundTrip, ZlibOutputOfEveryLevelAndStrategyDecodes) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  const uint32_t lastBlockSizes[] = {1, 2, 100, 4095, 20000, 32767, 32768};
  const uint32_t flushIntervals[] = {0, 3000, 0, 777, 16384, 0, 31000, 1};
  std::mt19937 random(1996);
  size_t round = 0;
  for (const Corpus& corpus : Corpora) {
    for (int level = 0; level <= 9; ++level) {
      for (const int strategy : strategies) {
        ++round;
        const uint32_t lastBlock = lastBlockSizes[round % std::size(lastBlockSizes)];
        uint32_t flushEvery = flushIntervals[round % std::size(flushIntervals)];
        // Flushes cost bytes; incompressible data must still fit the 32780-byte block.
        if (!corpus.compressible) flushEvery = 0;
        if (flushEvery == 1) flushEvery = 100 + static_cast<uint32_t>(random() % 400);
        const Bytes data = corpus.make(random, 2 * MszipWindowSize + lastBlock);
        const std::vector<Bytes> blocks = Compress(data, {level, strategy, flushEvery});
        DecoderOnBuffer decoder;
        EXPECT_TRUE(DecodesTo(decoder, blocks, data))
            << corpus.name << ", level " << level << ", strategy " << strategy << ", last block "
            << lastBlock << ", flush every " << flushEvery;
      }
    }
  }
}

// Folders of one block, of sizes around the longest match and the table limits.
TEST(MszipRoundTrip, SingleBlocksOfEverySizeClass) {
  std::mt19937 random(7);
  for (const uint32_t size : {1u, 3u, 258u, 259u, 1000u, 8191u, 32768u}) {
    for (const int level : {0, 1, 9}) {
      const Bytes data = Mixed(random, size);
      const std::vector<Bytes> blocks = Compress(data, {level, Z_DEFAULT_STRATEGY, 0});
      ASSERT_EQ(blocks.size(), 1u);
      DecoderOnBuffer decoder;
      EXPECT_TRUE(DecodesTo(decoder, blocks, data)) << "size " << size << ", level " << level;
    }
  }
}

// Two instances used alternately, each with its own buffer, keep their own histories.
TEST(MszipRoundTrip, TwoDecodersUsedAlternatelyKeepSeparateHistories) {
  std::mt19937 random(2);
  const Bytes text = TextLike(random, 4 * MszipWindowSize + 1234);
  const Bytes repeats = ShortRepeats(random, 4 * MszipWindowSize);
  const std::vector<Bytes> textBlocks = Compress(text, {6, Z_DEFAULT_STRATEGY, 0});
  const std::vector<Bytes> repeatBlocks = Compress(repeats, {9, Z_RLE, 0});
  DecoderOnBuffer first;
  DecoderOnBuffer second;
  for (size_t index = 0; index < textBlocks.size(); ++index) {
    ASSERT_TRUE(DecodesTo(first, textBlocks, text, index, textBlocks.size())) << index;
    if (index < repeatBlocks.size()) {
      ASSERT_TRUE(DecodesTo(second, repeatBlocks, repeats, index, repeatBlocks.size())) << index;
    }
  }
}

}  // namespace
}  // namespace quillo
