// Looking symbols up in tables built by the multi-level builder, for the builder tests.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mszip/decoder_state.h"
#include "mszip/huffman.h"

namespace quillo::testing {

// An entry no build writes (no symbol has 14 extra bits), to tell untouched storage from written
// entries; a lookup that meets it ends there.
inline constexpr HuffmanEntry Untouched = {14, 0, 0xEEEE};

inline bool IsUntouched(const HuffmanEntry& entry) {
  return entry.operation == Untouched.operation && entry.bitCount == Untouched.bitCount &&
         entry.value == Untouched.value;
}
inline bool SameEntry(const HuffmanEntry& a, const HuffmanEntry& b) {
  return a.operation == b.operation && a.bitCount == b.bitCount && a.value == b.value;
}

struct Lookup {
  HuffmanEntry entry;
  unsigned bitsUsed;
};

// The walk of a multi-level table: the root entry, then a link's subtable for each further
// level; false for a table of width 0 or a pattern without a symbol.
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

// Looks up the symbol whose input starts with `bits` (first bit in bit 0); nothing when the
// lookup fails. The input runs on with zero bits.
inline std::optional<Lookup> LookUp(const HuffmanEntry* table, unsigned rootBits, uint32_t bits) {
  const uint8_t input[8] = {static_cast<uint8_t>(bits),
                            static_cast<uint8_t>(bits >> 8),
                            static_cast<uint8_t>(bits >> 16),
                            0,
                            0,
                            0,
                            0,
                            0};
  BitReader reader;
  StartBitReader(reader, input, sizeof input);
  HuffmanEntry entry;
  if (!LookUpSymbol(reader, table, rootBits, &entry)) return std::nullopt;
  return Lookup{entry, reader.inputPos * 8 - reader.bitBufferCount};
}

}  // namespace quillo::testing
