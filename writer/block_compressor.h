// One MSZIP block: "CK" and a raw deflate stream of its own, through zlib (internal).
#pragma once

#include <cstdint>

#include "writer/writer_state.h"

typedef struct z_stream_s z_stream;

namespace quillo::writer {

// A deflate state kept from block to block; one per thread.
class BlockCompressor {
 public:
  explicit BlockCompressor(int level) : level_(level) {}
  ~BlockCompressor();
  BlockCompressor(const BlockCompressor&) = delete;
  BlockCompressor& operator=(const BlockCompressor&) = delete;

  // Writes "CK" and one deflate stream of `input` (at most BlockSize bytes), its last deflate
  // block marked final, into `output` (MaxMszipBlockSize bytes), with `dictionary` (the folder's
  // previous BlockSize bytes, or null at the folder's start) as the history its matches may
  // reach. When the compressed stream would not fit, the bytes go into one stored deflate block,
  // which always does. The size written, or 0 when zlib fails.
  uint32_t Compress(const uint8_t* input, uint32_t size, const uint8_t* dictionary,
                    uint8_t* output);

 private:
  int level_;
  z_stream* stream_ = nullptr;
};

}  // namespace quillo::writer
