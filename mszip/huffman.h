// Canonical Huffman decoding tables for deflate data in multi-level form, built from code
// lengths alone; the decoder reads a dynamic block's code-length code with one. (The symbol
// loop's own tables are those of decode_table.h.)
//
// A table is a run of 2^width entries taken from caller-given storage; the root table is the
// first run, starting at storage[0]. The entry at index x answers for every input whose next
// `width` bits (first bit in bit 0) equal x, so a code shorter than the width fills every entry
// whose low bits match it. Codes longer than the root width continue in subtables: every level
// of subtables starts `lookupBits` bits further into the code than the one above it.
#pragma once

#include <cstdint>

#include "mszip/deflate_constants.h"

namespace quillo {

// What an entry is. 0..13: a length or distance symbol whose extra-bit count is the operation.
inline constexpr uint8_t OpEndOfBlock = 15;
inline constexpr uint8_t OpLiteral = 16;  // also every symbol below simpleCount and below 256
// Above OpLiteral and not OpInvalid: a link to a subtable indexed with (operation - 16) bits.
inline constexpr uint8_t OpInvalid = 99;  // no symbol has this code

struct HuffmanEntry {
  uint8_t operation;
  // For a code: its bits beyond those consumed by the tables above. For a link: the root
  // width, the bits to drop before indexing the subtable.
  uint8_t bitCount;
  // For a literal, end of block or code-length symbol: the symbol. For a length or distance
  // symbol: its base. For a link: the index in the storage of the subtable's first entry.
  uint16_t value;
};

enum HuffmanResult : int32_t {
  TableComplete = 0,        // the code fills its space; or no symbol has a code (lookupBits 0);
                            // or the code is incomplete but its longest code is 1 bit
  TableIncomplete = 1,      // spare patterns remain (all OpInvalid); the table is fully built
  TableOversubscribed = 2,  // more codes than the code space holds; nothing is written
  TableOutOfStorage = 3,    // a table would end past storageCapacity; tables made before stay
};

// Builds the decoding table of the code given by codeLengths[0..symbolCount) (each 0..16, 0 for
// no code; symbolCount 1..288) into storage[0..storageCapacity), root first; storageCapacity is
// at most 65536, since a link holds a subtable's index in 16 bits.
// Symbols below simpleCount become OpLiteral (below 256) or OpEndOfBlock entries holding the
// symbol; symbol s from simpleCount on takes its value from baseTable[s - simpleCount] and its
// operation from the low 8 bits of extraTable[s - simpleCount] (both may be null when every
// symbol is simple). On entry *lookupBits is the wanted root width; it is raised to the shortest
// and lowered to the longest code length and written back: the root must be indexed with it.
// The root may be allotted one bit wider than *lookupBits; only its first 2^*lookupBits
// entries are meant to be read. A subtable is read with every bit it was allotted (operation -
// 16), so each of its entries is written, even where it is wider than its level needs. Nothing is
// allocated; the storage a code needs depends only on how many codes each length has and on the
// root width.
namespace huffman_detail {

// Levels of tables one code can pass through: the root width is at least 1 and codes are at
// most 16 bits long.
constexpr unsigned MaxTableLevels = MaxCodeLength + 1;

// The width of a new table at `consumed` bits for the code of length k, the first of its
// subtable: as narrow as the codes that will fill it allow, but never narrower than k, and
// grown bit by bit only while below `limit`. The first growth happens before the comparison, so
// a table can end up one bit wider than limit.
constexpr unsigned SubtableWidth(const unsigned* count, unsigned k, unsigned remaining,
                                 unsigned consumed, unsigned limit) {
  unsigned width = k - consumed;
  uint32_t patterns = uint32_t{1} << width;
  if (patterns <= remaining) return width;
  patterns -= remaining;
  ++width;
  for (unsigned m = k + 1; width < limit; ++m) {
    patterns *= 2;
    if (patterns <= count[m]) break;
    patterns -= count[m];
    ++width;
  }
  return width;
}

constexpr HuffmanEntry EntryForSymbol(unsigned symbol, unsigned simpleCount,
                                      const uint16_t* baseTable, const uint16_t* extraTable) {
  if (symbol < simpleCount) {
    return {symbol < 256 ? OpLiteral : OpEndOfBlock, 0, static_cast<uint16_t>(symbol)};
  }
  return {static_cast<uint8_t>(extraTable[symbol - simpleCount] & 0xff), 0,
          baseTable[symbol - simpleCount]};
}

// The patterns of the longest length that the code leaves unused, or -1 when the lengths ask
// for more codes than the code space holds.
constexpr int32_t SpareCodeSpace(const unsigned* count, unsigned shortest, unsigned longest) {
  int32_t spare = int32_t{1} << shortest;
  for (unsigned m = shortest; m < longest; ++m) {
    spare -= static_cast<int32_t>(count[m]);
    if (spare < 0) return -1;
    spare *= 2;
  }
  spare -= static_cast<int32_t>(count[longest]);
  return spare < 0 ? -1 : spare;
}

// Lists the symbols with a code by increasing length, by symbol number within a length.
constexpr void SortSymbols(const uint8_t* codeLengths, unsigned symbolCount, const unsigned* count,
                           uint16_t* sorted) {
  unsigned offset[MaxCodeLength + 2] = {};
  for (unsigned m = 1; m <= MaxCodeLength; ++m)
    offset[m + 1] = offset[m] + count[m];
  for (unsigned symbol = 0; symbol < symbolCount; ++symbol) {
    if (codeLengths[symbol] != 0)
      sorted[offset[codeLengths[symbol]]++] = static_cast<uint16_t>(symbol);
  }
}

// Writes the link to a new subtable into the table above it. The first code of a subtable has
// no bits set past the subtable's prefix, so the link index is below 2^rootBits. The root is
// read with rootBits bits, but a subtable with all the bits it was allotted, which can be more
// than rootBits; there the link is repeated every 2^rootBits entries, as a short code is, so
// that the bits read beyond this level's own do not matter.
constexpr void LinkSubtable(HuffmanEntry* parent, unsigned parentSize, bool parentIsRoot,
                            unsigned linkIndex, unsigned rootBits, HuffmanEntry link) {
  const unsigned stride = parentIsRoot ? parentSize : 1u << rootBits;
  for (unsigned index = linkIndex; index < parentSize; index += stride)
    parent[index] = link;
}

// Steps a bit-reversed code of `length` bits (first code bit in bit 0) to the next code.
constexpr uint32_t NextReversedCode(uint32_t code, unsigned length) {
  uint32_t bit = uint32_t{1} << (length - 1);
  while ((code & bit) != 0) {
    code ^= bit;
    bit >>= 1;
  }
  return code ^ bit;
}

}  // namespace huffman_detail

constexpr HuffmanResult BuildHuffmanTable(const uint8_t* codeLengths, unsigned symbolCount,
                                          unsigned simpleCount, const uint16_t* baseTable,
                                          const uint16_t* extraTable, HuffmanEntry* storage,
                                          unsigned storageCapacity, unsigned* lookupBits) {
  using namespace huffman_detail;
  // Four sets of counters, so that a run of equal lengths does not wait on its own increments.
  unsigned partCounts[4][MaxCodeLength + 1] = {};
  for (unsigned symbol = 0; symbol < symbolCount; ++symbol)
    ++partCounts[symbol & 3][codeLengths[symbol]];
  unsigned count[MaxCodeLength + 1];
  for (unsigned length = 0; length <= MaxCodeLength; ++length)
    count[length] = partCounts[0][length] + partCounts[1][length] + partCounts[2][length] +
                    partCounts[3][length];
  if (count[0] == symbolCount) {
    *lookupBits = 0;
    return TableComplete;
  }

  unsigned shortest = 1;
  while (count[shortest] == 0)
    ++shortest;
  unsigned longest = MaxCodeLength;
  while (count[longest] == 0)
    --longest;
  unsigned rootBits = *lookupBits;
  if (rootBits < shortest) rootBits = shortest;
  if (rootBits > longest) rootBits = longest;
  *lookupBits = rootBits;

  const int32_t spare = SpareCodeSpace(count, shortest, longest);
  if (spare < 0) return TableOversubscribed;

  uint16_t sorted[MaxSymbolCount];
  SortSymbols(codeLengths, symbolCount, count, sorted);
  const unsigned sortedCount = symbolCount - count[0];
  // The spare patterns are placed as further codes of the longest length, all OpInvalid.
  count[longest] += static_cast<unsigned>(spare);

  const int rootWidth = static_cast<int>(rootBits);
  int level = -1;
  int consumed = -rootWidth;  // code bits decoded by the tables above the current one
  // Each level's entries are set when its table is made, before they are read.
  uint32_t prefix[MaxTableLevels];
  prefix[0] = 0;
  unsigned tableStart[MaxTableLevels];
  unsigned tableSize[MaxTableLevels];
  unsigned used = 0;
  unsigned next = 0;
  uint32_t code = 0;
  for (unsigned k = shortest; k <= longest; ++k) {
    for (unsigned remaining = count[k]; remaining > 0; --remaining) {
      while (static_cast<int>(k) > consumed + rootWidth) {
        ++level;
        consumed += rootWidth;
        const unsigned depth = static_cast<unsigned>(consumed);
        const unsigned limit = longest - depth < rootBits ? longest - depth : rootBits;
        const unsigned width = SubtableWidth(count, k, remaining, depth, limit);
        const unsigned size = 1u << width;
        if (used + size > storageCapacity) return TableOutOfStorage;
        tableStart[level] = used;
        tableSize[level] = size;
        used += size;
        if (level > 0) {
          prefix[level] = code;
          LinkSubtable(storage + tableStart[level - 1], tableSize[level - 1], level == 1,
                       code >> (depth - rootBits), rootBits,
                       {static_cast<uint8_t>(OpLiteral + width), static_cast<uint8_t>(rootBits),
                        static_cast<uint16_t>(tableStart[level])});
        }
      }

      const unsigned depth = static_cast<unsigned>(consumed);
      HuffmanEntry entry = {OpInvalid, 0, 0};
      if (next < sortedCount)
        entry = EntryForSymbol(sorted[next++], simpleCount, baseTable, extraTable);
      entry.bitCount = static_cast<uint8_t>(k - depth);
      HuffmanEntry* table = storage + tableStart[level];
      for (unsigned index = code >> depth; index < tableSize[level]; index += 1u << (k - depth)) {
        table[index] = entry;
      }

      code = NextReversedCode(code, k);
      while ((code & ((uint32_t{1} << consumed) - 1)) != prefix[level]) {
        --level;
        consumed -= rootWidth;
      }
    }
  }
  return spare != 0 && longest != 1 ? TableIncomplete : TableComplete;
}

}  // namespace quillo
