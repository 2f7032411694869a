// The multi-level table builder: the fixed code at a 7-bit root, the results, storage use and
// root width adjustments.
#include "mszip/huffman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/mszip/deflate_writer.h"
#include "tests/mszip/random_codes.h"
#include "tests/mszip/table_walk.h"

namespace quillo {
namespace {

using testing::IsUntouched;
using testing::LookUp;
using testing::PrefixCode;
using testing::RandomLengths;
using testing::SameEntry;
using testing::Untouched;

// Of the 288 symbols, 24 get 7 bits, 152 get 8 and 112 get 9. That is 24/128 + 152/256 + 112/512 =
// 1, so the code is complete and no pattern is left over.
std::vector<uint8_t> FixedLiteralLengths() {
  std::vector<uint8_t> lengths(288, 8);
  std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
  std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
  return lengths;
}

// With a 7-bit root the fixed literal/length code takes 520 entries.
constexpr unsigned NarrowFixedLiteralEntries = 520;

// Builds the same code twice, first with a limit one entry short and then with the exact limit, so
// the pair pins the size from both sides. The sum is 256 for the root allotment plus 76 * 2 + 28 *
// 4 = 264 for the subtables.
TEST(FixedTables, LiteralCodeTakesExactly520EntriesWithA256EntryRoot) {
  const std::vector<uint8_t> lengths = FixedLiteralLengths();
  std::vector<HuffmanEntry> storage(NarrowFixedLiteralEntries, Untouched);
  unsigned bits = 7;
  ASSERT_EQ(BuildHuffmanTable(lengths.data(), 288, 257, LengthBase, LengthExtraBits, storage.data(),
                              NarrowFixedLiteralEntries - 1, &bits),
            TableOutOfStorage);
  EXPECT_FALSE(IsUntouched(storage[0])) << "tables made before the overflow stay written";

  // The refused build has already written entries, so the marker must be restored before the
  // checks below can tell what the second build wrote. The width is reset as well because the
  // builder writes its result back through that pointer.
  std::fill(storage.begin(), storage.end(), Untouched);
  bits = 7;
  ASSERT_EQ(BuildHuffmanTable(lengths.data(), 288, 257, LengthBase, LengthExtraBits, storage.data(),
                              NarrowFixedLiteralEntries, &bits),
            TableComplete);
  EXPECT_EQ(bits, 7u);

  // The 7-bit root is allotted 8 bits: its links start at entry 256, 76 of them to 2-entry and
  // 28 to 4-entry subtables.
  unsigned twoEntryLinks = 0;
  unsigned fourEntryLinks = 0;
  unsigned firstSubtable = NarrowFixedLiteralEntries;
  // A 7-bit lookup reaches only the first 128 entries; the rest of the allotment is examined
  // separately below.
  for (unsigned index = 0; index < 128; ++index) {
    const HuffmanEntry& entry = storage[index];
    // In a link, the amount above OpLiteral is the index width of the subtable: 1 more bit selects
    // among 2 entries, 2 more bits among 4.
    if (entry.operation == OpLiteral + 1) ++twoEntryLinks;
    if (entry.operation == OpLiteral + 2) ++fourEntryLinks;
    if (entry.operation > OpLiteral && entry.operation != OpInvalid) {
      EXPECT_EQ(entry.bitCount, 7u);
      // A link's value is the index where its subtable starts, so the minimum over all links is
      // the first entry after the root allotment.
      firstSubtable = std::min<unsigned>(firstSubtable, entry.value);
    }
  }
  EXPECT_EQ(twoEntryLinks, 76u);
  EXPECT_EQ(fourEntryLinks, 28u);
  EXPECT_EQ(firstSubtable, 256u);

  // Of the upper half only the copies of the 24 codes of 7 bits are written.
  unsigned upperWritten = 0;
  for (unsigned index = 128; index < 256; ++index) {
    if (IsUntouched(storage[index])) continue;
    ++upperWritten;
    // Entries 128 apart share their low seven bits, so a 7-bit code answers the same in both. The
    // 104 links have no such copy, which leaves their upper counterparts untouched.
    EXPECT_TRUE(SameEntry(storage[index], storage[index - 128]));
    EXPECT_EQ(storage[index].bitCount, 7u);
  }
  EXPECT_EQ(upperWritten, 24u);
  // The 264 subtable entries fill the storage to its end, without a gap between subtables.
  EXPECT_TRUE(std::none_of(storage.begin() + 256, storage.end(), IsUntouched));
}

// One build and its expected outcome. An empty root list means the entries are not compared, only
// the result and the width.
struct BuildCase {
  const char* name;
  std::vector<uint8_t> lengths;
  unsigned wantedBits;
  HuffmanResult result;
  unsigned bits;                   // lookupBits afterwards
  std::vector<HuffmanEntry> root;  // the expected root entries, when given
};

class BuildResults : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildResults, AnswersAndRoots) {
  const BuildCase& c = GetParam();
  std::vector<HuffmanEntry> storage(64, Untouched);
  unsigned bits = c.wantedBits;
  // Every case has far fewer than 300 symbols, so all of them stand for themselves and the null
  // base and extra-bits tables are not needed.
  const HuffmanResult result =
      BuildHuffmanTable(c.lengths.data(), static_cast<unsigned>(c.lengths.size()), 300, nullptr,
                        nullptr, storage.data(), static_cast<unsigned>(storage.size()), &bits);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(bits, c.bits);
  // An oversubscribed code and one with no codes at all must leave the storage alone, even though
  // the width is still updated in both cases.
  if (result == TableOversubscribed || bits == 0) {
    EXPECT_TRUE(std::all_of(storage.begin(), storage.end(), IsUntouched)) << "storage untouched";
  }
  for (size_t index = 0; index < c.root.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(storage[index].operation, c.root[index].operation);
    // The value of an invalid entry carries no expectation; its operation and bit count do.
    if (c.root[index].operation != OpInvalid) {
      EXPECT_EQ(storage[index].value, c.root[index].value);
    }
    EXPECT_EQ(storage[index].bitCount, c.root[index].bitCount);
  }
}

constexpr HuffmanEntry Literal(uint16_t symbol, uint8_t bits) {
  return {OpLiteral, bits, symbol};
}
constexpr HuffmanEntry Invalid(uint8_t bits) {
  return {OpInvalid, bits, 0};
}

// Entries are indexed with the first code bit lowest. For lengths {2, 1, 3, 3}, symbol 1 has code
// 0 and fills the even entries, symbol 0 has code 10 and fills 1 and 5, and symbols 2 and 3 (110
// and 111) land at 3 and 7. Lengths {2, 1} use 1/4 + 1/2 of the patterns, leaving entry 3 invalid,
// while {2, 2, 2, 3, 3, 3} would need 9/8 of them.
INSTANTIATE_TEST_SUITE_P(
    Table, BuildResults,
    ::testing::Values(
        BuildCase{"AllLengthsZeroIsCompleteWithWidthZero", {0, 0, 0}, 7, TableComplete, 0, {}},
        BuildCase{"SingleOneBitCodeIsCompleteWithAnInvalidSecondPattern",
                  {0, 1, 0},
                  7,
                  TableComplete,
                  1,
                  {Literal(1, 1), Invalid(1)}},
        BuildCase{"ThreeOneBitCodesAreOversubscribed", {1, 1, 1}, 7, TableOversubscribed, 1, {}},
        BuildCase{"LengthsTooManyForTheirLongestAreOversubscribed",
                  {2, 2, 2, 3, 3, 3},
                  7,
                  TableOversubscribed,
                  3,
                  {}},
        BuildCase{"SparePatternsAreIncompleteAndInvalid",
                  {2, 1},
                  7,
                  TableIncomplete,
                  2,
                  {Literal(1, 1), Literal(0, 2), Literal(1, 1), Invalid(2)}},
        BuildCase{"CompleteCodeFillsShortCodesIntoEveryMatchingEntry",
                  {2, 1, 3, 3},
                  7,
                  TableComplete,
                  3,
                  {Literal(1, 1), Literal(0, 2), Literal(1, 1), Literal(2, 3), Literal(1, 1),
                   Literal(0, 2), Literal(1, 1), Literal(3, 3)}},
        BuildCase{"WidthLoweredToTheLongestCode", {1, 2, 2}, 9, TableComplete, 2, {}},
        BuildCase{
            "WidthRaisedToTheShortestCode", {3, 3, 3, 3, 3, 3, 3, 3}, 2, TableComplete, 3, {}}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return info.param.name; });

TEST(BuildHuffmanTable, WidthRaisedToEightForTheFullEightBitCode) {
  const std::vector<uint8_t> lengths(256, 8);
  std::vector<HuffmanEntry> storage(256);
  unsigned bits = 7;
  EXPECT_EQ(
      BuildHuffmanTable(lengths.data(), 256, 256, nullptr, nullptr, storage.data(), 256, &bits),
      TableComplete);
  EXPECT_EQ(bits, 8u);
  // The same width is now approached from above: 9 exceeds the longest code and is lowered to 8,
  // so the 256 entries suffice again.
  bits = 9;
  EXPECT_EQ(
      BuildHuffmanTable(lengths.data(), 256, 256, nullptr, nullptr, storage.data(), 256, &bits),
      TableComplete);
  EXPECT_EQ(bits, 8u);
}

// With root width 1 the second-level table of this code is allotted 2 bits though its own
// level is 1 bit; it is read with 2 bits, so its link must answer for both values of the
// second bit.
TEST(BuildHuffmanTable, SubtableWiderThanTheRootWidthDecodesEveryCode) {
  // The codes are 0, 10, 110, 1110 and 1111, so with a 2-entry root every symbol but the first is
  // reached through a link.
  const std::vector<uint8_t> lengths = {1, 2, 3, 4, 4};
  std::vector<HuffmanEntry> storage(64, Untouched);
  unsigned bits = 1;
  ASSERT_EQ(BuildHuffmanTable(lengths.data(), 5, 5, nullptr, nullptr, storage.data(), 64, &bits),
            TableComplete);
  const PrefixCode code(lengths);
  for (unsigned symbol = 0; symbol < 5; ++symbol) {
    SCOPED_TRACE(symbol);
    const auto found = LookUp(storage.data(), bits, code.codes[symbol]);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->entry.value, symbol);
    EXPECT_EQ(found->bitsUsed, lengths[symbol]);
  }
}

