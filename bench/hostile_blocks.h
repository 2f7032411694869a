// MSZIP blocks that cost the most decoding work per input byte: a block packed with the smallest
// deflate blocks there are. The benchmarks report their speed in MB/s of input, the figure that
// bounds how long any cabinet of that size can take.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/mszip/deflate_writer.h"

namespace quillo::bench {

enum class HostileKind {
  EmptyFixed,      // empty fixed-code blocks, 10 bits each
  MinimalDynamic,  // dynamic blocks with a one-code literal/length and distance code, ~11 bytes
  WideDynamic,     // dynamic blocks whose literal/length code fills a whole 11-bit root, ~20 bytes
};

inline const char* HostileName(HostileKind kind) {
  switch (kind) {
    case HostileKind::EmptyFixed:
      return "empty-fixed";
    case HostileKind::MinimalDynamic:
      return "minimal-dynamic";
    case HostileKind::WideDynamic:
      return "wide-dynamic";
  }
  return "?";
}

// One dynamic block holding only its end-of-block code. The literal/length code gives symbol
// 256 the first code of `literalLengths` (lengths of symbols 0..`literalLengths.size()` - 1 and
// of 256 last; the rest are 0); the distance code has one 1-bit code.
inline void EmptyDynamicBlock(testing::DeflateWriter& writer, bool final,
                              const std::vector<uint8_t>& literalLengths, uint8_t endLength) {
  std::vector<uint8_t> lengths(257, 0);
  for (size_t i = 0; i < literalLengths.size(); ++i)
    lengths[i] = literalLengths[i];
  lengths[256] = endLength;
  lengths.push_back(1);  // the one distance length
  // The code-length code: the zero run (18) and every length used, as short as can be.
  std::vector<uint8_t> used(19, 0);
  used[18] = 1;
  for (uint8_t length : lengths)
    if (length != 0) used[length] = 1;
  unsigned distinct = 0;
  for (uint8_t u : used)
    distinct += u;
  // A complete code over the `distinct` symbols, as flat as can be: with 2^b the first power
  // of two not below it, 2^b - distinct codes of b - 1 bits and the rest of b bits.
  unsigned b = 1;
  while ((1u << b) < distinct)
    ++b;
  unsigned shorter = (1u << b) - distinct;
  std::vector<uint8_t> codeLengthLengths(19, 0);
  for (unsigned symbol = 0; symbol < 19; ++symbol) {
    if (!used[symbol]) continue;
    codeLengthLengths[symbol] = static_cast<uint8_t>(shorter > 0 ? b - 1 : b);
    if (shorter > 0) --shorter;
  }
  const testing::PrefixCode codeLengthCode(codeLengthLengths);
  writer.Header(final, 2);
  writer.DynamicCounts(257, 1, codeLengthLengths);
  for (size_t i = 0; i < lengths.size();) {
    size_t run = 0;
    while (i + run < lengths.size() && lengths[i + run] == 0 && run < 138)
      ++run;
    if (run >= 11) {
      writer.Symbol(codeLengthCode, 18);
      writer.Bits(static_cast<uint32_t>(run - 11), 7);
      i += run;
      continue;
    }
    writer.Symbol(codeLengthCode, lengths[i]);
    ++i;
  }
  std::vector<uint8_t> literal(lengths.begin(), lengths.begin() + 257);
  const testing::PrefixCode literals(literal);
  writer.Symbol(literals, 256);
}

// An MSZIP block of at most `maxBytes` bytes packed with deflate blocks of one kind, the last
// one final.
inline std::vector<uint8_t> HostileBlock(HostileKind kind, size_t maxBytes) {
  testing::DeflateWriter writer;
  // Each deflate block is at most this many bytes, so stopping this far before the end leaves
  // room for the final one.
  constexpr size_t Reserve = 32;
  while (writer.bytes().size() + Reserve < maxBytes) {
    switch (kind) {
      case HostileKind::EmptyFixed:
        writer.Header(false, 1);
        writer.Bits(0, 7);  // end of block
        break;
      case HostileKind::MinimalDynamic:
        EmptyDynamicBlock(writer, false, {}, 1);
        break;
      case HostileKind::WideDynamic:
        EmptyDynamicBlock(writer, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 11);
        break;
    }
  }
  writer.Header(true, 1);
  writer.Bits(0, 7);
  return writer.bytes();
}

}  // namespace quillo::bench
