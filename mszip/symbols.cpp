// Decoding the literal/length and distance symbols of a fixed or dynamic deflate block.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "mszip/decoder_state.h"

namespace quillo {

namespace {

constexpr uint32_t MaxMatchLength = 258;

enum class Step { Continue, Done, Failed };

// The entry of the next symbol in a table of root width `width`, its bits not yet consumed (the
// caller drops EntryDropBits after reading any extra bits); false for a table of width 0 or a
// pattern without a symbol. A link consumes the root's bits and leads to the subtable entry.
inline bool LookUpEntry(BitReader& input, const uint32_t* table, unsigned width, uint32_t* found) {
  if (width == 0) return false;
  EnsureBits(input, width);
  uint32_t entry = table[PeekBits(input, width)];
  if ((entry & EntryLink) != 0) {
    SkipBits(input, width);
    const unsigned subtableBits = EntryCodeBits(entry);
    EnsureBits(input, subtableBits);
    entry = table[EntryValue(entry) + PeekBits(input, subtableBits)];
  }
  if ((entry & EntryInvalid) != 0) return false;
  *found = entry;
  return true;
}

// Consumes the entry's code and extra bits; answers its base plus extra bits.
inline uint32_t TakeEntry(BitReader& input, uint32_t entry) {
  const unsigned drop = EntryDropBits(entry);
  EnsureBits(input, drop);
  const uint32_t value = EntryBasePlusExtra(entry, input.bitBuffer);
  SkipBits(input, drop);
  return value;
}

// One symbol, the plain way: a literal, the end of the block, or a length and distance with
// their copy. Done when the block ends or the limit is reached.
inline Step DecodeSymbol(BitReader& input, OutputWindow& window, const uint32_t* literalTable,
                         const uint32_t* distanceTable, unsigned literalBits,
                         unsigned distanceBits) {
  uint32_t symbol = 0;
  if (!LookUpEntry(input, literalTable, literalBits, &symbol)) return Step::Failed;
  if (EntryIsLiteral(symbol)) {
    SkipBits(input, EntryDropBits(symbol));
    return PutByte(window, static_cast<uint8_t>(EntryValue(symbol))) ? Step::Done : Step::Continue;
  }
  if ((symbol & EntryEndOfBlock) != 0) {
    SkipBits(input, EntryDropBits(symbol));
    return Step::Done;
  }
  const uint32_t length = TakeEntry(input, symbol);

  uint32_t distanceSymbol = 0;
  if (!LookUpEntry(input, distanceTable, distanceBits, &distanceSymbol)) return Step::Failed;
  const uint32_t distance = TakeEntry(input, distanceSymbol);
  return CopyMatch(window, length, distance) ? Step::Done : Step::Continue;
}

// The most extra bits of a length (symbols 257..285) and of a distance, from the tables.
constexpr unsigned MostLengthExtraBits = *std::max_element(LengthExtraBits, LengthExtraBits + 29);
constexpr unsigned MostDistanceExtraBits =
    *std::max_element(std::begin(DistanceExtraBits), std::end(DistanceExtraBits));
// What one refill of the fast path has to cover: a whole length and distance with their extra
// bits, or three root literals of the widest root and the lookup after them.
static_assert(MaxDeflateCodeLength + MostLengthExtraBits + MaxDeflateCodeLength +
                      MostDistanceExtraBits <=
                  RefilledBits,
              "a length and its distance after one refill");
static_assert(FixedLiteralBits <= DynamicLiteralBits &&
                  3 * DynamicLiteralBits + DynamicLiteralBits <= RefilledBits,
              "three root literals and the next lookup after one refill");

// The symbol loop's fast path, taken while at least 8 input bytes remain ahead of the reader
// and the output has room for more than the longest match. It decodes exactly what DecodeSymbol
// would, with the state in registers:
// - one 8-byte refill per step leaves at least 56 bits, enough for a whole length and distance
//   with their extra bits, or for three root literals and the lookup after them (both checked
//   above), so no bit is ever missing;
// - no literal or copy can reach the limit, so none is tested for it;
// - copies leave exactly the bytes of CopyMatch's byte loop, in chunks where source and
//   destination lie far enough apart.
// Answers Continue when an end came near (the plain loop goes on from the same point), Done at
// the end of the block, Failed where DecodeSymbol would fail. Always inlined, so that each
// wrapper below compiles it for its own instruction set.
[[gnu::always_inline]] inline Step DecodeSymbolsFast(BitReader& input, OutputWindow& window,
                                                     const uint32_t* literalTable,
                                                     const uint32_t* distanceTable,
                                                     unsigned literalBits, unsigned distanceBits) {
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
  const uint32_t literalMask = (1u << literalBits) - 1;
  // A distance code of width 0 has no table; its lookups must fail, as LookUpEntry's do. An
  // entry that fails stands in for it, which spares the loop a test.
  static constexpr uint32_t NoDistanceCode[1] = {EntryInvalid};
  const uint32_t* const distanceRoot = distanceBits == 0 ? NoDistanceCode : distanceTable;
  const uint32_t distanceMask = (1u << distanceBits) - 1;

  // As Refill does: (63 - bitCount) / 8 whole bytes, which brings the count to
  // 56 + (bitCount mod 8). The bits already in the buffer stay where they are.
  auto refill = [&] {
    bits |= LoadLe64(next) << bitCount;
    next += (63 - bitCount) >> 3;
    bitCount |= 56;
  };
  auto drop = [&](uint32_t entry) {
    bits >>= EntryDropBits(entry);
    bitCount -= EntryDropBits(entry);
  };
  auto takeLiteral = [&](uint32_t literal) {
    drop(literal);
    *out++ = static_cast<uint8_t>(EntryValue(literal));
  };
  // A link's subtable entry, the root's bits dropped; the bits are present.
  auto follow = [&](const uint32_t* table, uint32_t link) {
    drop(link);
    return table[EntryValue(link) +
                 (static_cast<uint32_t>(bits) & ((1u << EntryCodeBits(link)) - 1))];
  };

  auto lookUp = [&] { return literalTable[static_cast<uint32_t>(bits) & literalMask]; };
  // Each step starts with a refill behind it (at least 56 bits) and the entry of its first
  // symbol already looked up: a step looks up the next step's entry before the refill or the
  // copy it still has to do, so that the lookup's load does not wait on them. A refill leaves the
  // bits a lookup read where they are, so the entry stays valid.
  Step result = Step::Continue;
  refill();
  uint32_t entry = lookUp();
  for (;;) {
    if (EntryIsLiteral(entry)) {
      // Up to three root literals from one refill: each takes at most 11 bits, so the bits
      // left (at least 56 - 3 * 11) still cover the lookup after them.
      takeLiteral(entry);
      entry = lookUp();
      if (EntryIsLiteral(entry)) {
        takeLiteral(entry);
        entry = lookUp();
        if (EntryIsLiteral(entry)) {
          takeLiteral(entry);
          entry = lookUp();
        }
      }
      if (next > lastLoad || out >= fastEnd) break;
      refill();
      continue;
    }
    if ((entry & EntryLink) != 0) {
      entry = follow(literalTable, entry);
      if (EntryIsLiteral(entry)) {
        takeLiteral(entry);
        entry = lookUp();
        if (next > lastLoad || out >= fastEnd) break;
        refill();
        continue;
      }
    }
    if ((entry & (EntryEndOfBlock | EntryInvalid)) != 0) {
      if ((entry & EntryInvalid) != 0) {
        result = Step::Failed;
      } else {
        drop(entry);
        result = Step::Done;
      }
      break;
    }
    const uint32_t length = EntryBasePlusExtra(entry, bits);
    drop(entry);

    entry = distanceRoot[static_cast<uint32_t>(bits) & distanceMask];
    if ((entry & EntryLink) != 0) entry = follow(distanceTable, entry);
    if ((entry & EntryInvalid) != 0) {
      result = Step::Failed;
      break;
    }
    const uint32_t distance = EntryBasePlusExtra(entry, bits);
    drop(entry);
    // At least 8 bits are left, fewer than a lookup may need: the refill comes first.
    const bool more = next <= lastLoad;
    if (more) {
      refill();
      entry = lookUp();
    }

    const uint8_t* source = MatchSource(outputStart, out, distance);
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
    if (!more || out >= fastEnd) break;
  }

  input.bitBuffer = bits;
  input.bitBufferCount = bitCount;
  input.inputPos = static_cast<uint32_t>(next - input.inputData);
  window.outputLeft -= static_cast<uint32_t>(out - window.output);
  window.output = out;
  return result;
}

Step DecodeSymbolsFastBaseline(BitReader& input, OutputWindow& window, const uint32_t* literalTable,
                               const uint32_t* distanceTable, unsigned literalBits,
                               unsigned distanceBits) {
  return DecodeSymbolsFast(input, window, literalTable, distanceTable, literalBits, distanceBits);
}

#if defined(__x86_64__)
// The same loop where the processor has BMI2 (chosen at run time): its shifts by a register
// count take one instruction without touching the flags, which shortens every step's chain.
[[gnu::target("bmi2"), gnu::flatten]] Step DecodeSymbolsFastBmi2(
    BitReader& input, OutputWindow& window, const uint32_t* literalTable,
    const uint32_t* distanceTable, unsigned literalBits, unsigned distanceBits) {
  return DecodeSymbolsFast(input, window, literalTable, distanceTable, literalBits, distanceBits);
}
#endif

bool DecodeSymbolsFrom(BitReader& input, OutputWindow& window, const uint32_t* literalTable,
                       const uint32_t* distanceTable, unsigned literalBits, unsigned distanceBits) {
  // A literal/length table of width 0 has no root to read; its first lookup fails.
  if (literalBits == 0) return false;
#if defined(__x86_64__)
  const Step fast = __builtin_cpu_supports("bmi2")
                        ? DecodeSymbolsFastBmi2(input, window, literalTable, distanceTable,
                                                literalBits, distanceBits)
                        : DecodeSymbolsFastBaseline(input, window, literalTable, distanceTable,
                                                    literalBits, distanceBits);
#else
  const Step fast = DecodeSymbolsFastBaseline(input, window, literalTable, distanceTable,
                                              literalBits, distanceBits);
#endif
  if (fast != Step::Continue) return fast == Step::Done;
  for (;;) {
    const Step step =
        DecodeSymbol(input, window, literalTable, distanceTable, literalBits, distanceBits);
    if (step != Step::Continue) return step == Step::Done;
  }
}

}  // namespace

bool DecodeSymbols(MszipState& state, const uint32_t* literalTable, const uint32_t* distanceTable,
                   unsigned literalBits, unsigned distanceBits) {
  // A block whose first symbol is its end (an empty block, the smallest there is) ends here,
  // without the symbol loop's set-up: the same lookup, the same bits consumed.
  if (literalBits != 0) {
    EnsureBits(state.input, literalBits);
    const uint32_t first = literalTable[PeekBits(state.input, literalBits)];
    if ((first & (EntryEndOfBlock | EntryLink)) == EntryEndOfBlock) {
      SkipBits(state.input, EntryDropBits(first));
      return true;
    }
  }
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
