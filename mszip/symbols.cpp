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

// Root widths of the fast path's own first-level tables, which it fills from the block's tables
// whenever it starts, into static storage, so that most codes take one lookup.
constexpr unsigned WideLiteralBits = 11;
constexpr unsigned WideDistanceBits = 8;
HuffmanEntry wideLiteralRoot[1u << WideLiteralBits];
HuffmanEntry wideDistanceRoot[1u << WideDistanceBits];

// Writes into `wide` the root of `table` widened from `bits` to `wideBits` (more than `bits`)
// bits: entry i answers for the inputs whose next wideBits bits are i. A root entry for a code
// of at most `bits` bits stands for every input with its low bits, so it is repeated; a link
// leads to a subtable whose entries for codes ending within the wider root's bits are taken up
// into it, with the code's whole length as bit count. Every other link stays as it is and is
// followed into `table` as before (it drops the `bits` root bits). So a lookup in `wide`
// followed by FollowLinks in `table` finds the same symbol with the same bits as the narrow
// root would.
void WidenRoot(const HuffmanEntry* table, unsigned bits, unsigned wideBits, HuffmanEntry* wide) {
  const unsigned size = 1u << bits;
  const unsigned copies = 1u << (wideBits - bits);
  for (unsigned copy = 0; copy < copies; ++copy)
    std::memcpy(wide + copy * size, table, size * sizeof *table);
  const unsigned extraBits = wideBits - bits;
  for (unsigned index = 0; index < size; ++index) {
    const HuffmanEntry link = table[index];
    if (link.operation <= OpLiteral || link.operation == OpInvalid) continue;
    const unsigned subtableBits = link.operation - OpLiteral;
    for (unsigned high = 0; high < copies; ++high) {
      // The subtable entry of a code of at most extraBits bits there is the same for every
      // input whose low bits match, so these known bits are enough to find it.
      const HuffmanEntry code = table[link.value + (high & LowBitMask[subtableBits])];
      if (code.operation > OpLiteral || code.bitCount > extraBits) continue;
      wide[index + high * size] = {code.operation, static_cast<uint8_t>(bits + code.bitCount),
                                   code.value};
    }
  }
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
  // Root lookups read the wider roots when the roots are narrower; links lead into the tables.
  const HuffmanEntry* literalRoot = literalTable;
  if (literalBits < WideLiteralBits) {
    WidenRoot(literalTable, literalBits, WideLiteralBits, wideLiteralRoot);
    literalRoot = wideLiteralRoot;
    literalBits = WideLiteralBits;
  }
  const uint32_t literalMask = LowBitMask[literalBits];
  // A distance code of width 0 has no table; its lookups must fail, as LookUpSymbol's do. An
  // entry that fails stands in for it, which spares the loop a test.
  static constexpr HuffmanEntry NoDistanceCode[1] = {{OpInvalid, 0, 0}};
  const HuffmanEntry* distanceRoot = distanceTable;
  if (distanceBits == 0) {
    distanceRoot = NoDistanceCode;
  } else if (distanceBits < WideDistanceBits) {
    WidenRoot(distanceTable, distanceBits, WideDistanceBits, wideDistanceRoot);
    distanceRoot = wideDistanceRoot;
    distanceBits = WideDistanceBits;
  }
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

bool DecodeSymbols(const HuffmanEntry* literalTable, const HuffmanEntry* distanceTable,
                   unsigned literalBits, unsigned distanceBits) {
  // The loop works on local copies of the reader and the window: every byte it stores could
  // otherwise alias the process-wide state and force that state through memory at each byte.
  BitReader input = mszipState.input;
  OutputWindow window = mszipState.window;
  const bool decoded =
      DecodeSymbolsFrom(input, window, literalTable, distanceTable, literalBits, distanceBits);
  mszipState.input = input;
  mszipState.window = window;
  return decoded;
}

}  // namespace quillo
