// The table builder's storage need for every complete code a dynamic block can define (with the
// 11- and 8-bit roots, 2342 and 402 entries): the storage model agrees with the builder,
// the search over code-length counts agrees with an exhaustive enumeration on small alphabets, and
// the worst cases it finds fit exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "mszip/decoder_state.h"
#include "tests/mszip/deflate_writer.h"
#include "tests/mszip/random_codes.h"
#include "tests/mszip/table_storage_search.h"

namespace quillo {
namespace {

using testing::LengthsFromCounts;
using testing::StorageForCounts;
using testing::StorageSearch;

// Whether the complete code of `lengths` fits `capacity` entries with a root of rootBits.
bool Build(const std::vector<uint8_t>& lengths, unsigned rootBits, unsigned capacity) {
  std::vector<uint32_t> storage(capacity + 1);
  unsigned bits = 0;
  return BuildDecodeTable(lengths.data(), static_cast<unsigned>(lengths.size()),
                          Alphabet::LiteralLength, rootBits, false, storage.data(), capacity,
                          &bits);
}

// The builder's need, found by asking it: the smallest capacity that is not too small.
unsigned BuilderNeed(const std::vector<uint8_t>& lengths, unsigned rootBits) {
  unsigned low = 1;
  unsigned high = 1u << 16;
  while (low < high) {
    const unsigned middle = (low + high) / 2;
    if (!Build(lengths, rootBits, middle)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

std::vector<unsigned> CountsOf(const std::vector<uint8_t>& lengths) {
  std::vector<unsigned> counts(16, 0);
  for (uint8_t length : lengths)
    ++counts[length];
  counts[0] = 0;
  return counts;
}

TEST(TableStorage, ModelAgreesWithTheBuilderOnRandomCodes) {
  std::mt19937 random(286);
  for (const unsigned rootBits : {LiteralRootBits, DistanceRootBits}) {
    for (int round = 0; round < 60; ++round) {
      const unsigned coded = 2 + static_cast<unsigned>(random() % 285);
      const std::vector<uint8_t> lengths = testing::RandomLengths(random, 286, coded, 15, true);
      const unsigned model = StorageForCounts(CountsOf(lengths).data(), rootBits);
      SCOPED_TRACE(::testing::Message() << "root " << rootBits << ", model " << model);
      EXPECT_TRUE(Build(lengths, rootBits, model));
      EXPECT_FALSE(Build(lengths, rootBits, model - 1));
    }
  }
}

// Every complete count vector of at most maxSymbols codes of 1..maxLength bits.
void ForEachCompleteCode(unsigned maxLength, unsigned maxSymbols, std::vector<unsigned>& counts,
                         unsigned length, uint32_t left, unsigned symbolsLeft,
                         const std::function<void(const std::vector<unsigned>&)>& visit) {
  if (left == 0) {
    visit(counts);
    return;
  }
  if (length > maxLength || left > symbolsLeft) return;
  for (unsigned here = 0; here <= left && here <= symbolsLeft; ++here) {
    counts[length] = here;
    ForEachCompleteCode(maxLength, maxSymbols, counts, length + 1, (left - here) * 2,
                        symbolsLeft - here, visit);
  }
  counts[length] = 0;
}

struct SmallAlphabet {
  unsigned rootBits, maxLength, maxSymbols;
};

TEST(TableStorage, SearchFindsTheLargestNeedOfAnExhaustiveEnumeration) {
  // Alphabets whose longest codes need one level of subtables, as the symbol loop's do.
  for (const SmallAlphabet alphabet : {SmallAlphabet{4, 8, 14}, SmallAlphabet{5, 9, 11},
                                       SmallAlphabet{5, 10, 16}, SmallAlphabet{6, 12, 12}}) {
    SCOPED_TRACE(::testing::Message() << "root " << alphabet.rootBits);
    unsigned largest = 0;
    std::vector<unsigned> counts(16, 0);
    ForEachCompleteCode(alphabet.maxLength, alphabet.maxSymbols, counts, 1, 2, alphabet.maxSymbols,
                        [&](const std::vector<unsigned>& code) {
                          const std::vector<uint8_t> lengths =
                              LengthsFromCounts(code.data(), alphabet.maxSymbols);
                          largest = std::max(largest, BuilderNeed(lengths, alphabet.rootBits));
                        });
    unsigned worst[16];
    EXPECT_EQ(StorageSearch(alphabet.rootBits, alphabet.maxLength, alphabet.maxSymbols).Run(worst),
              largest);
  }
}

struct DynamicAlphabet {
  const char* name;
  unsigned rootBits, maxLength, symbols, capacity;
  bool exact;  // the capacity is the largest need itself
};

TEST(TableStorage, WorstCasesOfTheDynamicCodesFitTheirStorage) {
  for (const DynamicAlphabet alphabet :
       {DynamicAlphabet{"literal/length", LiteralRootBits, 15, 288, DynamicLiteralTableSize, true},
        DynamicAlphabet{"distance", DistanceRootBits, 15, 32, DynamicDistanceTableSize, true},
        DynamicAlphabet{"literal/length of a block", LiteralRootBits, 15, MaxLiteralCodes,
                        DynamicLiteralTableSize, false},
        DynamicAlphabet{"distance of a block", DistanceRootBits, 15, MaxDistanceCodes,
                        DynamicDistanceTableSize, false},
        DynamicAlphabet{"code-length", 7, 7, 19, CodeLengthTableSize, false}}) {
    SCOPED_TRACE(alphabet.name);
    unsigned worst[16];
    const unsigned need =
        StorageSearch(alphabet.rootBits, alphabet.maxLength, alphabet.symbols).Run(worst);
    if (alphabet.exact) {
      EXPECT_EQ(need, alphabet.capacity);
    } else {
      EXPECT_LE(need, alphabet.capacity);
    }
    const std::vector<uint8_t> lengths = LengthsFromCounts(worst, alphabet.symbols);
    EXPECT_EQ(BuilderNeed(lengths, alphabet.rootBits), need);
    EXPECT_TRUE(Build(lengths, alphabet.rootBits, alphabet.capacity));
  }
}

// Two valid codes that the smaller storage of a multi-level layout with roots of 9 and 6 bits
// (800 and 150 entries) would refuse fit the symbol loop's storage.
TEST(TableStorage, LargeValidCodesFitTheSymbolLoopsStorage) {
  const unsigned literalCounts[16] = {0, 0, 3, 0, 2, 2, 0, 5, 1, 3, 5, 1, 1, 1, 1, 258};
  const unsigned distanceCounts[16] = {0, 1, 1, 1, 0, 0, 0, 13, 5, 1, 1, 1, 0, 3, 1, 2};
  const std::vector<uint8_t> literals = LengthsFromCounts(literalCounts, 286);
  const std::vector<uint8_t> distances = LengthsFromCounts(distanceCounts, 30);
  EXPECT_GT(BuilderNeed(literals, LiteralRootBits), 1u << LiteralRootBits);
  EXPECT_GT(BuilderNeed(distances, DistanceRootBits), 1u << DistanceRootBits);
  EXPECT_TRUE(Build(literals, LiteralRootBits, DynamicLiteralTableSize));
  EXPECT_TRUE(Build(distances, DistanceRootBits, DynamicDistanceTableSize));
}

}  // namespace
}  // namespace quillo
