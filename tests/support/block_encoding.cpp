// Byte helpers, MS-DOS dates, the block checksum and MSZIP block data for the cabinet builder.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "tests/support/cabinet_builder.h"

namespace quillo::test {

Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::string ToText(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

namespace {

// xorshift32: fixed sequences without depending on the standard library's engines.
uint32_t NextRandom(uint32_t& state) {
  // A zero state would map to zero forever, so callers must never start from zero; each of these
  // steps turns any other state into another nonzero one.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

}  // namespace

Bytes RandomBytes(size_t size, uint32_t seed) {
  // Zero is the one seed the generator cannot leave, so it is swapped for a fixed constant instead
  // of yielding all-zero bytes.
  uint32_t state = seed == 0 ? 0x9E3779B9u : seed;
  Bytes bytes(size);
  for (uint8_t& byte : bytes)
    byte = static_cast<uint8_t>(NextRandom(state) >> 24);
  return bytes;
}

Bytes TextBytes(size_t size, uint32_t seed) {
  static const char* const words[] = {"cabinet", "folder", "block", "quill", "archive", "data",
                                      "the",     "of",     "and",   "file",  "set",     "next"};
  uint32_t state = seed == 0 ? 0x9E3779B9u : seed;
  Bytes bytes;
  // The longest word plus its separator is 8 bytes, so the loop overshoots by at most 7 and the 16
  // spare bytes prevent a reallocation.
  bytes.reserve(size + 16);
  while (bytes.size() < size) {
    const char* word = words[NextRandom(state) % (sizeof(words) / sizeof(words[0]))];
    bytes.insert(bytes.end(), word, word + std::char_traits<char>::length(word));
    bytes.push_back(NextRandom(state) % 9 == 0 ? '\n' : ' ');
  }
  // Cuts the last word or separator to land exactly on the requested size.
  bytes.resize(size);
  return bytes;
}

// Packs years since 1980 from bit 9, the month from bit 5 and the day below: 2024-01-01 gives 44
// << 9 | 1 << 5 | 1 = 0x5821. Nothing is range-checked.
uint16_t DosDate(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// Seconds are kept in units of two, so an odd second rounds down; 12:00:00 gives 0x6000.
uint16_t DosTime(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

uint32_t ChecksumBytes(const uint8_t* bytes, size_t length, uint32_t seed) {
  uint32_t value = seed;
  size_t groups = length / 4;
  for (size_t i = 0; i < groups; ++i) {
    const uint8_t* group = bytes + 4 * i;
    value ^= static_cast<uint32_t>(group[0]) | (static_cast<uint32_t>(group[1]) << 8) |
             (static_cast<uint32_t>(group[2]) << 16) | (static_cast<uint32_t>(group[3]) << 24);
  }
  // The tail is combined with its first byte as the most significant one.
  uint32_t tail = 0;
  // Leftover bytes 1, 2, 3 give 0x010203, whereas a full group is read little-endian.
  for (size_t i = groups * 4; i < length; ++i)
    tail = (tail << 8) | bytes[i];
  return value ^ tail;
}

// The data's checksum seeds the header's. Two calls are needed because grouping restarts at the
// header: joining the buffers would shift the groups whenever the data's length is not a multiple
// of four.
uint32_t BlockChecksum(uint16_t compressedSize, uint16_t uncompressedSize, const Bytes& reserve,
                       const Bytes& data) {
  Bytes header = {static_cast<uint8_t>(compressedSize), static_cast<uint8_t>(compressedSize >> 8),
                  static_cast<uint8_t>(uncompressedSize),
                  static_cast<uint8_t>(uncompressedSize >> 8)};
  header.insert(header.end(), reserve.begin(), reserve.end());
  uint32_t value = ChecksumBytes(data.data(), data.size(), 0);
  return ChecksumBytes(header.data(), header.size(), value);
}

Bytes Deflate(const Bytes& data, const Bytes& dictionary, int level, int strategy) {
  z_stream stream{};
  // Negative window bits select raw deflate, with no zlib header or trailer.
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) std::abort();
  size_t dictionaryUsed = std::min<size_t>(dictionary.size(), MaxBlockSize);
  if (dictionaryUsed > 0 &&
      deflateSetDictionary(&stream, dictionary.data() + dictionary.size() - dictionaryUsed,
                           static_cast<uInt>(dictionaryUsed)) != Z_OK) {
    std::abort();
  }
  // The bound leaves room for the whole output, so the single Z_FINISH call below must reach the
  // stream's end.
  Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&stream, Z_FINISH);
  if (status != Z_STREAM_END) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

Bytes MszipBlockData(const Bytes& data, const Bytes& dictionary, int level, int strategy) {
  Bytes block = {'C', 'K'};
  Bytes deflated = Deflate(data, dictionary, level, strategy);
  // Incompressible data can outgrow the block limit, the two signature bytes included; level 0
  // then re-encodes it as stored blocks.
  if (deflated.size() + 2 > MaxMszipBlockData) deflated = Deflate(data, dictionary, 0, 0);
  block.insert(block.end(), deflated.begin(), deflated.end());
  return block;
}

namespace {

// Deflate's bit order: fields from the least significant bit of each byte on.
class BitWriter {
 public:
  // Bits go after `head`, from a fresh byte.
  explicit BitWriter(Bytes head) : bytes_(std::move(head)) {}
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
      Bit((value >> i) & 1);
  }
  // A Huffman code, most significant bit first.
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i)
      Bit((code >> i) & 1);
  }
  Bytes Take() { return std::move(bytes_); }

 private:
  void Bit(uint32_t bit) {
    // A byte is opened only when a bit needs it, so the head's bytes are never altered and no
    // empty byte trails.
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | (bit << used_));
    used_ = (used_ + 1) % 8;
  }
  Bytes bytes_;
  int used_ = 0;
};

}  // namespace

// Fills the block with empty deflate blocks before a single literal, so much input decodes to one
// byte. `size` must be at least 5 and is an upper limit: 10 gives 64 bits, (64 - 19) / 10 = 4
// empty blocks and exactly 10 bytes, while 13 gives 12.
Bytes SlowMszipBlockData(size_t size, uint8_t literal) {
  constexpr size_t EmptyBlockBits = 3 + 7;     // header, end-of-block code
  constexpr size_t LastBlockBits = 3 + 9 + 7;  // header, the longest literal code, end of block
  const size_t bits = (size - 2) * 8;
  const size_t emptyBlocks = bits < LastBlockBits ? 0 : (bits - LastBlockBits) / EmptyBlockBits;
  BitWriter writer({'C', 'K'});
  for (size_t i = 0; i < emptyBlocks; ++i) {
    writer.Bits(0, 1);  // not the last block
    writer.Bits(1, 2);  // fixed codes
    writer.Code(0, 7);  // end of block
  }
  writer.Bits(1, 1);
  writer.Bits(1, 2);
  // Fixed Huffman codes take 8 bits for literals below 144 and 9 from there on: 65 becomes 0x71,
  // 200 becomes 0x1C8.
  if (literal < 144) {
    writer.Code(0x30u + literal, 8);
  } else {
    writer.Code(0x190u + (literal - 144u), 9);
  }
  writer.Code(0, 7);
  return writer.Take();
}

}  // namespace quillo::test
