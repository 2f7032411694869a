// The symbol loop's tables: the fixed codes' tables made at compile time, which codes are
// accepted, every symbol of random codes found from its code with its value and bit counts, and
// the largest codes fitting the storage.
#include "mszip/decode_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "mszip/decoder_state.h"
#include "tests/mszip/deflate_writer.h"
#include "tests/mszip/random_codes.h"
#include "tests/mszip/table_storage_search.h"

namespace quillo {
namespace {

using testing::LengthsFromCounts;
using testing::PrefixCode;

// What a lookup found: the final entry and the bits its code took (root and subtable).
struct Found {
  uint32_t entry;
  unsigned codeBits;
};

// Looks up the code whose bits (first bit in bit 0) are `bits` in a table of root width
// `width`, as the decoder does; nothing when the pattern decodes as a failure.
std::optional<Found> LookUp(const uint32_t* table, unsigned width, uint32_t bits) {
  // The root table is indexed by the next `width` bits, lowest first. A code shorter than that
  // must be found whatever bits follow it, so it fills several root entries.
  uint32_t entry = table[bits & ((1u << width) - 1)];
  unsigned taken = 0;
  // In a link, the value is the index where the subtable starts and the code bits are the
  // subtable's width. With a 9-bit root, a link of value 512 and width 2 uses bits 9 and 10 to
  // choose among entries 512 to 515.
  if ((entry & EntryLink) != 0) {
    taken = EntryDropBits(entry);
    EXPECT_EQ(taken, width) << "a link drops the root's bits";
    const uint32_t rest = bits >> taken;
    entry = table[EntryValue(entry) + (rest & ((1u << EntryCodeBits(entry)) - 1))];
  }
  // Tested after the link is followed, since a pattern can turn out invalid in the subtable as
  // well as in the root.
  if ((entry & EntryInvalid) != 0) return std::nullopt;
  // An entry in a subtable counts only the bits after the root, so a 12-bit code behind a 9-bit
  // root is 9 plus 3.
  return Found{entry, taken + EntryCodeBits(entry)};
}

// The entry a symbol must have, without its code bits.
void ExpectSymbol(const Found& found, Alphabet alphabet, unsigned symbol) {
  const uint32_t entry = found.entry;
  // The drop count covers the code and the extra bits behind it, so the difference is the number
  // of extra bits. A symbol without extra bits has equal counts.
  const unsigned extra = EntryDropBits(entry) - EntryCodeBits(entry);
  if (alphabet == Alphabet::Distance) {
    EXPECT_EQ(EntryValue(entry), DistanceBase[symbol]);
    EXPECT_EQ(extra, DistanceExtraBits[symbol]);
    EXPECT_FALSE(EntryIsLiteral(entry));
  } else if (symbol < 256) {
    EXPECT_TRUE(EntryIsLiteral(entry));
    EXPECT_EQ(EntryValue(entry), symbol);
    EXPECT_EQ(extra, 0u);
  } else if (symbol == 256) {
    EXPECT_NE(entry & EntryEndOfBlock, 0u);
    EXPECT_EQ(extra, 0u);
  } else {
    EXPECT_FALSE(EntryIsLiteral(entry));
    EXPECT_EQ(entry & (EntryEndOfBlock | EntryLink), 0u);
    // Length symbols start at 257, so symbol 257 reads index 0 of the length tables and symbol 285
    // reads index 28.
    EXPECT_EQ(EntryValue(entry), LengthBase[symbol - 257]);
    EXPECT_EQ(extra, LengthExtraBits[symbol - 257]);
  }
}

// Every symbol with a code is found from that code; every other pattern of the code space
// fails when the code is incomplete.
void ExpectEverySymbol(const std::vector<uint8_t>& lengths, Alphabet alphabet,
                       const uint32_t* table, unsigned width) {
  const PrefixCode code(lengths);
  for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) {
    // Length 0 means that the symbol is not used and has no code to look up.
    if (lengths[symbol] == 0) continue;
    SCOPED_TRACE(symbol);
    const auto found = LookUp(table, width, code.codes[symbol]);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->codeBits, lengths[symbol]);
    ExpectSymbol(*found, alphabet, symbol);
  }
}

