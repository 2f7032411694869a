// Buffered reading of one cabinet through the caller's ArchiveIo (internal to archive/).
//
// Small records (headers, names) are served from a buffer of its own so that a file table
// costs a few calls to the caller's read; large reads go straight into the caller's buffer.
// Seeks inside the bytes held need no call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive.h"

namespace quillo::archive {

class RecordReader {
 public:
  RecordReader() = default;
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  ~RecordReader() { Close(); }

  // Opens `name` through `io`; false when it cannot be opened. Closes what was open before.
  bool Open(const ArchiveIo* io, const char* name);
  void Close();
  bool IsOpen() const { return stream_ != nullptr; }

  // Moves to `offset` from the start; false when the caller's seek fails.
  bool Seek(uint64_t offset);
  // Exactly `count` bytes into `destination`. Short (the end came first) or failed reads
  // answer false; *failed tells a failing read apart from an early end.
  bool Read(void* destination, size_t count, bool* failed);
  // A NUL-terminated text of at most `capacity` - 1 bytes into `text`, the position left right
  // behind its NUL. False when no NUL lies within `capacity` bytes or the end came first.
  bool ReadText(char* text, size_t capacity, bool* failed);
  uint64_t Position() const { return position_; }

 private:
  static constexpr size_t BufferSize = 4096;
  // Where the caller's stream stands after a failed seek: nowhere known, so the next seek
  // always reaches it.
  static constexpr uint64_t UnknownPosition = UINT64_MAX;

  bool Fill(bool* failed);  // reads more at the end of the bytes held
  bool PlaceStream();       // the caller's stream to `position_` when the buffer is empty

  const ArchiveIo* io_ = nullptr;
  void* stream_ = nullptr;
  uint64_t position_ = 0;        // of the next byte to hand out
  uint64_t bufferStart_ = 0;     // file position of buffer_[0]
  size_t held_ = 0;              // bytes valid in buffer_
  uint64_t streamPosition_ = 0;  // where the caller's stream stands
  uint8_t buffer_[BufferSize];
};

}  // namespace quillo::archive
