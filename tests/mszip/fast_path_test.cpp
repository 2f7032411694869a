// The edges of the symbol loop's fast path: every output limit near the start and the end of a
// block, blocks that end well before the buffer does, copies at every short distance, copies
// whose source wraps round the end of the buffer, stored blocks right after bit-packed ones, and
// bytes after the final deflate block (so that the fast path can still be running at its end).
// Each decode must give exactly the data's prefix and leave every byte behind it as it was.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mszip/mszip.h"
#include "tests/mszip/mszip_blocks.h"

namespace quillo {
namespace {

using testing::DecoderOnBuffer;
using testing::MszipBlock;
using Bytes = std::vector<uint8_t>;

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

}  // namespace
}  // namespace quillo
