// Blocks compressed on several threads, each on its own (internal to writer/).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "writer/block_compressor.h"
#include "writer/writer_state.h"

namespace quillo::writer {

// One block of a folder: its uncompressed bytes in, its stored or MSZIP data out.
struct BlockJob {
  uint32_t folder = 0;
  WriterMethod method = WriterStored;
  uint64_t start = 0;                    // offset of its first byte in the folder
  uint32_t size = 0;                     // uncompressed bytes; 0 only for a folder without data
  bool last = false;                     // the folder's last block
  const BlockJob* dictionary = nullptr;  // the folder's previous block, or null at its start
  std::vector<uint8_t> input = std::vector<uint8_t>(BlockSize);
  std::vector<uint8_t> output = std::vector<uint8_t>(MaxMszipBlockSize);
  uint32_t outputSize = 0;  // 0 when compression failed (a block of data never gives 0)
  bool done = false;        // guarded by the pool's lock while the pool has it
};

// Compresses blocks handed to it. With one thread (or when no thread could be started) each
// block is compressed by Submit itself; otherwise by worker threads, in any order, each block by
// one of them, with the same bytes as on one thread. A job and its dictionary stay untouched
// by the caller from Submit until Wait has returned for it.
class CompressionPool {
 public:
  CompressionPool(uint32_t threads, int level);
  ~CompressionPool();
  CompressionPool(const CompressionPool&) = delete;
  CompressionPool& operator=(const CompressionPool&) = delete;

  void Submit(BlockJob* job);
  void Wait(BlockJob* job);
  uint32_t threads() const { return workers_.empty() ? 1 : static_cast<uint32_t>(workers_.size()); }

 private:
  void Work(BlockCompressor* compressor);

  int level_;
  BlockCompressor inline_;
  std::vector<std::unique_ptr<BlockCompressor>> compressors_;
  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::condition_variable workWaiting_;
  std::condition_variable jobDone_;
  std::deque<BlockJob*> queue_;
  bool stopping_ = false;
};

// Compresses or copies the block with `compressor`, setting outputSize.
void CompressBlock(BlockCompressor* compressor, BlockJob* job);

}  // namespace quillo::writer
