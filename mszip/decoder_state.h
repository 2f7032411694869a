// The process-wide state of the MSZIP block decoder and its internal steps. Each step answers
// true, or false when the block does not decode; any false ends the call with MszipDataError.
#pragma once

#include <cstdint>

#include "mszip/bit_reader.h"
#include "mszip/huffman.h"
#include "mszip/output_window.h"

namespace quillo {

// Root widths of the dynamic tables.
inline constexpr unsigned DynamicLiteralBits = 9;
inline constexpr unsigned DynamicDistanceBits = 6;
// Room for every complete code a dynamic block can define (up to 286 literal/length and 30
// distance codes of 1..15 bits) with these root widths, so that no valid block is refused for
// lack of table room. The need depends only on how many codes each length has; the maxima, 852
// and 154 entries, come from a search over those counts that the tests repeat and check against
// the builder. The code-length code, built into the literal/length storage first, needs at
// most 128.
inline constexpr unsigned DynamicLiteralTableSize = 852;
inline constexpr unsigned DynamicDistanceTableSize = 154;

inline constexpr unsigned MaxLiteralCodes = 286;
inline constexpr unsigned MaxDistanceCodes = 30;

// Set afresh at every block; means nothing between calls.
struct MszipState {
  BitReader input;      // the block's deflate data, after "CK"
  OutputWindow window;  // the caller's buffer, from its first byte
  uint32_t maxOutput;
  bool lastBlock;  // the final bit of the deflate block being decoded
};

extern MszipState mszipState;
extern HuffmanEntry dynamicLiteralTable[DynamicLiteralTableSize];
extern HuffmanEntry dynamicDistanceTable[DynamicDistanceTableSize];

bool StartMszipBlock(const uint8_t* block, uint32_t blockLength, uint8_t* outputBuffer,
                     uint32_t maxOutput);
bool DecodeDeflateStream(uint32_t* outputCount);
bool DecodeDeflateBlock();
bool CopyStoredBlock();
bool DecodeFixedBlock();
bool DecodeDynamicBlock();
bool DecodeSymbols(const HuffmanEntry* literalTable, const HuffmanEntry* distanceTable,
                   unsigned literalBits, unsigned distanceBits);

// Finds the entry of the next symbol in a table of root width `width` and consumes its bits;
// false for a table of width 0 or a pattern without a symbol. Inline: it is the inner step of
// the symbol loop.
inline bool LookUpSymbol(BitReader& input, const HuffmanEntry* table, unsigned width,
                         HuffmanEntry* found) {
  if (width == 0) return false;
  EnsureBits(input, width);
  HuffmanEntry entry = table[PeekBits(input, width)];
  while (entry.operation > OpLiteral) {
    if (entry.operation == OpInvalid) return false;
    SkipBits(input, entry.bitCount);
    const unsigned subtableBits = entry.operation - OpLiteral;
    EnsureBits(input, subtableBits);
    entry = table[entry.value + PeekBits(input, subtableBits)];
  }
  SkipBits(input, entry.bitCount);
  *found = entry;
  return true;
}

}  // namespace quillo
