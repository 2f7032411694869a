// The edges of the symbol loop's fast path: every output limit near the start and the end of a
// block, blocks that end well before the buffer does, copies at every short distance, copies
// whose source wraps round the end of the buffer, stored blocks right after bit-packed ones, and
// bytes after the final deflate block (so that the fast path can still be running at its end),
// blocks that fill their buffer exactly, and the longest copy with exactly its room, or a byte
// more or less, left before the output limit. Each decode must give exactly the data's prefix
// and leave every byte behind it as it was; the blocks, and the output where it reaches the end
// of the buffer, lie before a guard page, so a byte touched past them faults in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mszip/mszip.h"
#include "tests/mszip/mszip_blocks.h"
#include "tests/support/guarded_bytes.h"

namespace quillo {
namespace {

using test::GuardedBytes;
using testing::DecoderOnBuffer;
using testing::DeflateWriter;
using testing::MszipBlock;
using testing::PrefixCode;
using Bytes = std::vector<uint8_t>;

// A decoder whose block and output buffer both end where readable memory ends, so that reading
// one byte past the block or writing one byte past the 32768-byte buffer faults in every build.
class GuardedDecoder {
 public:
  GuardedDecoder() : output_(MszipWindowSize) {
    uint32_t maxOutput = MszipWindowSize;
    uint32_t inputSize = 0;
    MszipCreate(&maxOutput, testing::TestAlloc, testing::TestFree, &inputSize, &decoder_);
  }
  ~GuardedDecoder() {
    if (decoder_ != nullptr) MszipDestroy(decoder_);
  }
  GuardedDecoder(const GuardedDecoder&) = delete;
  GuardedDecoder& operator=(const GuardedDecoder&) = delete;

  bool Ready() const { return decoder_ != nullptr && output_.data() != nullptr; }
  // Decodes `block` from a copy that fills its buffer exactly.
  MszipResult Decode(const Bytes& block, uint32_t* count) {
    GuardedBytes input(block);
    if (input.data() == nullptr) return MszipNoMemory;
    return MszipDecompress(decoder_, input.data(), static_cast<uint32_t>(input.size()),
                           output_.data(), count);
  }
  uint8_t* output() { return output_.data(); }