TEST(FixedDecodeTables, EverySymbolDecodesFromItsCanonicalCode) {
  // Fails the build rather than the run if the tables cannot be made in a constant expression.
  static_assert(BuildFixedDecodeTables().built, "built when compiled");
  ASSERT_TRUE(fixedDecodeTables.built);
  EXPECT_EQ(fixedDecodeTables.literalBits, LiteralRootBits) << "one lookup for every fixed code";
  EXPECT_EQ(fixedDecodeTables.distanceBits, DistanceRootBits);

  // DEFLATE's fixed lengths: 8 bits for symbols 0 to 143, 9 for 144 to 255, 7 for 256 to 279 and 8
  // for 280 to 287. In 9-bit patterns that is 152 * 2 + 112 + 24 * 4 = 512, a complete code.
  std::vector<uint8_t> literalLengths(288, 8);
  std::fill(literalLengths.begin() + 144, literalLengths.begin() + 256, 9);
  std::fill(literalLengths.begin() + 256, literalLengths.begin() + 280, 7);
  const PrefixCode literals(literalLengths);
  for (unsigned symbol = 0; symbol < 288; ++symbol) {
    SCOPED_TRACE(symbol);
    const auto found = LookUp(fixedDecodeTables.literal, LiteralRootBits, literals.codes[symbol]);
    // These two symbols have to take part in assigning the codes, or the 9-bit codes would shift,
    // but no valid stream uses them.
    if (symbol >= 286) {
      EXPECT_FALSE(found.has_value()) << "symbols 286 and 287 are invalid";
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->codeBits, literalLengths[symbol]);
    ExpectSymbol(*found, Alphabet::LiteralLength, symbol);
  }

  // All 32 five-bit patterns are assigned, although only symbols 0 to 29 stand for distances.
  const PrefixCode distances(std::vector<uint8_t>(32, 5));
  for (unsigned symbol = 0; symbol < 32; ++symbol) {
    SCOPED_TRACE(symbol);
    const auto found =
        LookUp(fixedDecodeTables.distance, DistanceRootBits, distances.codes[symbol]);
    if (symbol >= 30) {
      EXPECT_FALSE(found.has_value()) << "the two spare distance patterns are invalid";
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->codeBits, 5u);
    ExpectSymbol(*found, Alphabet::Distance, symbol);
  }
}

struct AcceptanceCase {
  const char* name;
  std::vector<uint8_t> lengths;
  bool acceptIncomplete;
  bool accepted;
  unsigned tableBits;  // when accepted
};

class DecodeTableAcceptance : public ::testing::TestWithParam<AcceptanceCase> {};

TEST_P(DecodeTableAcceptance, AcceptsExactlyTheUsableCodes) {
  const AcceptanceCase& c = GetParam();
  // The marker fill shows afterwards which entries the build wrote.
  std::vector<uint32_t> storage(DynamicDistanceTableSize, 0xDEADBEEF);
  // A width none of the cases expects, so a build that succeeds without setting it is noticed.
  unsigned bits = 99;
  EXPECT_EQ(BuildDecodeTable(c.lengths.data(), static_cast<unsigned>(c.lengths.size()),
                             Alphabet::Distance, DistanceRootBits, c.acceptIncomplete,
                             storage.data(), DynamicDistanceTableSize, &bits),
            c.accepted);
  if (!c.accepted) return;
  EXPECT_EQ(bits, c.tableBits);
  // Width 0 leaves no root entry to look up, so the checks below do not apply.
  if (bits == 0) {
    EXPECT_TRUE(std::all_of(storage.begin(), storage.end(), [](uint32_t entry) {
      return entry == 0xDEADBEEF;
    })) << "nothing is written for a code without symbols";
    return;
  }
  // Every pattern of the root is written; those of no code fail.
  const PrefixCode code(c.lengths);
  unsigned decodable = 0;
  for (uint32_t pattern = 0; pattern < (1u << bits); ++pattern) {
    ASSERT_NE(storage[pattern], 0xDEADBEEF) << pattern;
    if (LookUp(storage.data(), bits, pattern).has_value()) ++decodable;
  }
  // A code of a given length owns every root pattern that begins with it, 1 << (bits - length) of
  // them. Lengths {1, 2, 0, 3} at width 3 own 4 + 2 + 1 = 7 of the 8 patterns, so exactly one must
  // fail.
  unsigned expected = 0;
  for (uint8_t length : c.lengths)
    if (length != 0 && length <= bits) expected += 1u << (bits - length);
  EXPECT_EQ(decodable, expected);
  ExpectEverySymbol(c.lengths, Alphabet::Distance, storage.data(), bits);
}

// What decides is the sum of 1/2^length over the used symbols. {1, 1, 1} gives 3/2 and {1, 1, 2}
// gives 5/4: both are oversubscribed and refused even when incomplete codes are allowed. {1, 2}
// gives 3/4 and is refused unless incomplete codes are asked for. A single one-bit code gives 1/2
// and is accepted all the same.
INSTANTIATE_TEST_SUITE_P(
    Codes, DecodeTableAcceptance,
    ::testing::Values(
        AcceptanceCase{"NoCodeAtAllHasWidthZero", {0, 0, 0, 0}, false, true, 0},
        AcceptanceCase{"OneCodeOfOneBitIsAccepted", {0, 0, 1, 0}, false, true, 1},
        AcceptanceCase{"TwoCodesOfOneBitAreComplete", {1, 0, 1}, false, true, 1},
        AcceptanceCase{"ThreeCodesOfOneBitAreOversubscribed", {1, 1, 1}, false, false, 0},
        AcceptanceCase{"OversubscribedEvenWhenIncompleteIsAccepted", {1, 1, 2}, true, false, 0},
        AcceptanceCase{"IncompleteCodeLongerThanOneBitIsRefused", {1, 2}, false, false, 0},
        AcceptanceCase{"IncompleteCodeWhenAskedForIsBuilt", {1, 2, 0, 3}, true, true, 3},
        AcceptanceCase{"OneCodeOfTwoBitsIsRefused", {0, 2}, false, false, 0},
        AcceptanceCase{"CompleteCodeOfMixedLengths", {2, 3, 3, 2, 2}, false, true, 3},
        AcceptanceCase{"RootNarrowedToTheLongestCode", {1, 2, 3, 4, 4}, false, true, 4}),
    [](const ::testing::TestParamInfo<AcceptanceCase>& info) { return info.param.name; });

