// The MSZIP decoder instance, which holds every piece of mutable decoding state, and its internal
// steps. Each step answers true, or false when the block does not decode, its reason recorded
// (failure.h); any false ends the call with MszipDataError.
#pragma once

#include <cstdint>

#include "mszip/bit_reader.h"
#include "mszip/decode_table.h"
#include "mszip/failure.h"
#include "mszip/linear_window.h"
#include "mszip/mszip.h"
#include "mszip/output_window.h"

namespace quillo {

// Room for every complete code a dynamic block can define (up to 288 literal/length and 32
// distance codes of 1..15 bits; a block uses at most 286 and 30) with the symbol loop's root
// widths, so that no valid block is refused for lack of table room: the largest needs of this
// table layout, found by an exhaustive count over the code-length counts (the tests repeat the
// count; the worst codes themselves are checked below, where the tables are built).
inline constexpr unsigned DynamicLiteralTableSize = 2342;
inline constexpr unsigned DynamicDistanceTableSize = 402;
// The code-length code: 19 symbols of at most 7 bits, a root of at most 7 bits and no subtable.
inline constexpr unsigned CodeLengthBits = 7;
inline constexpr unsigned CodeLengthTableSize = 1u << CodeLengthBits;

inline constexpr unsigned MaxLiteralCodes = 286;
inline constexpr unsigned MaxDistanceCodes = 30;

// Set afresh at every block; means nothing between calls.
struct MszipState {
  BitReader input;      // the block's deflate data, after "CK"
  OutputWindow window;  // from the block's first byte, the history before it
  bool lastBlock;       // the final bit of the deflate block being decoded
  MszipFailureRecord failure;
};

// MszipDecompress's own linear window: the caller's buffer (its history) copied in before the
// block, the block decoded behind it and copied out.
inline constexpr uint32_t OwnWindowSize = 2 * MszipWindowSize + MszipOutputSlack;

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
  uint32_t codeLengthTable[CodeLengthTableSize];
  CodeList literalCodes;  // the block's codes, as its header lists them
  CodeList distanceCodes;
  uint8_t ownWindow[OwnWindowSize];
};

bool StartMszipBlock(MszipState& state, const uint8_t* block, uint32_t blockLength, uint8_t* output,
                     uint32_t limit);
bool DecodeDeflateStream(MszipDecoder& decoder);
bool DecodeDeflateBlock(MszipDecoder& decoder);
bool CopyStoredBlock(MszipState& state);
bool DecodeFixedBlock(MszipState& state);
bool DecodeDynamicBlock(MszipDecoder& decoder);
// The symbols of a block with the given tables, which have the full root widths LiteralRootBits
// and DistanceRootBits.
bool DecodeSymbols(MszipState& state, const uint32_t* literalTable, const uint32_t* distanceTable);

// What the plain symbol loop reached: the end of the block (or the limit), a failure (recorded),
// or the number of symbols it was allowed.
enum class PlainSymbols { Done, Failed, More };
// At most `most` symbols, the plain way, with tables of the given root widths (0 for a code
// without symbols, whose lookups fail).
PlainSymbols DecodePlainSymbols(MszipState& state, const uint32_t* literalTable,
                                const uint32_t* distanceTable, unsigned literalBits,
                                unsigned distanceBits, unsigned most);

}  // namespace quillo
