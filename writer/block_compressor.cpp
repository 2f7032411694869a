#include "writer/block_compressor.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "cabinet/format.h"

namespace quillo::writer {
namespace {

// A raw deflate stream (RFC 1951, no zlib header) with the full 32 KiB window.
constexpr int RawDeflateWindowBits = -15;
constexpr int DeflateMemoryLevel = 8;

// One final stored block (RFC 1951 3.2.4): the header bits 1 (final) and 00 (stored), padded to
// the byte, then LEN and its complement, then the bytes.
uint32_t StoreBlock(const uint8_t* input, uint32_t size, uint8_t* output) {
  output[0] = 0x01;
  WriteLe16(output + 1, static_cast<uint16_t>(size));
  WriteLe16(output + 3, static_cast<uint16_t>(~size));
  std::memcpy(output + 5, input, size);
  return size + 5;
}

}  // namespace

BlockCompressor::~BlockCompressor() {
  if (stream_ != nullptr) {
    deflateEnd(stream_);
    delete stream_;
  }
}

uint32_t BlockCompressor::Compress(const uint8_t* input, uint32_t size, const uint8_t* dictionary,
                                   uint8_t* output) {
  output[0] = 'C';
  output[1] = 'K';
  uint8_t* deflated = output + 2;
  const uint32_t room = MaxMszipBlockSize - 2;
  if (stream_ == nullptr) {
    stream_ = new (std::nothrow) z_stream{};
    if (stream_ == nullptr) return 0;
    if (deflateInit2(stream_, level_, Z_DEFLATED, RawDeflateWindowBits, DeflateMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
      delete stream_;
      stream_ = nullptr;
      return 0;
    }
  } else if (deflateReset(stream_) != Z_OK) {
    return 0;
  }
  if (dictionary != nullptr && deflateSetDictionary(stream_, dictionary, BlockSize) != Z_OK)
    return 0;
  stream_->next_in = const_cast<Bytef*>(input);
  stream_->avail_in = size;
  stream_->next_out = deflated;
  stream_->avail_out = room;
  const int status = deflate(stream_, Z_FINISH);
  if (status == Z_STREAM_END) return 2 + (room - stream_->avail_out);
  if (status != Z_OK && status != Z_BUF_ERROR) return 0;
  return 2 + StoreBlock(input, size, deflated);
}

}  // namespace quillo::writer
