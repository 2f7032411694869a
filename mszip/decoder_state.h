// The MSZIP decoder instance, which holds every piece of mutable decoding state, and its internal
// steps. Each step answers true, or false when the block does not decode; any false ends the call
// with MszipDataError.
#pragma once

#include <cstdint>

#include "mszip/bit_reader.h"
#include "mszip/decode_table.h"
#include "mszip/huffman.h"
#include "mszip/mszip.h"
#include "mszip/output_window.h"

namespace quillo {

// Root widths of the dynamic tables: most codes resolve in one lookup, and a table is built
// directly at its width, never widened afterwards.
inline constexpr unsigned DynamicLiteralBits = 11;
inline constexpr unsigned DynamicDistanceBits = 8;
// Room for every complete code a dynamic block can define (up to 288 literal/length and 32
// distance codes of 1..15 bits; a block uses at most 286 and 30) with these root widths, so that
// no valid block is refused for lack of table room: the largest needs of this table layout, found
// by an exhaustive count over the code-length counts (the tests check the worst codes fit).
inline constexpr unsigned DynamicLiteralTableSize = 2342;
inline constexpr unsigned DynamicDistanceTableSize = 402;
// The code-length code (19 symbols of at most 7 bits) in the builder's multi-level form: a root
// of at most 7 bits and no subtable.
inline constexpr unsigned CodeLengthTableSize = 128;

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
  uint32_t dynamicLiteralTable[DynamicLiteralTableSize];
  uint32_t dynamicDistanceTable[DynamicDistanceTableSize];
  HuffmanEntry codeLengthTable[CodeLengthTableSize];
  CodeList literalCodes;  // the block's codes, as its header lists them
  CodeList distanceCodes;
};

bool StartMszipBlock(MszipState& state, const uint8_t* block, uint32_t blockLength,
                     uint8_t* outputBuffer, uint32_t maxOutput);
bool DecodeDeflateStream(MszipDecoder& decoder, uint32_t* outputCount);
bool DecodeDeflateBlock(MszipDecoder& decoder);
bool CopyStoredBlock(MszipState& state);
bool DecodeFixedBlock(MszipState& state);
bool DecodeDynamicBlock(MszipDecoder& decoder);
bool DecodeSymbols(MszipState& state, const uint32_t* literalTable, const uint32_t* distanceTable,
                   unsigned literalBits, unsigned distanceBits);

}  // namespace quillo
