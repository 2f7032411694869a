// The symbol loop's decoding tables: one 32-bit entry per pattern of the next input bits, built
// directly at the loop's root widths, with subtables for the few codes longer than the root.
//
// An entry says everything a step needs without another load:
//   bits 0..7    bits to drop: the code's bits at this level plus, for a length or distance, its
//                extra bits (for a link: the root width)
//   bits 8..11   the code's bits at this level, where the extra bits begin (for a link: the
//                subtable's index width)
//   bit 12       no symbol has this code: decoding it fails
//   bit 13       end of block
//   bit 14       link to a subtable
//   bit 15       exceptional: set with each of bits 12 to 14, so that one test sets the three
//                apart from lengths and distances
//   bits 16..30  the literal byte, the length or distance base, the code-length symbol, or the
//                subtable's first index
//   bit 31       literal (the sign bit, so that the most frequent test is a sign test)
// So a length or distance is (entry >> 16) + ((bits & mask(drop)) >> codeBits), and one shift by
// drop consumes its code and its extra bits together; bits 12 to 15 are clear in such an entry,
// so the code-bits shift may read the whole byte above the drop.
//
// A table is a root of 2^tableBits entries at the start of the storage, followed by its
// subtables; every pattern of the root is written. The builder is constexpr, so that the fixed
// codes' tables are made when the program is compiled.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "mszip/deflate_constants.h"

