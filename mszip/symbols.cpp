// Decoding the literal/length and distance symbols of a fixed or dynamic deflate block.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

#include "mszip/decoder_state.h"

namespace quillo {

namespace {

constexpr uint32_t MaxMatchLength = 258;

enum class Step { Continue, Done, Failed };

// The entry of the next symbol in a table with a root of `rootBits`, its bits not yet consumed
// (the caller drops EntryDropBits after reading any extra bits); false for a pattern without a
// symbol, or a table of width 0. A link consumes the root's bits and leads to the subtable entry.
inline bool LookUpEntry(BitReader& input, const uint32_t* table, unsigned rootBits,
                        uint32_t* found) {
  if (rootBits == 0) return false;
  EnsureBits(input, rootBits);
  uint32_t entry = table[PeekBits(input, rootBits)];
  if ((entry & EntryLink) != 0) {
    SkipBits(input, rootBits);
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
                         const uint32_t* distanceTable, unsigned literalBits, unsigned distanceBits,
                         MszipFailureRecord& failure) {
  uint32_t symbol = 0;
  if (!LookUpEntry(input, literalTable, literalBits, &symbol)) {
    Refuse(failure, MszipFailure::LiteralSymbol);
    return Step::Failed;
  }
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
  if (!LookUpEntry(input, distanceTable, distanceBits, &distanceSymbol)) {
    Refuse(failure, MszipFailure::DistanceSymbol);
    return Step::Failed;
  }
  const uint32_t distance = TakeEntry(input, distanceSymbol);
  return CopyMatch(window, length, distance) ? Step::Done : Step::Continue;
}

// The most extra bits of a length (symbols 257..285) and of a distance, from the tables.
constexpr unsigned MostLengthExtraBits = *std::max_element(LengthExtraBits, LengthExtraBits + 29);
constexpr unsigned MostDistanceExtraBits =
    *std::max_element(std::begin(DistanceExtraBits), std::end(DistanceExtraBits));
// What one refill of the fast path has to cover: a whole length and distance with their extra
// bits, or three root literals and the lookup after them.
static_assert(MaxDeflateCodeLength + MostLengthExtraBits + MaxDeflateCodeLength +
                      MostDistanceExtraBits <=
                  RefilledBits,
              "a length and its distance after one refill");
static_assert(3 * LiteralRootBits + LiteralRootBits <= RefilledBits,
              "three root literals and the next lookup after one refill");
// A drop (code and extra bits, or a link's root) is below 64, so an entry's low six bits are a
// shift count as they are.
static_assert(MaxDeflateCodeLength + MostDistanceExtraBits < 64 && LiteralRootBits < 64);

// The copies of the fast path run over their end, by less than this: two 16-byte words at a
// time, three 8-byte words, or four 8-byte words of one byte.
constexpr uint32_t MostCopyOverrun = 32;
static_assert(MostCopyOverrun <= MszipOutputSlack, "a copy's overrun stays in the slack");

inline void Store8(uint8_t* destination, uint64_t word) {
  std::memcpy(destination, &word, sizeof word);
}

// Hides where `pointer` points from the optimiser, so that it keeps a copy loop as written
// instead of computing its trip count (a division) and vectorising it for long copies, which
// these never are.
template <typename T>
inline void Opaque(T*& pointer) {
  __asm__("" : "+r"(pointer));
}

// Copies `length` (3..258) bytes from `distance` bytes back to `out`, with the result of a
// byte-at-a-time copy (a distance shorter than the length repeats the bytes just written), and
// perhaps up to MostCopyOverrun - 1 bytes more past its end. Each word read holds only bytes
// already final: those at least `distance` before the word's destination.
[[gnu::always_inline]] inline void CopyRunningOver(uint8_t* out, uint32_t length,
                                                   uint32_t distance) {
  const uint8_t* source = out - distance;
  uint8_t* const end = out + length;
  if (distance >= 16) {
    do {
      Copy16(out, source);
      Copy16(out + 16, source + 16);
      out += 32;
      source += 32;
      Opaque(out);
    } while (out < end);
  } else if (distance >= 8) {
    do {
      Copy8(out, source);
      Copy8(out + 8, source + 8);
      Copy8(out + 16, source + 16);
      out += 24;
      source += 24;
      Opaque(out);
    } while (out < end);
  } else if (distance == 1) {
    const uint64_t word = 0x0101010101010101u * source[0];
    do {
      Store8(out, word);
      Store8(out + 8, word);
      Store8(out + 16, word);
      Store8(out + 24, word);
      out += 32;
      Opaque(out);
    } while (out < end);
  } else {
    do {
      *out++ = *source++;
      Opaque(out);
    } while (out < end);
  }
}

// The symbol loop's fast path, taken while at least 8 input bytes remain ahead of the reader
// and the output has room for more than the longest match. It decodes exactly what DecodeSymbol
// would, with the state in registers:
// - one 8-byte refill per step leaves at least 56 bits, enough for a whole length and distance
//   with their extra bits, or for three root literals and the lookup after them (both checked
//   above), so no bit is ever missing;
// - each step starts more than a longest match before the limit, so no literal or copy reaches
//   it, and a copy's overrun stays in the slack behind it; one test per step bounds the input
//   and the output together;
// - the tables have full roots, indexed with constant masks; one flag sets links, the end and
//   failures apart from lengths;
// - the bit count drops by whole entries: only its low byte counts (the drop sits in the
//   entry's low byte, and the count never falls below what an entry drops).
// Answers Continue when an end came near (the plain loop goes on from the same point), Done at
// the end of the block, Failed where DecodeSymbol would fail. Always inlined, so that each
// wrapper below compiles it for its own instruction set.
// The fast loop's outcome: as Step, a failure telling which symbol failed (recorded by the
// caller, so that the loop keeps no pointer to the record in a register).
enum class FastStep { Continue, Done, LiteralFailed, DistanceFailed };

// The extra bits of a length or distance entry: the input's bits below the entry's drop, from
// its code bits on. With BMI2 the bits below the drop are one instruction (bzhi), which the
// compiler does not find by itself here.
template <bool Bmi2>
[[gnu::always_inline]] inline uint32_t ExtraBits(uint64_t bits, uint32_t entry) {
  uint64_t below = 0;
#if defined(__x86_64__)
  if constexpr (Bmi2) {
    __asm__("bzhi %2, %1, %0" : "=r"(below) : "r"(bits), "r"(uint64_t{entry}));
  } else {
    below = bits & ((uint64_t{1} << static_cast<uint8_t>(entry)) - 1);
  }
#else
  below = bits & ((uint64_t{1} << static_cast<uint8_t>(entry)) - 1);
#endif
  return static_cast<uint32_t>(below >> ((entry >> 8) & 63));
}

template <bool Bmi2>
[[gnu::always_inline]] inline FastStep DecodeSymbolsFast(BitReader& input, OutputWindow& window,
                                                         const uint32_t* literalTable,
                                                         const uint32_t* distanceTable) {
  if (input.inputPos + 8 > input.inputEnd || OutputLeft(window) <= MaxMatchLength)
    return FastStep::Continue;
  const uint8_t* next = input.inputData + input.inputPos;
  const uint8_t* const lastLoad = input.inputData + input.inputEnd - 8;
  uint64_t bits = input.bitBuffer;
  uint32_t bitCount = input.bitBufferCount;
  uint8_t* out = window.output;
  uint8_t* const fastEnd = window.outputEnd - MaxMatchLength;

  // As Refill does: (63 - count) / 8 whole bytes, which brings the count to
  // 56 + (count mod 8). The bits already in the buffer stay where they are.
  auto refill = [&] {
    assert(next <= lastLoad && (bitCount & 0xff) < 64);
    bits |= LoadLe64(next) << (bitCount & 63);
    next += 7 - ((bitCount >> 3) & 7);
    bitCount |= 56;
  };
  auto drop = [&](uint32_t entry) {
    assert((bitCount & 0xff) >= EntryDropBits(entry));
    bits >>= entry & 63;
    bitCount -= entry;
  };
  auto lookUp = [&] { return literalTable[bits & LiteralRootMask]; };
  // A literal, and the next entry looked up.
  auto takeLiteral = [&](uint32_t literal) {
    drop(literal);
    *out++ = static_cast<uint8_t>(literal >> EntryValueShift);
    return lookUp();
  };
  // A length or distance: its base and extra bits, then its bits dropped.
  auto takeValue = [&](uint32_t entry) {
    const uint32_t value = EntryBase(entry) + ExtraBits<Bmi2>(bits, entry);
    drop(entry);
    return value;
  };
  // A link's subtable entry, the root's bits dropped; the bits are present.
  auto follow = [&](const uint32_t* table, uint32_t link) {
    drop(link);
    return table[EntryValue(link) +
                 (static_cast<uint32_t>(bits) & ((1u << EntryCodeBits(link)) - 1))];
  };
  auto nearAnEnd = [&] { return (next > lastLoad) | (out >= fastEnd); };

  // Each step starts with a refill behind it (at least 56 bits) and the entry of its first
  // symbol already looked up: a step looks up the next step's entry before the copy it still
  // has to do, so that the lookup's load does not wait on it. A refill leaves the bits a lookup
  // read where they are, so the entry stays valid.
  FastStep result = FastStep::Continue;
  refill();
  uint32_t entry = lookUp();
  for (;;) {
    assert(out < fastEnd && (bitCount & 0xff) >= 56);
    if (EntryIsLiteral(entry)) {
      // Up to three root literals from one refill: each takes at most 11 bits, so the bits
      // left (at least 56 - 3 * 11) still cover the lookup after them.
      entry = takeLiteral(entry);
      if (EntryIsLiteral(entry)) {
        entry = takeLiteral(entry);
        if (EntryIsLiteral(entry)) entry = takeLiteral(entry);
      }
      if (nearAnEnd()) break;
      refill();
      continue;
    }
    if ((entry & EntryExceptional) != 0) {
      if ((entry & EntryLink) != 0) {
        entry = follow(literalTable, entry);
        if (EntryIsLiteral(entry)) {
          entry = takeLiteral(entry);
          if (nearAnEnd()) break;
          refill();
          continue;
        }
      }
      if ((entry & EntryExceptional) != 0) {
        if ((entry & EntryInvalid) != 0) {
          result = FastStep::LiteralFailed;
        } else {
          drop(entry);
          result = FastStep::Done;
        }
        break;
      }
    }
    const uint32_t length = takeValue(entry);

    entry = distanceTable[bits & DistanceRootMask];
    if ((entry & EntryExceptional) != 0) {
      if ((entry & EntryLink) != 0) entry = follow(distanceTable, entry);
      if ((entry & EntryExceptional) != 0) {
        result = FastStep::DistanceFailed;
        break;
      }
    }
    const uint32_t distance = takeValue(entry);
    // The step began more than a longest match before the limit, so the copy ends inside it.
    assert(out + length <= window.outputEnd);
    // At least 8 bits are left, fewer than a lookup may need: the refill comes first, unless an
    // end came near, where the copy is the step's last work.
    const bool last = (next > lastLoad) | (out + length >= fastEnd);
    if (last) {
      CopyRunningOver(out, length, distance);
      out += length;
      break;
    }
    refill();
    entry = lookUp();
    CopyRunningOver(out, length, distance);
    out += length;
  }

  input.bitBuffer = bits;
  input.bitBufferCount = bitCount & 0xff;
  input.inputPos = static_cast<uint32_t>(next - input.inputData);
  window.output = out;
  return result;
}

FastStep DecodeSymbolsFastBaseline(BitReader& input, OutputWindow& window,
                                   const uint32_t* literalTable, const uint32_t* distanceTable) {
  return DecodeSymbolsFast<false>(input, window, literalTable, distanceTable);
}

#if defined(__x86_64__)
// The same loop where the processor has BMI2 (chosen at run time): its shifts by a register
// count take one instruction without touching the flags, which shortens every step's chain.
[[gnu::target("bmi2"), gnu::flatten]] FastStep DecodeSymbolsFastBmi2(
    BitReader& input, OutputWindow& window, const uint32_t* literalTable,
    const uint32_t* distanceTable) {
  return DecodeSymbolsFast<true>(input, window, literalTable, distanceTable);
}
#endif

bool DecodeSymbolsFrom(BitReader& input, OutputWindow& window, const uint32_t* literalTable,
                       const uint32_t* distanceTable, MszipFailureRecord& failure) {
#if defined(__x86_64__)
  const FastStep fast = __builtin_cpu_supports("bmi2")
                            ? DecodeSymbolsFastBmi2(input, window, literalTable, distanceTable)
                            : DecodeSymbolsFastBaseline(input, window, literalTable, distanceTable);
#else
  const FastStep fast = DecodeSymbolsFastBaseline(input, window, literalTable, distanceTable);
#endif
  switch (fast) {
    case FastStep::Continue:
      break;
    case FastStep::Done:
      return true;
    case FastStep::LiteralFailed:
      return Refuse(failure, MszipFailure::LiteralSymbol);
    case FastStep::DistanceFailed:
      return Refuse(failure, MszipFailure::DistanceSymbol);
  }
  for (;;) {
    const Step step = DecodeSymbol(input, window, literalTable, distanceTable, LiteralRootBits,
                                   DistanceRootBits, failure);
    if (step != Step::Continue) return step == Step::Done;
  }
}

}  // namespace

PlainSymbols DecodePlainSymbols(MszipState& state, const uint32_t* literalTable,
                                const uint32_t* distanceTable, unsigned literalBits,
                                unsigned distanceBits, unsigned most) {
  for (unsigned n = 0; n < most; ++n) {
    const Step step = DecodeSymbol(state.input, state.window, literalTable, distanceTable,
                                   literalBits, distanceBits, state.failure);
    if (step == Step::Done) return PlainSymbols::Done;
    if (step == Step::Failed) return PlainSymbols::Failed;
  }
  return PlainSymbols::More;
}

bool DecodeSymbols(MszipState& state, const uint32_t* literalTable, const uint32_t* distanceTable) {
  // A block whose first symbol is its end (an empty block, the smallest there is) ends here,
  // without the symbol loop's set-up: the same lookup, the same bits consumed.
  EnsureBits(state.input, LiteralRootBits);
  const uint32_t first = literalTable[PeekBits(state.input, LiteralRootBits)];
  if ((first & (EntryEndOfBlock | EntryLink)) == EntryEndOfBlock) {
    SkipBits(state.input, EntryDropBits(first));
    return true;
  }
  // The loop works on local copies of the reader and the window: every byte it stores could
  // otherwise alias the instance's state and force that state through memory at each byte.
  BitReader input = state.input;
  OutputWindow window = state.window;
  const bool decoded = DecodeSymbolsFrom(input, window, literalTable, distanceTable, state.failure);
  state.input = input;
  state.window = window;
  return decoded;
}

}  // namespace quillo
