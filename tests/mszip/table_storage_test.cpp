// The multi-level builder's storage need for every complete code a dynamic block can define
// (with the 9- and 6-bit roots, 852 and 154 entries): the storage model agrees with the builder,
// the search over code-length counts agrees with an exhaustive enumeration on small alphabets, and
// the worst cases it finds fit exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "mszip/decoder_state.h"
#include "mszip/huffman.h"
#include "tests/mszip/deflate_writer.h"
#include "tests/mszip/random_codes.h"
#include "tests/mszip/table_storage_search.h"

namespace quillo {
namespace {

using testing::LengthsFromCounts;
using testing::StorageForCounts;
using testing::StorageSearch;

HuffmanResult Build(const std::vector<uint8_t>& lengths, unsigned rootBits, unsigned capacity) {
  std::vector<HuffmanEntry> storage(capacity + 1);
  unsigned bits = rootBits;
  return BuildHuffmanTable(lengths.data(), static_cast<unsigned>(lengths.size()),
                           static_cast<unsigned>(lengths.size()), nullptr, nullptr, storage.data(),
                           capacity, &bits);
}

// The builder's need, found by asking it: the smallest capacity that is not too small.
unsigned BuilderNeed(const std::vector<uint8_t>& lengths, unsigned rootBits) {
  unsigned low = 1;
  unsigned high = 1u << 16;
  while (low < high) {
    const unsigned middle = (low + high) / 2;
    if (Build(lengths, rootBits, middle) == TableOutOfStorage) {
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
  for (const unsigned rootBits : {9u, 6u, 7u, 3u}) {
    for (int round = 0; round < 60; ++round) {
      const unsigned coded = 2 + static_cast<unsigned>(random() % 285);
      const std::vector<uint8_t> lengths = testing::RandomLengths(random, 286, coded, 15, true);
      const unsigned model = StorageForCounts(CountsOf(lengths).data(), rootBits);
      SCOPED_TRACE(::testing::Message() << "root " << rootBits << ", model " << model);
      EXPECT_EQ(Build(lengths, rootBits, model), TableComplete);
      EXPECT_EQ(Build(lengths, rootBits, model - 1), TableOutOfStorage);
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
  for (const SmallAlphabet alphabet : {SmallAlphabet{3, 8, 14}, SmallAlphabet{2, 9, 11},
                                       SmallAlphabet{4, 10, 16}, SmallAlphabet{6, 12, 12}}) {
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
       {DynamicAlphabet{"literal/length", 9, 15, MaxLiteralCodes, 852, true},
        DynamicAlphabet{"distance", 6, 15, MaxDistanceCodes, 154, true},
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
    EXPECT_EQ(Build(lengths, alphabet.rootBits, alphabet.capacity), TableComplete);
  }
}

// Two valid codes that a literal/length storage of 800 and a distance storage of 150 entries
// would refuse with roots of 9 and 6 bits.
TEST(TableStorage, LargeValidCodesNeedMoreThanTheSmallerStorage) {
  const unsigned literalCounts[16] = {0, 0, 3, 0, 2, 2, 0, 5, 1, 3, 5, 1, 1, 1, 1, 258};
  const unsigned distanceCounts[16] = {0, 1, 1, 1, 0, 0, 0, 13, 5, 1, 1, 1, 0, 3, 1, 2};
  const std::vector<uint8_t> literals = LengthsFromCounts(literalCounts, 286);
  const std::vector<uint8_t> distances = LengthsFromCounts(distanceCounts, 30);
  EXPECT_EQ(BuilderNeed(literals, 9), 836u);
  EXPECT_EQ(BuilderNeed(distances, 6), 154u);
  EXPECT_EQ(Build(literals, 9, 852), TableComplete);
  EXPECT_EQ(Build(distances, 6, 154), TableComplete);
}

}  // namespace
}  // namespace quillo