namespace quillo {

inline constexpr uint32_t EntryInvalid = 1u << 12;
inline constexpr uint32_t EntryEndOfBlock = 1u << 13;
inline constexpr uint32_t EntryLink = 1u << 14;
inline constexpr uint32_t EntryExceptional = 1u << 15;
// The entries of a code no symbol has, and of the end of the block.
inline constexpr uint32_t InvalidEntry = EntryInvalid | EntryExceptional;
inline constexpr uint32_t EndOfBlockEntry = EntryEndOfBlock | EntryExceptional;
inline constexpr uint32_t EntryLiteral = 1u << 31;
inline constexpr unsigned EntryValueShift = 16;

constexpr unsigned EntryDropBits(uint32_t entry) {
  return entry & 0xff;
}
constexpr unsigned EntryCodeBits(uint32_t entry) {
  return (entry >> 8) & 0xf;
}
constexpr uint32_t EntryValue(uint32_t entry) {
  return (entry >> EntryValueShift) & 0x7fff;
}
constexpr bool EntryIsLiteral(uint32_t entry) {
  return static_cast<int32_t>(entry) < 0;
}
// The base of a length or distance entry, or a code-length symbol: no flag is set above it.
constexpr uint32_t EntryBase(uint32_t entry) {
  return entry >> EntryValueShift;
}

// The value of a length or distance entry: its base plus its extra bits, taken from `bits`, the
// input at the entry's code.
constexpr uint32_t EntryBasePlusExtra(uint32_t entry, uint64_t bits) {
  const unsigned drop = EntryDropBits(entry);
  return EntryBase(entry) +
         static_cast<uint32_t>((bits & ((uint64_t{1} << drop) - 1)) >> ((entry >> 8) & 63));
}

// Which alphabet a table decodes, and so what each symbol's entry is: the literal/length and
// distance codes of a block, or the code-length code its header is written in.
enum class Alphabet { LiteralLength, Distance, CodeLength };

// The entry of `symbol` without its code bits: the extra-bit count sits in the drop byte, to
// which the builder adds the code's bits. Length symbols 286 and 287 and distance symbols 30
// and 31 have no meaning and decode as failures.
constexpr uint32_t SymbolEntry(Alphabet alphabet, unsigned symbol) {
  if (alphabet == Alphabet::CodeLength) return symbol << EntryValueShift;
  if (alphabet == Alphabet::Distance) {
    if (symbol >= 30) return InvalidEntry;
    return uint32_t{DistanceBase[symbol]} << EntryValueShift | DistanceExtraBits[symbol];
  }
  if (symbol < 256) return EntryLiteral | symbol << EntryValueShift;
  if (symbol == 256) return EndOfBlockEntry;
  if (symbol >= 286) return InvalidEntry;
  return uint32_t{LengthBase[symbol - 257]} << EntryValueShift | LengthExtraBits[symbol - 257];
}

// The entry of a code `codeBits` long at its level.
constexpr uint32_t CodeEntry(uint32_t symbolEntry, unsigned codeBits) {
  if ((symbolEntry & EntryInvalid) != 0) return InvalidEntry;
  return symbolEntry + (codeBits << 8) + codeBits;
}

inline constexpr unsigned MaxDeflateCodeLength = 15;

// The symbols of a code that have a code, in increasing symbol order, with their code lengths
// (1..15), and how many codes each length has. Listing only these lets a dynamic block's long
// runs of unused symbols cost nothing after they are read.
struct CodeList {
  unsigned count[MaxDeflateCodeLength + 1];  // count[0] unused
  unsigned coded;
  uint16_t symbols[MaxSymbolCount];
  uint8_t lengths[MaxSymbolCount];
};

constexpr void StartCodeList(CodeList& list) {
  for (unsigned& count : list.count)
    count = 0;
  list.coded = 0;
}

// Symbols must be added in increasing order.
constexpr void AddCode(CodeList& list, unsigned symbol, unsigned length) {
  list.symbols[list.coded] = static_cast<uint16_t>(symbol);
  list.lengths[list.coded] = static_cast<uint8_t>(length);
  ++list.coded;
  ++list.count[length];
}

// How wide a table's root is: as wide as asked (the symbol loop's tables, which it indexes with
// a constant mask), or narrowed to the longest code (for tables read with their own width).
enum class RootWidth { Full, Narrowed };

// Steps `code`, a code of `length` bits with its first bit in bit 0, to the next code of that
// length in canonical order; false, leaving it, when every bit of it is set (the last code).
constexpr bool NextReversedCode(uint32_t& code, unsigned length) {
  const uint32_t zeros = code ^ ((1u << length) - 1);
  if (zeros == 0) return false;
  const uint32_t bit = 1u << (std::bit_width(zeros) - 1);
  code = (code & (bit - 1)) | bit;
  return true;
}

// Builds the table of the code `list` into storage[0..capacity), with a root of rootBits bits
// (RootWidth::Full) or of min(rootBits, longest length) bits (Narrowed), written to *tableBits.
// A code without symbols gets a full root of failures, or under Narrowed width 0 and nothing
// written: every lookup must then fail. Answers false, having perhaps written part of the
// storage, when the code is not one a block may use: over-subscribed; incomplete, unless
// `acceptIncomplete` or its only code is 1 bit long (the spare patterns then decode as
// failures); or needing more than `capacity` entries, which no complete code does when capacity
// is the alphabet's maximum need.
// Cost: one pass over the codes, one entry per code, the root filled by doubling its filled part
// (block copies), and the subtables' entries.
constexpr bool BuildDecodeTable(const CodeList& list, Alphabet alphabet, unsigned rootBits,
                                bool acceptIncomplete, uint32_t* storage, unsigned capacity,
                                unsigned* tableBits, RootWidth width = RootWidth::Narrowed) {
  const unsigned* const count = list.count;
  *tableBits = 0;
  if (list.coded == 0) {
    if (width == RootWidth::Narrowed) return true;
    if ((1u << rootBits) > capacity) return false;
    std::fill(storage, storage + (1u << rootBits), InvalidEntry);
    *tableBits = rootBits;
    return true;
  }
  unsigned longest = MaxDeflateCodeLength;
  while (count[longest] == 0)
    --longest;
  int32_t spare = 1;
  for (unsigned length = 1; length <= MaxDeflateCodeLength; ++length) {
    spare = 2 * spare - static_cast<int32_t>(count[length]);
    if (spare < 0) return false;
  }
  const bool complete = spare == 0;
  if (!complete && !acceptIncomplete && longest != 1) return false;

  // The symbols by increasing code length, by symbol number within a length.
  unsigned offset[MaxDeflateCodeLength + 2] = {};
  for (unsigned length = 1; length <= MaxDeflateCodeLength; ++length)
    offset[length + 1] = offset[length] + count[length];
  uint16_t sorted[MaxSymbolCount];  // the first list.coded entries are written below
  for (unsigned i = 0; i < list.coded; ++i)
    sorted[offset[list.lengths[i]]++] = list.symbols[i];

  const unsigned bits = width == RootWidth::Full ? rootBits : std::min(rootBits, longest);
  const unsigned rootSize = 1u << bits;
  if (rootSize > capacity) return false;
  *tableBits = bits;
  const uint16_t* next = sorted;

  if (!complete) {
    // Only a code of one 1-bit code or the fixed distance code: every code fits the root, and
    // the patterns no code reaches fail.
    if (longest > bits) return false;
    std::fill(storage, storage + rootSize, InvalidEntry);
    uint32_t code = 0;  // bit-reversed: the code's first bit in bit 0
    for (unsigned length = 1; length <= longest; ++length) {
      for (unsigned n = count[length]; n > 0; --n) {
        const uint32_t entry = CodeEntry(SymbolEntry(alphabet, *next++), length);
        for (uint32_t index = code; index < rootSize; index += 1u << length)
          storage[index] = entry;
        // The last code of an incomplete code has a clear bit left.
        if (!NextReversedCode(code, length)) break;
      }
    }
    return true;
  }

  // A complete code. The codes up to the root width: each code of `length` bits is written once
  // into the first 2^length entries, which stand for every pattern as long as no longer code has
  // been placed; before the next length they are doubled, which repeats every entry for the
  // pattern with one more (clear or set) bit, as a code shorter than the table must be.
  unsigned length = 1;
  while (count[length] == 0)
    ++length;
  uint32_t code = 0;
  unsigned filled = 1u << std::min(length, bits);
  unsigned left = count[length];
  while (length <= bits) {
    for (; left > 0; --left) {
      storage[code] = CodeEntry(SymbolEntry(alphabet, *next++), length);
      if (!NextReversedCode(code, length)) {
        // The last code: every pattern of `length` bits is taken; fill the root.
        for (; filled < rootSize; filled *= 2)
          std::copy_n(storage, filled, storage + filled);
        return true;
      }
    }
    do {
      if (++length <= bits) {
        std::copy_n(storage, filled, storage + filled);
        filled *= 2;
      }
      left = count[length];
    } while (left == 0);
  }

  // Codes longer than the root: a subtable for each root pattern they start with, as wide as
  // the codes below that pattern need, after the root in the storage.
  const uint32_t rootMask = rootSize - 1;
  unsigned end = rootSize;
  uint32_t prefix = ~uint32_t{0};
  unsigned start = 0;
  for (;;) {
    if ((code & rootMask) != prefix) {
      prefix = code & rootMask;
      start = end;
      // Wide enough for the codes of this length left, and for longer codes until they fill it.
      unsigned subtableBits = length - bits;
      uint32_t used = left;
      while (used < (1u << subtableBits)) {
        ++subtableBits;
        used = 2 * used + count[bits + subtableBits];
      }
      end = start + (1u << subtableBits);
      if (end > capacity) return false;
      storage[prefix] =
          EntryLink | EntryExceptional | start << EntryValueShift | subtableBits << 8 | bits;
    }
    const uint32_t entry = CodeEntry(SymbolEntry(alphabet, *next++), length - bits);
    for (unsigned index = start + (code >> bits); index < end; index += 1u << (length - bits))
      storage[index] = entry;
    if (!NextReversedCode(code, length)) return true;
    --left;
    while (left == 0)
      left = count[++length];
  }
}

// The same from code lengths lengths[0..symbolCount) (each 0..15, 0 for no code).
constexpr bool BuildDecodeTable(const uint8_t* lengths, unsigned symbolCount, Alphabet alphabet,
                                unsigned rootBits, bool acceptIncomplete, uint32_t* storage,
                                unsigned capacity, unsigned* tableBits,
                                RootWidth width = RootWidth::Narrowed) {
  CodeList list{};
  for (unsigned symbol = 0; symbol < symbolCount; ++symbol)
    if (lengths[symbol] != 0) AddCode(list, symbol, lengths[symbol]);
  return BuildDecodeTable(list, alphabet, rootBits, acceptIncomplete, storage, capacity, tableBits,
                          width);
}

// The roots every table of the symbol loop has, so that it indexes them with constant masks: 11
// bits of literal/length code and 8 of distance code, most codes resolving in one lookup.
inline constexpr unsigned LiteralRootBits = 11;
inline constexpr unsigned DistanceRootBits = 8;
inline constexpr uint32_t LiteralRootMask = (1u << LiteralRootBits) - 1;
inline constexpr uint32_t DistanceRootMask = (1u << DistanceRootBits) - 1;

// The fixed codes' tables, made when the program is compiled, read-only data afterwards, at the
// same root widths (wider than any fixed code, so every fixed symbol takes one lookup); the
// distance code (30 of 32 patterns) is the one incomplete code accepted.
struct FixedDecodeTables {
  uint32_t literal[1u << LiteralRootBits];
  uint32_t distance[1u << DistanceRootBits];
  unsigned literalBits;
  unsigned distanceBits;
  bool built;
};

constexpr FixedDecodeTables BuildFixedDecodeTables() {
  FixedDecodeTables tables{};
  uint8_t lengths[288] = {};
  for (unsigned symbol = 0; symbol < 288; ++symbol)
    lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
  const bool literal =
      BuildDecodeTable(lengths, 288, Alphabet::LiteralLength, LiteralRootBits, false,
                       tables.literal, 1u << LiteralRootBits, &tables.literalBits, RootWidth::Full);
  for (unsigned symbol = 0; symbol < 30; ++symbol)
    lengths[symbol] = 5;
  const bool distance =
      BuildDecodeTable(lengths, 30, Alphabet::Distance, DistanceRootBits, true, tables.distance,
                       1u << DistanceRootBits, &tables.distanceBits, RootWidth::Full);
  tables.built = literal && distance;
  return tables;
}

// Defined (constexpr) in decode_table.cpp, so that it is evaluated once.
extern const FixedDecodeTables fixedDecodeTables;

}  // namespace quillo
