/*
 * Runs block jobs on worker threads that share one queue, or in the calling thread when there are
 * none. Submit queues a job, Work takes it and compresses it outside the lock, and Wait sleeps
 * until its done flag is set. The queue, the stop flag and done are shared under lock_.
 */
#include "writer/compression_pool.h"

#include <cstring>
#include <system_error>

namespace quillo::writer {

void CompressBlock(BlockCompressor* compressor, BlockJob* job) {
  if (job->method == WriterStored) {
    std::memcpy(job->output.data(), job->input.data(), job->size);
    job->outputSize = job->size;
    return;
  }
  // Reads the previous block's input, not its output, so neighbouring blocks can be compressed at
  // the same time.
  job->outputSize = compressor->Compress(
      job->input.data(), job->size,
      job->dictionary == nullptr ? nullptr : job->dictionary->input.data(), job->output.data());
}

CompressionPool::CompressionPool(uint32_t threads, int level) : level_(level), inline_(level) {
  if (threads < 2) return;
  for (uint32_t i = 0; i < threads; ++i) {
    compressors_.push_back(std::make_unique<BlockCompressor>(level_));
    // A thread that cannot be started leaves the work to those that could (or to Submit).
    try {
      workers_.emplace_back(&CompressionPool::Work, this, compressors_.back().get());
    } catch (const std::system_error&) {
      compressors_.pop_back();
      break;
    }
  }
}

CompressionPool::~CompressionPool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  workWaiting_.notify_all();
  for (std::thread& worker : workers_)
    worker.join();
}

void CompressionPool::Submit(BlockJob* job) {
  job->done = false;
  // Copying is done at once on the calling thread, as is an empty block, whose outputSize is left
  // alone.
  if (workers_.empty() || job->method == WriterStored || job->size == 0) {
    if (job->size != 0) CompressBlock(&inline_, job);
    job->done = true;
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(job);
  }
  workWaiting_.notify_one();
}

void CompressionPool::Wait(BlockJob* job) {
  if (workers_.empty()) return;
  std::unique_lock<std::mutex> hold(lock_);
  jobDone_.wait(hold, [job] { return job->done; });
}

void CompressionPool::Work(BlockCompressor* compressor) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    workWaiting_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
    // Reached with an empty queue only when stopping, so jobs still queued are finished before the
    // threads end.
    if (queue_.empty()) return;
    BlockJob* job = queue_.front();
    queue_.pop_front();
    hold.unlock();
    CompressBlock(compressor, job);
    hold.lock();
    job->done = true;
    jobDone_.notify_all();
  }
}

}  // namespace quillo::writer
