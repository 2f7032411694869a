// The MSZIP decoder instance, which holds every piece of mutable decoding state, and its internal
// steps. Each step answers true, or false when the block does not decode; any false ends the call
// with MszipDataError.
#pragma once

#include <cstdint>

#include "mszip/bit_reader.h"
#include "mszip/huffman.h"
#include "mszip/mszip.h"
#include "mszip/output_window.h"

namespace quillo {

// Root widths of the dynamic tables: the symbol loop's own widths, at which the tables are built
// directly, so that most codes resolve in one lookup and no table is widened per deflate block.
inline constexpr unsigned DynamicLiteralBits = 11;
inline constexpr unsigned DynamicDistanceBits = 8;
// Room for every complete code a dynamic block can define (up to 286 literal/length and 30
// distance codes of 1..15 bits) with these root widths, so that no valid block is refused for
// lack of table room. The need depends only on how many codes each length has; the maxima come
// from a search over those counts that the tests repeat and check against the builder. The
// code-length code, built into the literal/length storage first, needs at most 128.
inline constexpr unsigned DynamicLiteralTableSize = 2340;
inline constexpr unsigned DynamicDistanceTableSize = 400;

inline constexpr unsigned MaxLiteralCodes = 286;
inline constexpr unsigned MaxDistanceCodes = 30;

// Set afresh at every block; means nothing between calls.
struct MszipState {
  BitReader input;      // the block's deflate data, after "CK"
  OutputWindow window;  // the caller's buffer, from its first byte
  uint32_t maxOutput;
  bool lastBlock;  // the final bit of the deflate block being decoded
};

// One instance, allocated whole by MszipCreate: decoding allocates nothing and touches no state
// outside the instance, the caller's buffers and the read-only fixed tables.
struct MszipDecoder {
  uint32_t tag;  // MszipDecoderTag while alive
  MszipFreeFn free;
  uint32_t maxOutput;  // 1..32768
  MszipState state;
  // Rebuilt by every dynamic block before it is read.
  HuffmanEntry dynamicLiteralTable[DynamicLiteralTableSize];
  HuffmanEntry dynamicDistanceTable[DynamicDistanceTableSize];
};

bool StartMszipBlock(MszipState& state, const uint8_t* block, uint32_t blockLength,
                     uint8_t* outputBuffer, uint32_t maxOutput);
bool DecodeDeflateStream(MszipDecoder& decoder, uint32_t* outputCount);
bool DecodeDeflateBlock(MszipDecoder& decoder);
bool CopyStoredBlock(MszipState& state);
bool DecodeFixedBlock(MszipState& state);
bool DecodeDynamicBlock(MszipDecoder& decoder);
bool DecodeSymbols(MszipState& state, const HuffmanEntry* literalTable,
                   const HuffmanEntry* distanceTable, unsigned literalBits, unsigned distanceBits);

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
