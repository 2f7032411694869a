// Canonical Huffman decoding tables for deflate data, built from code lengths alone, and the
// constant tables of the deflate format.
//
// A table is a run of 2^width entries taken from caller-given storage; the root table is the
// first run, starting at storage[0]. The entry at index x answers for every input whose next
// `width` bits (first bit in bit 0) equal x, so a code shorter than the width fills every entry
// whose low bits match it. Codes longer than the root width continue in subtables: every level
// of subtables starts `lookupBits` bits further into the code than the one above it.
#pragma once

#include <cstdint>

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

inline constexpr unsigned MaxCodeLength = 16;
inline constexpr unsigned MaxSymbolCount = 288;

// The length, distance and code-length-order tables are those of RFC 1951, sections 3.2.5 and
// 3.2.7. Length symbols 286 and 287 get the extra-bit count 99, which makes them OpInvalid.
inline constexpr uint16_t LengthBase[31] = {3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                            17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                            99, 115, 131, 163, 195, 227, 258, 0,  0};
inline constexpr uint16_t LengthExtraBits[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                                 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
inline constexpr uint16_t DistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint16_t DistanceExtraBits[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                   4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                   9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline constexpr uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};
inline constexpr uint16_t LowBitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000f, 0x001f,
                                            0x003f, 0x007f, 0x00ff, 0x01ff, 0x03ff, 0x07ff,
                                            0x0fff, 0x1fff, 0x3fff, 0x7fff, 0xffff};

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
HuffmanResult BuildHuffmanTable(const uint8_t* codeLengths, unsigned symbolCount,
                                unsigned simpleCount, const uint16_t* baseTable,
                                const uint16_t* extraTable, HuffmanEntry* storage,
                                unsigned storageCapacity, unsigned* lookupBits);

// The tables of the fixed deflate codes, process-wide, built once by BuildFixedTables and
// read-only afterwards. The decoder sets fixedTablesBuilt once BuildFixedTables answers 0.
inline constexpr unsigned FixedLiteralTableSize = 520;
inline constexpr unsigned FixedDistanceTableSize = 32;
extern HuffmanEntry fixedLiteralTable[FixedLiteralTableSize];
extern unsigned fixedLiteralBits;  // 7 wanted, and 7 it stays
extern HuffmanEntry fixedDistanceTable[FixedDistanceTableSize];
extern unsigned fixedDistanceBits;  // 5
extern bool fixedTablesBuilt;

// Builds both fixed tables. Answers 0 (TableComplete), or the first result not accepted: the
// literal/length code must be complete, the distance code (30 of 32 patterns) may be incomplete.
HuffmanResult BuildFixedTables();

}  // namespace quillo