 private:
  GuardedBytes output_;
  MszipDecoder* decoder_ = nullptr;
};

// Repeats of units of 1..20 bytes: copies at every distance the fast path tells apart.
Bytes ShortDistances(std::mt19937& random, size_t size) {
  Bytes data;
  while (data.size() < size) {
    Bytes unit(1 + random() % 20);
    for (uint8_t& byte : unit)
      byte = static_cast<uint8_t>(random());
    for (size_t n = 1 + random() % 30; n > 0; --n)
      data.insert(data.end(), unit.begin(), unit.end());
  }
  data.resize(size);
  return data;
}

// Words over a small alphabet with literals between: short and long matches, many distances.
Bytes Words(std::mt19937& random, size_t size) {
  Bytes data;
  while (data.size() < size) {
    const size_t length = 2 + random() % 9;
    for (size_t i = 0; i < length; ++i)
      data.push_back(static_cast<uint8_t>('a' + random() % 6));
    data.push_back(random() % 5 == 0 ? static_cast<uint8_t>(random()) : ' ');
  }
  data.resize(size);
  return data;
}

// The previous block's bytes again and again at far distances: sources behind the start of the
// call that run on round the end of the buffer.
Bytes EchoOfHistory(const Bytes& history, size_t size) {
  Bytes data;
  for (size_t start = 32768 - 300; data.size() < size; start = (start + 4099) % 32768) {
    for (size_t i = 0; i < 600 && data.size() < size; ++i)
      data.push_back(history[(start + i) % 32768]);
  }
  return data;
}

struct FastPathCase {
  std::string name;
  size_t size;      // bytes the block decodes to
  bool mixed;       // stored blocks between bit-packed ones
  size_t trailing;  // bytes after the deflate data, which the decoder ignores
  Bytes (*make)(std::mt19937& random, const Bytes& history, size_t size);
};

class FastPathTest : public ::testing::TestWithParam<FastPathCase> {};

TEST_P(FastPathTest, EveryLimitGivesThePrefixAndLeavesTheRestAlone) {
  const FastPathCase& param = GetParam();
  std::mt19937 random(7);
  Bytes history(32768);
  for (uint8_t& byte : history)
    byte = static_cast<uint8_t>(random() % 7);
  const Bytes data = param.make(random, history, param.size);
  Bytes block = MszipBlock(data, history, param.mixed);
  block.insert(block.end(), param.trailing, 0xA5);
  ASSERT_LE(block.size(), 32780u);

  std::vector<uint32_t> limits;
  for (uint32_t n = 1; n <= 300; ++n)
    limits.push_back(n);
  for (uint32_t n = param.size > 300 ? static_cast<uint32_t>(param.size) - 300 : 1;
       n <= param.size + 2 && n <= 32768; ++n)
    limits.push_back(n);
  for (int i = 0; i < 40; ++i)
    limits.push_back(1 + random() % static_cast<uint32_t>(param.size));
  limits.push_back(32768);

  // The block fills its buffer exactly (DecoderOnBuffer decodes from a guarded copy): the fast
  // path must not read past it.
  DecoderOnBuffer decoder;
  for (uint32_t limit : limits) {
    std::copy(history.begin(), history.end(), decoder.buffer().begin());
    uint32_t count = limit;
    ASSERT_EQ(decoder.Decode(block, &count), MszipOk) << "limit " << limit;
    const uint32_t expected = limit < param.size ? limit : static_cast<uint32_t>(param.size);
    ASSERT_EQ(count, expected) << "limit " << limit;
    ASSERT_TRUE(std::equal(data.begin(), data.begin() + count, decoder.buffer().begin()))
        << "limit " << limit;
    ASSERT_TRUE(
        std::equal(history.begin() + count, history.end(), decoder.buffer().begin() + count))
        << "limit " << limit << ": a byte behind the output changed";
  }
}

Bytes MakeShortDistances(std::mt19937& random, const Bytes&, size_t size) {
  return ShortDistances(random, size);
}
Bytes MakeWords(std::mt19937& random, const Bytes&, size_t size) {
  return Words(random, size);
}
Bytes MakeEcho(std::mt19937&, const Bytes& history, size_t size) {
  return EchoOfHistory(history, size);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FastPathTest,
    ::testing::Values(FastPathCase{"ShortDistancesFullBlock", 32768, false, 0, MakeShortDistances},
                      FastPathCase{"ShortDistancesShortBlock", 20011, false, 0, MakeShortDistances},
                      FastPathCase{"WordsFullBlock", 32768, false, 0, MakeWords},
                      FastPathCase{"WordsTinyBlock", 700, false, 0, MakeWords},
                      FastPathCase{"WordsWithStoredMiddle", 30001, true, 0, MakeWords},
                      FastPathCase{"EchoOfHistoryFullBlock", 32768, false, 0, MakeEcho},
                      FastPathCase{"EchoOfHistoryShortBlock", 9000, false, 0, MakeEcho},
                      FastPathCase{"EchoWithStoredMiddle", 24000, true, 0, MakeEcho},
                      FastPathCase{"ShortDistancesThenTrailingBytes", 20011, false, 12,
                                   MakeShortDistances},
                      FastPathCase{"WordsThenTrailingBytes", 5003, false, 12, MakeWords},
                      FastPathCase{"EchoThenTrailingBytes", 9000, false, 12, MakeEcho}),
    [](const ::testing::TestParamInfo<FastPathCase>& info) { return info.param.name; });

// Streams in buffers of exactly their size, with 0 to 7 bytes after the deflate data (which the
// decoder ignores): the fast path's last wide load ends at a different offset from the end in
// each, so one of them ends exactly at the last byte whatever the stream, and a load one byte
// further faults.
TEST(FastPathInput, NeverReadsPastABlockThatFillsItsBuffer) {
  std::mt19937 random(11);
  const Bytes history(32768, 0);
  const Bytes words = Words(random, 20000);
  const Bytes repeats = ShortDistances(random, 9000);
  for (const Bytes* data : {&words, &repeats}) {
    const Bytes stream = MszipBlock(*data, history, false);
    for (size_t trailing = 0; trailing < 8; ++trailing) {
      Bytes block = stream;
      block.insert(block.end(), trailing, 0x5A);
      GuardedDecoder decoder;
      ASSERT_TRUE(decoder.Ready());
      std::memset(decoder.output(), 0, MszipWindowSize);
      uint32_t count = MszipWindowSize;
      ASSERT_EQ(decoder.Decode(block, &count), MszipOk) << trailing << " bytes after the data";
      ASSERT_EQ(count, data->size());
      EXPECT_TRUE(std::equal(data->begin(), data->end(), decoder.output())) << trailing;
    }
  }
}

// One step of a hand-made block: a literal, or a copy of `length` bytes from `distance` back,
// or the end of the deflate block and the header of a fixed one, which decodes the steps after
// it with its symbol loop from its first symbol on.
struct Step {
  uint32_t length;  // 0 for a literal, NextFixedBlock for the new block
  uint32_t value;   // the literal, or the distance
};
constexpr uint32_t NextFixedBlock = UINT32_MAX;

// Every literal with a code of `literalBits` (9: within any table root; 12: longer than one, so
// that each is looked up through a subtable and checked on its own), completed by the lengths
// 258, 3 and 4 and the end of the block.
std::vector<uint8_t> LiteralLengths(uint8_t literalBits) {
  std::vector<uint8_t> lengths(286, 0);
  for (unsigned literal = 0; literal < 256; ++literal)
    lengths[literal] = literalBits;
  if (literalBits == 12) {  // 256 literals take 1/16 of the code space
    lengths[256] = 2;
    lengths[257] = 3;
    lengths[258] = 4;
    lengths[285] = 1;
  } else {  // 1/2
    lengths[256] = 3;
    lengths[257] = 4;
    lengths[258] = 4;
    lengths[285] = 2;
  }
  return lengths;
}

// `lead` bytes (at least 7): a literal 'a', then copies of it at distance 1 of the lengths the
// code has, 258, 3 and 4; the last step is a copy.
std::vector<Step> Lead(uint32_t lead) {
  std::vector<Step> steps{{0, 'a'}};
  uint32_t left = lead - 1;
  while (left > 0) {
    const uint32_t length = (left >= 258 + 6 || left == 258) ? 258 : left % 3 == 0 ? 3 : 4;
    steps.push_back({length, 1});
    left -= length;
  }
  return steps;
}

// The block of these steps with the codes of LiteralLengths, and the bytes it decodes to.
Bytes StepsBlock(uint8_t literalBits, const std::vector<Step>& steps, Bytes* decoded) {
  const PrefixCode dynamicLiterals(LiteralLengths(literalBits));
  const PrefixCode dynamicDistances(std::vector<uint8_t>{1, 1});
  const PrefixCode* literals = &dynamicLiterals;
  const PrefixCode* distances = &dynamicDistances;
  const bool fixedBlock = std::any_of(steps.begin(), steps.end(),
                                      [](const Step& s) { return s.length == NextFixedBlock; });
  DeflateWriter writer;
  writer.DynamicHeader(!fixedBlock, *literals, *distances);
  for (const Step& step : steps) {
    if (step.length == NextFixedBlock) {
      writer.Symbol(*literals, 256);
      writer.Header(true, 1);
      literals = &testing::FixedLiterals();
      distances = &testing::FixedDistances();
      continue;
    }
    if (step.length == 0) {
      writer.Symbol(*literals, step.value);
      decoded->push_back(static_cast<uint8_t>(step.value));
      continue;
    }
    writer.Match(*literals, *distances, step.length, step.value);
    for (uint32_t i = 0; i < step.length; ++i)
      decoded->push_back((*decoded)[decoded->size() - step.value]);
  }
  writer.Symbol(*literals, 256);
  return writer.bytes();
}

struct NearTheLimitCase {
  std::string name;
  uint8_t literalBits;
  uint32_t room;     // bytes left before the limit after the last step of the lead
  bool lastLiteral;  // the lead ends with a literal 'b' (else with a copy)
  bool newBlock;     // the longest copy begins a fixed block after the lead's
};

class NearTheLimit : public ::testing::TestWithParam<NearTheLimitCase> {};

// A literal or a copy that leaves exactly, just more or just less than the longest copy's room
// before the 32768-byte limit, then that copy and more literals: the output stops at the limit
// and nothing is written past the buffer.
TEST_P(NearTheLimit, TheLongestCopyThenLiteralsStopAtTheEndOfTheBuffer) {
  const NearTheLimitCase& row = GetParam();
  const uint32_t lead = MszipWindowSize - row.room;
  std::vector<Step> steps = Lead(row.lastLiteral ? lead - 1 : lead);
  if (row.lastLiteral) steps.push_back({0, 'b'});
  if (row.newBlock) steps.push_back({NextFixedBlock, 0});
  steps.push_back({258, 1});
  for (int i = 0; i < 24; ++i)
    steps.push_back({0, static_cast<uint32_t>('c' + i % 3)});
  Bytes decoded;
  const Bytes block = StepsBlock(row.literalBits, steps, &decoded);
  decoded.resize(MszipWindowSize);

  GuardedDecoder decoder;
  ASSERT_TRUE(decoder.Ready());
  uint32_t count = MszipWindowSize;
  ASSERT_EQ(decoder.Decode(block, &count), MszipOk);
  ASSERT_EQ(count, MszipWindowSize);
  EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), decoder.output()));
}

INSTANTIATE_TEST_SUITE_P(
    Leads, NearTheLimit,
    ::testing::Values(NearTheLimitCase{"LongCodeLiteralLeavesTheLongestCopy", 12, 258, true, false},
                      NearTheLimitCase{"LongCodeLiteralLeavesOneByteMore", 12, 259, true, false},
                      NearTheLimitCase{"LongCodeLiteralLeavesOneByteLess", 12, 257, true, false},
                      NearTheLimitCase{"RootLiteralLeavesTheLongestCopy", 9, 258, true, false},
                      NearTheLimitCase{"RootLiteralLeavesOneByteMore", 9, 259, true, false},
                      NearTheLimitCase{"CopyLeavesTheLongestCopy", 9, 258, false, false},
                      NearTheLimitCase{"CopyLeavesOneByteMore", 9, 259, false, false},
                      NearTheLimitCase{"CopyLeavesOneByteLess", 9, 257, false, false},
                      NearTheLimitCase{"FixedBlockWithTheLongestCopysRoom", 9, 258, false, true},
                      NearTheLimitCase{"FixedBlockWithOneByteMore", 9, 259, false, true}),
    [](const ::testing::TestParamInfo<NearTheLimitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quillo
