// Hand-made MSZIP blocks for the decoder tests: the fixed codes, dynamic blocks from given code
// lengths, and a decoder instance on its own 32768-byte buffer.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "mszip/mszip.h"
#include "tests/mszip/deflate_writer.h"
#include "tests/support/guarded_bytes.h"

namespace quillo::testing {

inline const PrefixCode& FixedLiterals() {
  static const PrefixCode code([] {
    std::vector<uint8_t> lengths(288, 8);
    for (unsigned symbol = 144; symbol < 256; ++symbol)
      lengths[symbol] = 9;
    for (unsigned symbol = 256; symbol < 280; ++symbol)
      lengths[symbol] = 7;
    return lengths;
  }());
  return code;
}

inline const PrefixCode& FixedDistances() {
  static const PrefixCode code(std::vector<uint8_t>(32, 5));
  return code;
}

using BlockBody = std::function<void(DeflateWriter&, const PrefixCode&, const PrefixCode&)>;

// "CK" and one fixed deflate block whose symbols the body writes (end of block included).
inline std::vector<uint8_t> FixedBlock(bool final, const BlockBody& body) {
  DeflateWriter writer;
  writer.Header(final, 1);
  body(writer, FixedLiterals(), FixedDistances());
  return writer.bytes();
}

// "CK" and one dynamic deflate block with these code lengths.
inline std::vector<uint8_t> DynamicBlock(bool final, const std::vector<uint8_t>& literalLengths,
                                         const std::vector<uint8_t>& distanceLengths,
                                         const BlockBody& body) {
  DeflateWriter writer;
  const PrefixCode literals(literalLengths);
  const PrefixCode distances(distanceLengths);
  writer.DynamicHeader(final, literals, distances);
  body(writer, literals, distances);
  return writer.bytes();
}

// One item of code-length data: a code-length symbol and the value of its extra bits.
struct CodeLengthItem {
  unsigned symbol;
  unsigned extra = 0;
};

// "CK" and a final dynamic block header written item by item with the given code-length code.
inline DeflateWriter DynamicHeaderOf(unsigned literalCount, unsigned distanceCount,
                                     const std::vector<uint8_t>& codeLengthLengths,
                                     const std::vector<CodeLengthItem>& items) {
  DeflateWriter writer;
  writer.Header(true, 2);
  writer.DynamicCounts(literalCount, distanceCount, codeLengthLengths);
  const PrefixCode code(codeLengthLengths);
  for (const CodeLengthItem& item : items) {
    writer.Symbol(code, item.symbol);
    if (item.symbol == 16) writer.Bits(item.extra, 2);
    if (item.symbol == 17) writer.Bits(item.extra, 3);
    if (item.symbol == 18) writer.Bits(item.extra, 7);
  }
  return writer;
}

// "CK" + raw deflate of `data` with `history` as preset dictionary; with `mixed`, the middle
// third is written at level 0 after a sync flush, so stored blocks follow bit-packed ones.
inline std::vector<uint8_t> MszipBlock(const std::vector<uint8_t>& data,
                                       const std::vector<uint8_t>& history, bool mixed) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  EXPECT_EQ(deflateSetDictionary(&stream, history.data(), static_cast<uInt>(history.size())), Z_OK);
  std::vector<uint8_t> out(2 * data.size() + 1024);
  out[0] = 'C';
  out[1] = 'K';
  stream.next_out = out.data() + 2;
  stream.avail_out = static_cast<uInt>(out.size() - 2);
  const size_t third = data.size() / 3;
  auto feed = [&](size_t from, size_t to, int flush) {
    stream.next_in = const_cast<uint8_t*>(data.data() + from);
    stream.avail_in = static_cast<uInt>(to - from);
    EXPECT_NE(deflate(&stream, flush), Z_STREAM_ERROR);
  };
  if (mixed) {
    feed(0, third, Z_SYNC_FLUSH);
    EXPECT_EQ(deflateParams(&stream, 0, Z_DEFAULT_STRATEGY), Z_OK);
    feed(third, 2 * third, Z_SYNC_FLUSH);
    EXPECT_EQ(deflateParams(&stream, 9, Z_DEFAULT_STRATEGY), Z_OK);
    feed(2 * third, data.size(), Z_FINISH);
  } else {
    feed(0, data.size(), Z_FINISH);
  }
  out.resize(2 + stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline void* TestAlloc(uint32_t size) {
  return std::malloc(size);
}
inline void TestFree(void* block) {
  std::free(block);
}

// A live decoder with its own output buffer, filled with a known pattern.
class DecoderOnBuffer {
 public:
  explicit DecoderOnBuffer(uint32_t maxOutput = MszipWindowSize)
      : buffer_(MszipWindowSize), maxOutput_(maxOutput) {
    uint32_t inputSize = 0;
    MszipCreate(&maxOutput_, TestAlloc, TestFree, &inputSize, &decoder_);
    Fill([](uint32_t i) { return static_cast<uint8_t>(i * 7 + 3); });
  }
  ~DecoderOnBuffer() {
    if (decoder_ != nullptr) MszipDestroy(decoder_);
  }
  DecoderOnBuffer(const DecoderOnBuffer&) = delete;
  DecoderOnBuffer& operator=(const DecoderOnBuffer&) = delete;

  void Fill(const std::function<uint8_t(uint32_t)>& byteAt) {
    for (uint32_t i = 0; i < MszipWindowSize; ++i)
      buffer_[i] = byteAt(i);
  }
  // Decodes from a copy of `block` that ends where readable memory ends, so that a read past
  // the block faults in every build.
  MszipResult Decode(const std::vector<uint8_t>& block, uint32_t* count) {
    const test::GuardedBytes guarded(block);
    if (guarded.data() == nullptr) return MszipNoMemory;
    return MszipDecompress(decoder_, guarded.data(), static_cast<uint32_t>(guarded.size()),
                           buffer_.data(), count);
  }
  MszipDecoder* decoder() { return decoder_; }
  std::vector<uint8_t>& buffer() { return buffer_; }

 private:
  std::vector<uint8_t> buffer_;
  uint32_t maxOutput_;
  MszipDecoder* decoder_ = nullptr;
};

}  // namespace quillo::testing
