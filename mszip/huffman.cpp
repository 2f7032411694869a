#include "mszip/huffman.h"

namespace quillo {

HuffmanEntry fixedLiteralTable[FixedLiteralTableSize];
unsigned fixedLiteralBits = 7;
HuffmanEntry fixedDistanceTable[FixedDistanceTableSize];
unsigned fixedDistanceBits = 5;
bool fixedTablesBuilt = false;

namespace {

// Levels of tables one code can pass through: the root width is at least 1 and codes are at
// most 16 bits long.
constexpr unsigned MaxTableLevels = MaxCodeLength + 1;

// The width of a new table at `consumed` bits for the code of length k, the first of its
// subtable: as narrow as the codes that will fill it allow, but never narrower than k, and
// grown bit by bit only while below `limit`. The first growth happens before the comparison, so
// a table can end up one bit wider than limit.
unsigned SubtableWidth(const unsigned* count, unsigned k, unsigned remaining, unsigned consumed,
                       unsigned limit) {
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

HuffmanEntry EntryForSymbol(unsigned symbol, unsigned simpleCount, const uint16_t* baseTable,
                            const uint16_t* extraTable) {
  if (symbol < simpleCount) {
    return {symbol < 256 ? OpLiteral : OpEndOfBlock, 0, static_cast<uint16_t>(symbol)};
  }
  return {static_cast<uint8_t>(extraTable[symbol - simpleCount] & 0xff), 0,
          baseTable[symbol - simpleCount]};
}

// The patterns of the longest length that the code leaves unused, or -1 when the lengths ask
// for more codes than the code space holds.
int32_t SpareCodeSpace(const unsigned* count, unsigned shortest, unsigned longest) {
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
void SortSymbols(const uint8_t* codeLengths, unsigned symbolCount, const unsigned* count,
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
void LinkSubtable(HuffmanEntry* parent, unsigned parentSize, bool parentIsRoot, unsigned linkIndex,
                  unsigned rootBits, HuffmanEntry link) {
  const unsigned stride = parentIsRoot ? parentSize : 1u << rootBits;
  for (unsigned index = linkIndex; index < parentSize; index += stride)
    parent[index] = link;
}

// Steps a bit-reversed code of `length` bits (first code bit in bit 0) to the next code.
uint32_t NextReversedCode(uint32_t code, unsigned length) {
  uint32_t bit = uint32_t{1} << (length - 1);
  while ((code & bit) != 0) {
    code ^= bit;
    bit >>= 1;
  }
  return code ^ bit;
}

}  // namespace

HuffmanResult BuildHuffmanTable(const uint8_t* codeLengths, unsigned symbolCount,
                                unsigned simpleCount, const uint16_t* baseTable,
                                const uint16_t* extraTable, HuffmanEntry* storage,
                                unsigned storageCapacity, unsigned* lookupBits) {
  unsigned count[MaxCodeLength + 1] = {};
  for (unsigned symbol = 0; symbol < symbolCount; ++symbol)
    ++count[codeLengths[symbol]];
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
  uint32_t prefix[MaxTableLevels] = {};
  unsigned tableStart[MaxTableLevels] = {};
  unsigned tableSize[MaxTableLevels] = {};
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

HuffmanResult BuildFixedTables() {
  uint8_t lengths[MaxSymbolCount];
  for (unsigned symbol = 0; symbol < 144; ++symbol)
    lengths[symbol] = 8;
  for (unsigned symbol = 144; symbol < 256; ++symbol)
    lengths[symbol] = 9;
  for (unsigned symbol = 256; symbol < 280; ++symbol)
    lengths[symbol] = 7;
  for (unsigned symbol = 280; symbol < 288; ++symbol)
    lengths[symbol] = 8;
  HuffmanResult result =
      BuildHuffmanTable(lengths, 288, 257, LengthBase, LengthExtraBits, fixedLiteralTable,
                        FixedLiteralTableSize, &fixedLiteralBits);
  if (result != TableComplete) return result;

  for (unsigned symbol = 0; symbol < 30; ++symbol)
    lengths[symbol] = 5;
  result = BuildHuffmanTable(lengths, 30, 0, DistanceBase, DistanceExtraBits, fixedDistanceTable,
                             FixedDistanceTableSize, &fixedDistanceBits);
  return result > TableIncomplete ? result : TableComplete;
}

}  // namespace quillo
