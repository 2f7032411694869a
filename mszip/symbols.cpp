// Decoding the literal/length and distance symbols of a fixed or dynamic deflate block.
#include <cstring>

#include "mszip/decoder_state.h"

namespace quillo {

namespace {

constexpr uint32_t MaxMatchLength = 258;

enum class Step { Continue, Done, Failed };

// One symbol, the plain way: a literal, the end of the block, or a length and distance with
// their copy. Done when the block ends or the limit is reached.
inline Step DecodeSymbol(BitReader& input, OutputWindow& window, const HuffmanEntry* literalTable,
                         const HuffmanEntry* distanceTable, unsigned literalBits,
                         unsigned distanceBits) {
  HuffmanEntry symbol;
  if (!LookUpSymbol(input, literalTable, literalBits, &symbol)) return Step::Failed;
  if (symbol.operation == OpLiteral) {
    return PutByte(window, static_cast<uint8_t>(symbol.value)) ? Step::Done : Step::Continue;
  }
  if (symbol.operation == OpEndOfBlock) return Step::Done;
  const uint32_t length = symbol.value + ReadBits(input, symbol.operation);

  HuffmanEntry distanceSymbol;
  if (!LookUpSymbol(input, distanceTable, distanceBits, &distanceSymbol)) return Step::Failed;
  const uint32_t distance = distanceSymbol.value + ReadBits(input, distanceSymbol.operation);
  return CopyMatch(window, length, distance) ? Step::Done : Step::Continue;
}

// The low n bits of `bits`, n at most 16: LowBitMask[n] computed instead of loaded.
inline uint32_t LowBits(uint64_t bits, unsigned n) {
  return static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
}

// The entry of the next symbol, the root entry having been read and the bits being present:
// follows the links into subtables and consumes the code's bits. False at a pattern without a
// symbol. The same walk as LookUpSymbol, without its refills.
inline bool FollowLinks(uint64_t& bits, uint32_t& bitCount, const HuffmanEntry* table,
                        HuffmanEntry& entry) {
  while (entry.operation > OpLiteral) {
    if (entry.operation == OpInvalid) return false;
    bits >>= entry.bitCount;
    bitCount -= entry.bitCount;
    entry = table[entry.value + LowBits(bits, entry.operation - OpLiteral)];
  }
  bits >>= entry.bitCount;
  bitCount -= entry.bitCount;
  return true;
}

// The symbol loop's fast path, taken while at least 8 input bytes remain ahead of the reader
// and the output has room for more than the longest match. It decodes exactly what DecodeSymbol
// would, with the state in registers:
// - one 8-byte refill per step leaves at least 56 bits, enough for a whole length and distance
//   with their extra bits (at most 48), or for three literals, so no bit is ever missing;
// - no literal or copy can reach the limit, so none is tested for it;
// - copies leave exactly the bytes of CopyMatch's byte loop, in chunks where source and
//   destination lie far enough apart.
// Answers Continue when an end came near (the plain loop goes on from the same point), Done at
// the end of the block, Failed where DecodeSymbol would fail.
Step DecodeSymbolsFast(BitReader& input, OutputWindow& window, const HuffmanEntry* literalTable,
                       const HuffmanEntry* distanceTable, unsigned literalBits,
                       unsigned distanceBits) {
  if (input.inputPos + 8 > input.inputEnd || window.outputLeft <= MaxMatchLength)
    return Step::Continue;
  const uint8_t* next = input.inputData + input.inputPos;
  const uint8_t* const lastLoad = input.inputData + input.inputEnd - 8;
  uint64_t bits = input.bitBuffer;
  uint32_t bitCount = input.bitBufferCount;
  uint8_t* out = window.output;
  uint8_t* const outputStart = window.outputStart;
  const uint8_t* const windowEnd = outputStart + MszipWindowSize;
  const uint8_t* const fastEnd = out + (window.outputLeft - MaxMatchLength);
  // The tables are built at the loop's widths (or narrower, when no code is longer), so the
  // root is indexed with the width the builder answered and links lead into the same table.
  const HuffmanEntry* const literalRoot = literalTable;
  const uint32_t literalMask = LowBitMask[literalBits];
  // A distance code of width 0 has no table; its lookups must fail, as LookUpSymbol's do. An
  // entry that fails stands in for it, which spares the loop a test.
  static constexpr HuffmanEntry NoDistanceCode[1] = {{OpInvalid, 0, 0}};
  const HuffmanEntry* const distanceRoot = distanceBits == 0 ? NoDistanceCode : distanceTable;
  const uint32_t distanceMask = LowBitMask[distanceBits];

  // As Refill does: (63 - bitCount) / 8 whole bytes, which brings the count to
  // 56 + (bitCount mod 8). The bits already in the buffer stay where they are.
  auto refill = [&] {
    bits |= LoadLe64(next) << bitCount;
    next += (63 - bitCount) >> 3;
    bitCount |= 56;
  };
  auto takeLiteral = [&](HuffmanEntry literal) {
    bits >>= literal.bitCount;
    bitCount -= literal.bitCount;
    *out++ = static_cast<uint8_t>(literal.value);
  };

  Step result = Step::Continue;
  while (next <= lastLoad && out < fastEnd) {
    refill();
    HuffmanEntry entry = literalRoot[static_cast<uint32_t>(bits) & literalMask];
    if (entry.operation == OpLiteral) {
      // Up to three root literals from one refill: each takes at most 15 bits, so the bits
      // left (at least 56 - 2 * 15) still cover the third lookup.
      takeLiteral(entry);
      entry = literalRoot[static_cast<uint32_t>(bits) & literalMask];
      if (entry.operation == OpLiteral) {
        takeLiteral(entry);
        entry = literalRoot[static_cast<uint32_t>(bits) & literalMask];
        if (entry.operation == OpLiteral) {
          takeLiteral(entry);
          continue;
        }
      }
      // Another symbol follows, already looked up; a refill leaves its entry valid and brings
      // the bits for a whole length and distance, if both ends are still far.
      if (next > lastLoad || out >= fastEnd) continue;
      refill();
    }
    if (!FollowLinks(bits, bitCount, literalTable, entry)) {
      result = Step::Failed;
      break;
    }
    if (entry.operation == OpLiteral) {
      *out++ = static_cast<uint8_t>(entry.value);
      continue;
    }
    if (entry.operation == OpEndOfBlock) {
      result = Step::Done;
      break;
    }
    const uint32_t length = entry.value + LowBits(bits, entry.operation);
    bits >>= entry.operation;
    bitCount -= entry.operation;

    entry = distanceRoot[static_cast<uint32_t>(bits) & distanceMask];
    if (!FollowLinks(bits, bitCount, distanceTable, entry)) {
      result = Step::Failed;
      break;
    }
    const uint32_t distance = entry.value + LowBits(bits, entry.operation);
    bits >>= entry.operation;
    bitCount -= entry.operation;

    const uint32_t written = static_cast<uint32_t>(out - outputStart);
    const uint8_t* source =
        written >= distance ? out - distance : out + (MszipWindowSize - distance);
    if (source < out && distance >= 16) {
      // The fast loop keeps more than 258 bytes of room ahead, so the short copy's 16 bytes
      // behind it lie inside the limit.
      if (length <= 16) {
        CopyShortBehind(out, source, length);
      } else {
        CopyApart16(out, source, length);
      }
    } else if (source < out && distance >= 8) {
      CopyApart(out, source, length);
    } else if (distance == 1 && source < out) {
      std::memset(out, source[0], length);
    } else if (source > out && length <= static_cast<uint32_t>(windowEnd - source) &&
               source - out >= 8) {
      CopyApart(out, source, length);
    } else {
      // Short distances and copies that wrap: the byte loop, which cannot reach the limit here.
      for (uint32_t i = 0; i < length; ++i) {
        out[i] = *source++;
        if (source == windowEnd) source = outputStart;
      }
    }
    out += length;
  }

  input.bitBuffer = bits;
  input.bitBufferCount = bitCount;
  input.inputPos = static_cast<uint32_t>(next - input.inputData);
  window.outputLeft -= static_cast<uint32_t>(out - window.output);
  window.output = out;
  return result;
}

bool DecodeSymbolsFrom(BitReader& input, OutputWindow& window, const HuffmanEntry* literalTable,
                       const HuffmanEntry* distanceTable, unsigned literalBits,
                       unsigned distanceBits) {
  // A literal/length table of width 0 has no root to read; its first lookup fails.
  if (literalBits == 0) return false;
  const Step fast =
      DecodeSymbolsFast(input, window, literalTable, distanceTable, literalBits, distanceBits);
  if (fast != Step::Continue) return fast == Step::Done;
  for (;;) {
    const Step step =
        DecodeSymbol(input, window, literalTable, distanceTable, literalBits, distanceBits);
    if (step != Step::Continue) return step == Step::Done;
  }
}

}  // namespace

bool DecodeSymbols(MszipState& state, const HuffmanEntry* literalTable,
                   const HuffmanEntry* distanceTable, unsigned literalBits, unsigned distanceBits) {
  // The loop works on local copies of the reader and the window: every byte it stores could
  // otherwise alias the instance's state and force that state through memory at each byte.
  BitReader input = state.input;
  OutputWindow window = state.window;
  const bool decoded =
      DecodeSymbolsFrom(input, window, literalTable, distanceTable, literalBits, distanceBits);
  state.input = input;
  state.window = window;
  return decoded;
}

}  // namespace quillo
