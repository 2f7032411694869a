/*
 * Serves reads at a moving position from a window of the cabinet: buffer_[0] lies at bufferStart_,
 * held_ bytes follow, and position_ stays within them or right behind. Read and ReadText drain the
 * window and call Fill for more, while Seek moves inside it or empties it and places the stream
 * anew. Reads continue where the stream stands, so it must be at the window's end before each one.
 */
#include "archive/record_reader.h"

#include <cstring>

namespace quillo::archive {

bool RecordReader::Open(const ArchiveIo* io, const char* name) {
  Close();
  io_ = io;
  stream_ = io->open(io->context, name);
  position_ = bufferStart_ = streamPosition_ = 0;
  held_ = 0;
  return stream_ != nullptr;
}

void RecordReader::Close() {
  if (stream_ != nullptr) io_->close(io_->context, stream_);
  stream_ = nullptr;
}

bool RecordReader::Seek(uint64_t offset) {
  const bool streamKnown = streamPosition_ == bufferStart_ + held_;
  // The end itself counts as inside: with bufferStart_ 1000 and held_ 500, offset 1500 needs no
  // seek, as the next Fill reads from there.
  if (streamKnown && offset >= bufferStart_ && offset - bufferStart_ <= held_) {
    position_ = offset;
    return true;
  }
  held_ = 0;
  bufferStart_ = position_ = offset;
  return PlaceStream();
}

bool RecordReader::PlaceStream() {
  if (streamPosition_ == position_) return true;
  if (io_->seek(io_->context, stream_, position_) != 0) {
    streamPosition_ = UnknownPosition;
    return false;
  }
  streamPosition_ = position_;
  return true;
}

bool RecordReader::Fill(bool* failed) {
  // Keep the bytes not yet handed out at the front, then read behind them.
  const size_t used = static_cast<size_t>(position_ - bufferStart_);
  std::memmove(buffer_, buffer_ + used, held_ - used);
  held_ -= used;
  bufferStart_ = position_;
  const int64_t got = io_->read(io_->context, stream_, buffer_ + held_, BufferSize - held_);
  // A count above the space offered is treated as a failure, since held_ would otherwise run past
  // buffer_.
  if (got < 0 || static_cast<uint64_t>(got) > BufferSize - held_) {
    *failed = true;
    return false;
  }
  held_ += static_cast<size_t>(got);
  streamPosition_ = bufferStart_ + held_;
  return got > 0;
}

bool RecordReader::Read(void* destination, size_t count, bool* failed) {
  *failed = false;
  auto* out = static_cast<uint8_t*>(destination);
  while (count > 0) {
    const size_t available = static_cast<size_t>(bufferStart_ + held_ - position_);
    if (available > 0) {
      const size_t take = available < count ? available : count;
      std::memcpy(out, buffer_ + (position_ - bufferStart_), take);
      out += take;
      count -= take;
      position_ += take;
      continue;
    }
    // Reading 10000 bytes with 100 held copies those, then asks for 9900 directly; if 6000 come,
    // the remaining 3900 go through the buffer.
    if (count < BufferSize) {
      if (!Fill(failed)) return false;
      continue;
    }
    // A large read goes straight into the caller's buffer.
    held_ = 0;
    bufferStart_ = position_;
    const int64_t got = io_->read(io_->context, stream_, out, count);
    if (got < 0 || static_cast<uint64_t>(got) > count) {
      *failed = true;
      return false;
    }
    if (got == 0) return false;
    out += got;
    count -= static_cast<size_t>(got);
    position_ += static_cast<uint64_t>(got);
    bufferStart_ = streamPosition_ = position_;
  }
  return true;
}

bool RecordReader::ReadText(char* text, size_t capacity, bool* failed) {
  *failed = false;
  for (size_t length = 0; length < capacity; ++length) {
    // The NUL counts towards capacity: with capacity 4, "abc" fits, but "abcd" fails with four
    // bytes consumed and `text` unterminated.
    if (position_ == bufferStart_ + held_ && !Fill(failed)) return false;
    const uint8_t byte = buffer_[position_ - bufferStart_];
    ++position_;
    text[length] = static_cast<char>(byte);
    if (byte == 0) return true;
  }
  return false;
}

}  // namespace quillo::archive
