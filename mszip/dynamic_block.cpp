// The header of a dynamic deflate block: the code-length code, then the literal/length and
// distance code lengths it encodes, then the two tables.
#include <algorithm>
#include <array>
#include <cassert>

#include "mszip/decoder_state.h"

namespace quillo {

namespace {

constexpr unsigned CodeLengthSymbols = 19;
constexpr unsigned RepeatPrevious = 16;
constexpr unsigned RepeatZeroShort = 17;
constexpr unsigned RepeatZeroLong = 18;

// Reads literalCount + distanceCount code lengths with the code-length code in
// `codeLengthTable` (a root of codeLengthBits, 0 for a code without symbols) into the two code
// lists. Repeats may run from
// the literal/length lengths on into the distance lengths, but not past the last one; a run of
// zeros costs nothing more than its reading.
bool ReadCodeLengths(MszipState& state, const uint32_t* codeLengthTable, unsigned codeLengthBits,
                     unsigned literalCount, unsigned distanceCount, CodeList& literals,
                     CodeList& distances) {
  // A local copy of the reader, kept in registers: the code lists' stores could otherwise
  // alias it and send it through memory at every length.
  BitReader input = state.input;
  const unsigned total = literalCount + distanceCount;
  StartCodeList(literals);
  StartCodeList(distances);
  unsigned previous = 0;
  unsigned stored = 0;
  if (codeLengthBits == 0) return Refuse(state.failure, MszipFailure::CodeLengthSymbol);
  while (stored < total) {
    EnsureBits(input, codeLengthBits);
    const uint32_t entry = codeLengthTable[PeekBits(input, codeLengthBits)];
    if ((entry & EntryInvalid) != 0) return Refuse(state.failure, MszipFailure::CodeLengthSymbol);
    SkipBits(input, EntryDropBits(entry));
    unsigned repeat = 0;
    unsigned length = 0;
    switch (EntryBase(entry)) {
      case RepeatPrevious:
        repeat = 3 + ReadBits(input, 2);
        length = previous;
        break;
      case RepeatZeroShort:
        repeat = 3 + ReadBits(input, 3);
        break;
      case RepeatZeroLong:
        repeat = 11 + ReadBits(input, 7);
        break;
      default:
        repeat = 1;
        length = EntryBase(entry);
        break;
    }
    if (repeat > total - stored) return Refuse(state.failure, MszipFailure::RepeatPastEnd);
    if (length != 0) {
      for (unsigned symbol = stored; symbol < stored + repeat; ++symbol) {
        if (symbol < literalCount) {
          AddCode(literals, symbol, length);
        } else {
          AddCode(distances, symbol - literalCount, length);
        }
      }
    }
    stored += repeat;
    previous = length;
  }
  state.input = input;
  return true;
}

// Whether the code of the given code-length counts fits `capacity` entries at a root of
// rootBits.
constexpr bool Fits(const unsigned (&counts)[MaxDeflateCodeLength + 1], unsigned rootBits,
                    unsigned capacity) {
  CodeList list{};
  unsigned symbol = 0;
  for (unsigned length = 1; length <= MaxDeflateCodeLength; ++length)
    for (unsigned n = 0; n < counts[length]; ++n)
      AddCode(list, symbol++, length);
  uint32_t storage[DynamicLiteralTableSize] = {};
  unsigned bits = 0;
  return BuildDecodeTable(list, Alphabet::LiteralLength, rootBits, false, storage, capacity, &bits,
                          RootWidth::Full);
}
// The worst codes of the search over every count vector of 288 and 32 codes of 1..15 bits (the
// tests repeat it): the storage sizes are exactly their needs.
constexpr unsigned WorstLiteralCounts[MaxDeflateCodeLength + 1] = {0, 1, 1, 1, 1,   1, 0,  0,
                                                                   0, 0, 0, 0, 103, 1, 17, 162};
constexpr unsigned WorstDistanceCounts[MaxDeflateCodeLength + 1] = {0, 1, 1, 1,  1, 1, 1, 0,
                                                                    0, 3, 1, 17, 1, 1, 1, 2};
static_assert(Fits(WorstLiteralCounts, LiteralRootBits, DynamicLiteralTableSize) &&
              !Fits(WorstLiteralCounts, LiteralRootBits, DynamicLiteralTableSize - 1));
static_assert(Fits(WorstDistanceCounts, DistanceRootBits, DynamicDistanceTableSize) &&
              !Fits(WorstDistanceCounts, DistanceRootBits, DynamicDistanceTableSize - 1));

// Symbols a dynamic block decodes with its narrow tables before they are widened: about what
// widening a root of 2048 entries costs in symbols.
constexpr unsigned SymbolsBeforeWidening = 32;

// The distance root of a block without distance codes: every lookup fails.
constexpr auto NoDistanceCodeRoot = [] {
  std::array<uint32_t, 1u << DistanceRootBits> root{};
  root.fill(InvalidEntry);
  return root;
}();
constexpr const uint32_t* NoDistanceCode = NoDistanceCodeRoot.data();

// Repeats a root of 2^bits entries (1 <= bits <= rootBits) without subtables up to 2^rootBits.
void WidenRoot(uint32_t* table, unsigned bits, unsigned rootBits) {
  assert(bits >= 1 && bits <= rootBits);
  for (unsigned filled = 1u << bits; filled < (1u << rootBits); filled *= 2)
    std::copy_n(table, filled, table + filled);
}

}  // namespace

bool DecodeDynamicBlock(MszipDecoder& decoder) {
  MszipState& state = decoder.state;
  BitReader& input = state.input;
  const unsigned literalCount = ReadBits(input, 5) + 257;
  const unsigned distanceCount = ReadBits(input, 5) + 1;
  const unsigned codeLengthCount = ReadBits(input, 4) + 4;
  if (literalCount > MaxLiteralCodes || distanceCount > MaxDistanceCodes)
    return Refuse(state.failure, MszipFailure::TooManyCodes);

  // The code-length code's lengths, in the order the header gives them; only complete codes
  // (or a single 1-bit code) are accepted, and a code without symbols fails at its first lookup.
  // Its table is as wide as its longest code, so a short code costs few entries.
  CodeList& codeLengthCodes = decoder.literalCodes;
  StartCodeList(codeLengthCodes);
  uint8_t codeLengthLengths[CodeLengthSymbols] = {};
  for (unsigned i = 0; i < codeLengthCount; ++i)
    codeLengthLengths[CodeLengthOrder[i]] = static_cast<uint8_t>(ReadBits(input, 3));
  for (unsigned symbol = 0; symbol < CodeLengthSymbols; ++symbol)
    if (codeLengthLengths[symbol] != 0) AddCode(codeLengthCodes, symbol, codeLengthLengths[symbol]);
  unsigned codeLengthBits = 0;
  if (!BuildDecodeTable(codeLengthCodes, Alphabet::CodeLength, CodeLengthBits, false,
                        decoder.codeLengthTable, CodeLengthTableSize, &codeLengthBits))
    return Refuse(state.failure, MszipFailure::CodeLengthCode);

  CodeList& literals = decoder.literalCodes;
  CodeList& distances = decoder.distanceCodes;
  if (!ReadCodeLengths(state, decoder.codeLengthTable, codeLengthBits, literalCount, distanceCount,
                       literals, distances))
    return false;

  // Only complete codes are accepted, or a code of a single 1-bit code. The tables are built
  // only as wide as their longest code and the first symbols decoded the plain way: a block of
  // a few symbols (the smallest take a few bytes) then costs its few codes, not two full roots.
  uint32_t* const literalTable = decoder.dynamicLiteralTable;
  uint32_t* const distanceTable = decoder.dynamicDistanceTable;
  unsigned literalBits = 0;
  unsigned distanceBits = 0;
  if (!BuildDecodeTable(literals, Alphabet::LiteralLength, LiteralRootBits, false, literalTable,
                        DynamicLiteralTableSize, &literalBits))
    return Refuse(state.failure, MszipFailure::LiteralCode);
  if (!BuildDecodeTable(distances, Alphabet::Distance, DistanceRootBits, false, distanceTable,
                        DynamicDistanceTableSize, &distanceBits))
    return Refuse(state.failure, MszipFailure::DistanceCode);
  switch (DecodePlainSymbols(state, literalTable, distanceTable, literalBits, distanceBits,
                             SymbolsBeforeWidening)) {
    case PlainSymbols::Done:
      return true;
    case PlainSymbols::Failed:
      return false;
    case PlainSymbols::More:
      break;
  }
  // A longer block: the roots widened to the symbol loop's widths, by doubling (a root narrower
  // than its width has no subtables behind it); a block without distance codes gets a root of
  // failures, which its first length meets.
  WidenRoot(literalTable, literalBits, LiteralRootBits);
  if (distanceBits == 0) {
    return DecodeSymbols(state, literalTable, NoDistanceCode);
  }
  WidenRoot(distanceTable, distanceBits, DistanceRootBits);
  return DecodeSymbols(state, literalTable, distanceTable);
}

}  // namespace quillo
