/*
 * Parses the bytes of one cabinet into plain records and supplies the checksum and decompression
 * for verifying them. Parse reads the header and folder table in sequence, then jumps to each
 * folder's blocks and finally to the file table through the offsets it has read. It compares
 * nothing with expected values, so a wrong signature or checksum comes back as stored. A parsed
 * block can then go to ExpectedChecksum, and its data, less any "CK" prefix, to Inflate.
 */
#include "tests/support/cabinet_reader.h"

#include <zlib.h>

#include <stdexcept>

namespace quillo::test::reader {

namespace {

// Reads little-endian values and advances past them. It keeps a reference, so the bytes must
// outlive the cursor.
class Cursor {
 public:
  Cursor(const Bytes& bytes, size_t position) : bytes_(bytes), position_(position) {}
  uint8_t U8() { return bytes_.at(position_++); }
  uint16_t U16() {
    // The low byte is read in its own statement because the operands of | have no fixed evaluation
    // order; U32 does the same.
    uint16_t low = U8();
    return static_cast<uint16_t>(low | (U8() << 8));
  }
  uint32_t U32() {
    uint32_t low = U16();
    return low | (static_cast<uint32_t>(U16()) << 16);
  }
  Bytes Take(size_t count) {
    // Checked up front, since building a vector from iterators has no bounds check of its own,
    // unlike at().
    if (position_ + count > bytes_.size()) throw std::out_of_range("record past the end");
    Bytes taken(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + count));
    position_ += count;
    return taken;
  }
  std::string Text() {
    std::string text;
    for (uint8_t byte = U8(); byte != 0; byte = U8())
      text.push_back(static_cast<char>(byte));
    return text;
  }
  size_t position() const { return position_; }

 private:
  const Bytes& bytes_;
  size_t position_;
};

}  // namespace

Cabinet Parse(const Bytes& bytes) {
  Cabinet cabinet{};
  Cursor header(bytes, 0);
  cabinet.signature = header.U32();
  header.U32();
  cabinet.cabinetSize = header.U32();
  header.U32();
  cabinet.firstFileOffset = header.U32();
  header.U32();
  cabinet.versionMinor = header.U8();
  cabinet.versionMajor = header.U8();
  cabinet.folderCount = header.U16();
  cabinet.fileCount = header.U16();
  cabinet.flags = header.U16();
  cabinet.setId = header.U16();
  cabinet.cabinetIndex = header.U16();
  // The optional parts must be read in stored order: reserve, previous names, next names. Without
  // this flag the reserve sizes stay 0 and the later Take calls for reserves return nothing.
  if (cabinet.flags & 0x0004) {
    cabinet.headerReserveSize = header.U16();
    cabinet.folderReserveSize = header.U8();
    cabinet.dataReserveSize = header.U8();
    cabinet.headerReserve = header.Take(cabinet.headerReserveSize);
  }
  if (cabinet.flags & 0x0001) {
    cabinet.prevCabinet = header.Text();
    cabinet.prevDisk = header.Text();
  }
  if (cabinet.flags & 0x0002) {
    cabinet.nextCabinet = header.Text();
    cabinet.nextDisk = header.Text();
  }
  cabinet.folderTable = header.position();
  for (uint16_t i = 0; i < cabinet.folderCount; ++i) {
    FolderRecord folder{};
    folder.firstBlockOffset = header.U32();
    folder.blockCount = header.U16();
    folder.compressionType = header.U16();
    folder.reserve = header.Take(cabinet.folderReserveSize);
    Cursor blocks(bytes, folder.firstBlockOffset);
    for (uint16_t b = 0; b < folder.blockCount; ++b) {
      Block block{};
      block.offset = blocks.position();
      block.checksum = blocks.U32();
      // A second cursor copies the sizes and reserve as raw bytes while `blocks` decodes them;
      // with a 6-byte reserve, headerTail holds 10 bytes.
      Cursor tail(bytes, blocks.position());
      block.compressedSize = blocks.U16();
      block.uncompressedSize = blocks.U16();
      block.reserve = blocks.Take(cabinet.dataReserveSize);
      block.headerTail = tail.Take(4 + cabinet.dataReserveSize);
      block.data = blocks.Take(block.compressedSize);
      folder.blocks.push_back(block);
    }
    cabinet.folders.push_back(folder);
  }
  Cursor files(bytes, cabinet.firstFileOffset);
  for (uint16_t i = 0; i < cabinet.fileCount; ++i) {
    FileRecord file{};
    file.fileSize = files.U32();
    file.folderOffset = files.U32();
    file.folderIndex = files.U16();
    file.date = files.U16();
    file.time = files.U16();
    file.attributes = files.U16();
    file.name = files.Text();
    cabinet.files.push_back(file);
  }
  return cabinet;
}

namespace {

// Each byte of the complete groups goes to the lane of its position in the group; the tail
// bytes go to the lanes counted down from their own count.
uint32_t XorLanes(const Bytes& bytes, uint32_t value) {
  size_t whole = bytes.size() - bytes.size() % 4;
  for (size_t i = 0; i < whole; ++i)
    value ^= static_cast<uint32_t>(bytes[i]) << (8 * (i % 4));
  size_t tail = bytes.size() - whole;
  for (size_t j = 0; j < tail; ++j) {
    // For 7 bytes the first 4 form a group and the last 3 are shifted by 16, 8 and 0 bits.
    value ^= static_cast<uint32_t>(bytes[whole + j]) << (8 * (tail - 1 - j));
  }
  return value;
}

}  // namespace

uint32_t ExpectedChecksum(const Block& block) {
  // The two pieces are folded separately because each has its own tail rule; joining them would
  // move bytes to other lanes.
  return XorLanes(block.headerTail, XorLanes(block.data, 0));
}

Bytes Inflate(const Bytes& data, const Bytes& dictionary) {
  z_stream stream{};
  // Negative window bits select raw deflate data with no zlib header or trailer.
  if (inflateInit2(&stream, -15) != Z_OK) throw std::runtime_error("inflateInit2");
  if (!dictionary.empty() && inflateSetDictionary(&stream, dictionary.data(),
                                                  static_cast<uInt>(dictionary.size())) != Z_OK) {
    inflateEnd(&stream);
    throw std::runtime_error("inflateSetDictionary");
  }
  Bytes out(65536);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // Z_FINISH expects the whole stream in one call, so output beyond 65536 bytes does not reach
  // Z_STREAM_END and throws, as do truncated input and bytes left over after the end.
  int status = inflate(&stream, Z_FINISH);
  size_t produced = stream.total_out;
  size_t left = stream.avail_in;
  inflateEnd(&stream);
  if (status != Z_STREAM_END || left != 0) throw std::runtime_error("inflate did not end cleanly");
  out.resize(produced);
  return out;
}

}  // namespace quillo::test::reader
