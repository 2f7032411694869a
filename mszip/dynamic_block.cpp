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

// Reads `total` code lengths with the code-length code in `codeLengthTable`. Repeats may run
// from the literal/length lengths on into the distance lengths, but not past the last one.
bool ReadCodeLengths(BitReader& input, const HuffmanEntry* codeLengthTable, unsigned codeLengthBits,
                     unsigned total, uint8_t* lengths) {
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
    for (unsigned i = 0; i < repeat; ++i)
      lengths[stored++] = static_cast<uint8_t>(length);
    previous = length;
  }
  return true;
}

}  // namespace

bool DecodeDynamicBlock(MszipDecoder& decoder) {
  BitReader& input = decoder.state.input;
  HuffmanEntry* const literalTable = decoder.dynamicLiteralTable;
  HuffmanEntry* const distanceTable = decoder.dynamicDistanceTable;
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
                        literalTable, DynamicLiteralTableSize, &codeLengthBits) != TableComplete) {
    return false;
  }

  uint8_t lengths[MaxLiteralCodes + MaxDistanceCodes];
  if (!ReadCodeLengths(input, literalTable, codeLengthBits, literalCount + distanceCount, lengths))
    return false;

  unsigned literalBits = DynamicLiteralBits;
  if (BuildHuffmanTable(lengths, literalCount, 257, LengthBase, LengthExtraBits, literalTable,
                        DynamicLiteralTableSize, &literalBits) != TableComplete) {
    return false;
  }
  unsigned distanceBits = DynamicDistanceBits;
  if (BuildHuffmanTable(lengths + literalCount, distanceCount, 0, DistanceBase, DistanceExtraBits,
                        distanceTable, DynamicDistanceTableSize, &distanceBits) != TableComplete) {
    return false;
  }
  return DecodeSymbols(decoder.state, literalTable, distanceTable, literalBits, distanceBits);
}

}  // namespace quillo
