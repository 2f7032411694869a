// A small deflate bit writer for hand-made MSZIP blocks: raw bits, canonical codes from code
// lengths, lengths and distances with their extra bits, and dynamic block headers.
#pragma once

#include <cstdint>
#include <vector>

#include "mszip/deflate_constants.h"

namespace quillo::testing {

// The canonical codes of a list of code lengths, each stored bit-reversed (first bit in bit 0).
struct PrefixCode {
  std::vector<uint8_t> lengths;
  std::vector<uint32_t> codes;

  explicit PrefixCode(std::vector<uint8_t> codeLengths) : lengths(std::move(codeLengths)) {
    unsigned count[17] = {};
    for (uint8_t length : lengths)
      ++count[length];
    count[0] = 0;
    uint32_t next[17] = {};
    uint32_t code = 0;
    for (unsigned bits = 1; bits <= 16; ++bits) {
      code = (code + count[bits - 1]) << 1;
      next[bits] = code;
    }
    codes.resize(lengths.size());
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      const unsigned length = lengths[symbol];
      if (length == 0) continue;
      uint32_t value = next[length]++;
      uint32_t reversed = 0;
      for (unsigned i = 0; i < length; ++i)
        reversed |= ((value >> i) & 1) << (length - 1 - i);
      codes[symbol] = reversed;
    }
  }
};

// Code lengths of counts[1..15] codes per length given to symbols 0, 1, 2, ... in order, padded
// with zeros to symbolCount.
inline std::vector<uint8_t> LengthsFromCounts(const unsigned* counts, size_t symbolCount) {
  std::vector<uint8_t> lengths;
  for (uint8_t length = 1; length <= 15; ++length)
    lengths.insert(lengths.end(), counts[length], length);
  lengths.resize(symbolCount, 0);
  return lengths;
}

class DeflateWriter {
 public:
  // Starts with "CK" unless told otherwise.
  explicit DeflateWriter(bool signature = true) {
    if (signature) bytes_ = {'C', 'K'};
  }

  void Bits(uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      if (bitCount_ == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1) << bitCount_);
      bitCount_ = (bitCount_ + 1) & 7;
    }
  }
  void Symbol(const PrefixCode& code, unsigned symbol) {
    Bits(code.codes[symbol], code.lengths[symbol]);
  }
  void AlignToByte() { bitCount_ = 0; }
  void Bytes(const std::vector<uint8_t>& data) {
    AlignToByte();
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }

  // A deflate block header: the final bit and the 2-bit type.
  void Header(bool final, unsigned type) {
    Bits(final ? 1 : 0, 1);
    Bits(type, 2);
  }
  void StoredBlock(bool final, const std::vector<uint8_t>& data) {
    Header(final, 0);
    AlignToByte();
    const uint32_t length = static_cast<uint32_t>(data.size());
    Bits(length, 16);
    Bits(length ^ 0xffff, 16);
    Bytes(data);
  }

  void Length(const PrefixCode& literals, unsigned length) {
    unsigned index = 28;
    while (LengthBase[index] > length)
      --index;
    Symbol(literals, 257 + index);
    Bits(length - LengthBase[index], LengthExtraBits[index]);
  }
  void Distance(const PrefixCode& distances, unsigned distance) {
    unsigned index = 29;
    while (DistanceBase[index] > distance)
      --index;
    Symbol(distances, index);
    Bits(distance - DistanceBase[index], DistanceExtraBits[index]);
  }
  void Match(const PrefixCode& literals, const PrefixCode& distances, unsigned length,
             unsigned distance) {
    Length(literals, length);
    Distance(distances, distance);
  }

  // The counts and the code-length code lengths of a dynamic block header; the code lengths
  // themselves follow, written with Symbol and Bits by the caller.
  void DynamicCounts(unsigned literalCount, unsigned distanceCount,
                     const std::vector<uint8_t>& codeLengthLengths) {
    Bits(literalCount - 257, 5);
    Bits(distanceCount - 1, 5);
    unsigned listed = 19;
    while (listed > 4 && codeLengthLengths[CodeLengthOrder[listed - 1]] == 0)
      --listed;
    Bits(listed - 4, 4);
    for (unsigned i = 0; i < listed; ++i)
      Bits(codeLengthLengths[CodeLengthOrder[i]], 3);
  }

  // A whole dynamic block header for these codes, every length written as itself with a
  // code-length code of 4 bits for each of 0..15.
  void DynamicHeader(bool final, const PrefixCode& literals, const PrefixCode& distances) {
    Header(final, 2);
    std::vector<uint8_t> codeLengthLengths(19, 4);
    codeLengthLengths[16] = codeLengthLengths[17] = codeLengthLengths[18] = 0;
    DynamicCounts(static_cast<unsigned>(literals.lengths.size()),
                  static_cast<unsigned>(distances.lengths.size()), codeLengthLengths);
    const PrefixCode codeLengthCode(codeLengthLengths);
    for (uint8_t length : literals.lengths)
      Symbol(codeLengthCode, length);
    for (uint8_t length : distances.lengths)
      Symbol(codeLengthCode, length);
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  unsigned bitCount_ = 0;  // bits used in the last byte, 0 when it is full or there is none
};

}  // namespace quillo::testing