// Every symbol of random complete and incomplete codes decodes from its canonical code with its
// own bit count; in an incomplete code every other pattern fails, and no walk meets an entry
// that no build wrote.
TEST(BuildHuffmanTable, RandomCodesDecodeEverySymbolAndNothingElse) {
  // The fixed seed repeats the same generator sequence on each run, so a failing round can be
  // reproduced.
  std::mt19937 random(1951);
  // Symbols below `simple` decode to themselves, the others to a base value. With 0 every symbol
  // uses the base table; with `simple` equal to `symbols` none does.
  struct Alphabet {
    unsigned symbols, simple, rootBits, maxLength;
  };
  for (const Alphabet alphabet : {Alphabet{286, 257, 9, 15}, Alphabet{30, 0, 6, 15},
                                  Alphabet{19, 19, 7, 7}, Alphabet{40, 40, 3, 12}}) {
    for (int round = 0; round < 12; ++round) {
      // Rounds 0, 3, 6 and 9 ask for an incomplete code.
      const bool complete = round % 3 != 0;
      // Gives 2 up to the smaller of the alphabet size and the number of patterns of maximum
      // length, since more codes than that could not fit. For 19 symbols of at most 7 bits the
      // range is 2 to 19.
      const unsigned coded =
          2 + static_cast<unsigned>(random() %
                                    (std::min(alphabet.symbols, 1u << alphabet.maxLength) - 1));
      const std::vector<uint8_t> lengths =
          RandomLengths(random, alphabet.symbols, coded, alphabet.maxLength, complete);
      std::vector<HuffmanEntry> storage(1 << 16, Untouched);
      unsigned bits = alphabet.rootBits;
      const uint16_t* base = alphabet.simple == 0 ? DistanceBase : LengthBase;
      const uint16_t* extra = alphabet.simple == 0 ? DistanceExtraBits : LengthExtraBits;
      const HuffmanResult result =
          BuildHuffmanTable(lengths.data(), alphabet.symbols, alphabet.simple, base, extra,
                            storage.data(), static_cast<unsigned>(storage.size()), &bits);
      const unsigned longest = *std::max_element(lengths.begin(), lengths.end());
      // Two codes of one bit use both patterns, so that draw is complete even when an incomplete
      // code was asked for.
      const bool spare = !complete && !(coded == 2 && longest == 1);
      ASSERT_EQ(result, spare ? TableIncomplete : TableComplete);

      SCOPED_TRACE(::testing::Message()
                   << "alphabet of " << alphabet.symbols << ", round " << round);
      const PrefixCode code(lengths);
      // The expected symbol for each pattern as long as the longest code, with -1 marking a spare
      // one.
      std::vector<int> symbolOfPattern(size_t{1} << longest, -1);
      for (unsigned symbol = 0; symbol < alphabet.symbols; ++symbol) {
        const unsigned length = lengths[symbol];
        if (length == 0) continue;
        // A code shorter than the longest owns every pattern that begins with it. The code sits in
        // the low bits and the free bits go above it: a 2-bit code among 4-bit patterns fills 4
        // slots.
        for (uint32_t rest = 0; rest < (1u << (longest - length)); ++rest) {
          symbolOfPattern[code.codes[symbol] | (rest << length)] = static_cast<int>(symbol);
        }
      }
      for (uint32_t pattern = 0; pattern < symbolOfPattern.size(); ++pattern) {
        const auto found = LookUp(storage.data(), bits, pattern);
        const int symbol = symbolOfPattern[pattern];
        if (symbol < 0) {
          EXPECT_FALSE(found.has_value()) << "spare pattern " << pattern;
          continue;
        }
        // This has to stop the test, because the lines after it dereference the lookup result.
        ASSERT_TRUE(found.has_value()) << "pattern " << pattern;
        ASSERT_FALSE(IsUntouched(found->entry));
        EXPECT_EQ(found->bitsUsed, lengths[symbol]);
        const unsigned s = static_cast<unsigned>(symbol);
        // For the 286-symbol alphabet, symbol 65 must give 65, while symbol 260 must give base[3].
        EXPECT_EQ(found->entry.value, s < alphabet.simple ? s : base[s - alphabet.simple]);
      }
    }
  }
}

}  // namespace
}  // namespace quillo
