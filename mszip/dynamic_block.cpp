// The header of a dynamic deflate block: the code-length code, then the literal/length and
// distance code lengths it encodes, then the two tables.
#include "mszip/decoder_state.h"

namespace quillo {

namespace {

constexpr unsigned CodeLengthSymbols = 19;
constexpr unsigned CodeLengthBits = 7;
constexpr unsigned RepeatPrevious = 16;
constexpr unsigned RepeatZeroShort = 17;
constexpr unsigned RepeatZeroLong = 18;

// Reads literalCount + distanceCount code lengths with the code-length code in
// `codeLengthTable` into the two code lists. Repeats may run from the literal/length lengths on
// into the distance lengths, but not past the last one; a run of zeros costs nothing more than
// its reading.
bool ReadCodeLengths(BitReader& input, const HuffmanEntry* codeLengthTable, unsigned codeLengthBits,
                     unsigned literalCount, unsigned distanceCount, CodeList& literals,
                     CodeList& distances) {
  const unsigned total = literalCount + distanceCount;
  StartCodeList(literals);
  StartCodeList(distances);
  unsigned previous = 0;
  unsigned stored = 0;
  while (stored < total) {
    if (codeLengthBits == 0) return false;
    EnsureBits(input, codeLengthBits);
    const HuffmanEntry entry = codeLengthTable[PeekBits(input, codeLengthBits)];
    if (entry.operation == OpInvalid) return false;
    SkipBits(input, entry.bitCount);
    unsigned repeat = 0;
    unsigned length = 0;
    switch (entry.value) {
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
        length = entry.value;
        break;
    }
    if (repeat > total - stored) return false;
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
  return true;
}

}  // namespace

bool DecodeDynamicBlock(MszipDecoder& decoder) {
  BitReader& input = decoder.state.input;
  uint32_t* const literalTable = decoder.dynamicLiteralTable;
  uint32_t* const distanceTable = decoder.dynamicDistanceTable;
  const unsigned literalCount = ReadBits(input, 5) + 257;
  const unsigned distanceCount = ReadBits(input, 5) + 1;
  const unsigned codeLengthCount = ReadBits(input, 4) + 4;
  if (literalCount > MaxLiteralCodes || distanceCount > MaxDistanceCodes) return false;

  uint8_t codeLengthLengths[CodeLengthSymbols] = {};
  for (unsigned i = 0; i < codeLengthCount; ++i) {
    codeLengthLengths[CodeLengthOrder[i]] = static_cast<uint8_t>(ReadBits(input, 3));
  }
  unsigned codeLengthBits = CodeLengthBits;
  if (BuildHuffmanTable(codeLengthLengths, CodeLengthSymbols, CodeLengthSymbols, nullptr, nullptr,
                        decoder.codeLengthTable, CodeLengthTableSize,
                        &codeLengthBits) != TableComplete) {
    return false;
  }

  CodeList& literals = decoder.literalCodes;
  CodeList& distances = decoder.distanceCodes;
  if (!ReadCodeLengths(input, decoder.codeLengthTable, codeLengthBits, literalCount, distanceCount,
                       literals, distances))
    return false;

  // Only complete codes are accepted, or a code of a single 1-bit code.
  unsigned literalBits = 0;
  if (!BuildDecodeTable(literals, Alphabet::LiteralLength, DynamicLiteralBits, false, literalTable,
                        DynamicLiteralTableSize, &literalBits)) {
    return false;
  }
  unsigned distanceBits = 0;
  if (!BuildDecodeTable(distances, Alphabet::Distance, DynamicDistanceBits, false, distanceTable,
                        DynamicDistanceTableSize, &distanceBits)) {
    return false;
  }
  return DecodeSymbols(decoder.state, literalTable, distanceTable, literalBits, distanceBits);
}

}  // namespace quillo