TEST(DecodeTable, RandomCompleteCodesDecodeEverySymbol) {
  // The fixed seed gives the same codes on each run, so a failure can be repeated.
  std::mt19937 random(1951);
  struct Shape {
    Alphabet alphabet;
    unsigned symbols, rootBits, capacity;
  };
  // The third shape repeats the literal alphabet with a root of only 5 bits, which pushes every
  // code longer than that into subtables.
  for (const Shape shape :
       {Shape{Alphabet::LiteralLength, 286, LiteralRootBits, DynamicLiteralTableSize},
        Shape{Alphabet::Distance, 30, DistanceRootBits, DynamicDistanceTableSize},
        Shape{Alphabet::LiteralLength, 286, 5, DynamicLiteralTableSize}}) {
    for (int round = 0; round < 200; ++round) {
      // The remainder is 0 to symbols - 2, so between 2 codes and the whole alphabet are used.
      const unsigned coded = 2 + static_cast<unsigned>(random() % (shape.symbols - 1));
      const std::vector<uint8_t> lengths =
          testing::RandomLengths(random, shape.symbols, coded, 15, true);
      std::vector<uint32_t> storage(shape.capacity);
      unsigned bits = 0;
      ASSERT_TRUE(BuildDecodeTable(lengths.data(), shape.symbols, shape.alphabet, shape.rootBits,
                                   false, storage.data(), shape.capacity, &bits));
      const unsigned longest = *std::max_element(lengths.begin(), lengths.end());
      // The root shrinks to the longest code when that is shorter than the width asked for.
      // Lookups must use this returned width, not the requested one.
      EXPECT_EQ(bits, std::min(shape.rootBits, longest));
      ExpectEverySymbol(lengths, shape.alphabet, storage.data(), bits);
    }
  }
}

// The largest needs of the multi-level layout, and two codes known to be large, all fit; one
// entry less than such a code needs is refused rather than overrun.
TEST(DecodeTable, LargestValidCodesFitTheirStorage) {
  struct Alpha {
    Alphabet alphabet;
    unsigned rootBits, symbols, capacity;
  };
  for (const Alpha alphabet :
       {Alpha{Alphabet::LiteralLength, LiteralRootBits, MaxLiteralCodes, DynamicLiteralTableSize},
        Alpha{Alphabet::Distance, DistanceRootBits, MaxDistanceCodes, DynamicDistanceTableSize}}) {
    // Indexed by code length up to 15 and filled by the search; LengthsFromCounts turns the counts
    // into one length per symbol.
    unsigned worst[16];
    testing::StorageSearch(alphabet.rootBits, 15, alphabet.symbols).Run(worst);
    const std::vector<uint8_t> lengths = LengthsFromCounts(worst, alphabet.symbols);
    // The build is told of `capacity` entries only, so the extra one at the end must keep its
    // marker.
    std::vector<uint32_t> storage(alphabet.capacity + 1, 0xDEADBEEF);
    unsigned bits = 0;
    ASSERT_TRUE(BuildDecodeTable(lengths.data(), alphabet.symbols, alphabet.alphabet,
                                 alphabet.rootBits, false, storage.data(), alphabet.capacity,
                                 &bits));
    EXPECT_EQ(storage[alphabet.capacity], 0xDEADBEEF) << "nothing past the capacity";
    ExpectEverySymbol(lengths, alphabet.alphabet, storage.data(), bits);
    // The smallest capacity that holds it is refused one entry short.
    unsigned need = alphabet.capacity;
    while (need > 0 && BuildDecodeTable(lengths.data(), alphabet.symbols, alphabet.alphabet,
                                        alphabet.rootBits, false, storage.data(), need - 1, &bits))
      --need;
    // A root alone takes 1 << rootBits entries, so needing more proves that this code exercises
    // the subtables.
    EXPECT_GT(need, 1u << alphabet.rootBits) << "the code needs subtables";
    EXPECT_FALSE(BuildDecodeTable(lengths.data(), alphabet.symbols, alphabet.alphabet,
                                  alphabet.rootBits, false, storage.data(), need - 1, &bits));
  }
}

}  // namespace
}  // namespace quillo
