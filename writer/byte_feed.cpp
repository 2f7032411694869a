/*
 * Fills a caller's buffer with the files' bytes, first from those given back and then from the
 * sources. Read drains given_ before ReadFromSources walks the entries, so GiveBack lets blocks be
 * made again without rereading a source. The place in the sources is entry_ and entryRead_, which
 * GiveBack leaves alone. Failures go through ReadFailed into the writer's error.
 */
#include "writer/byte_feed.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "os/stream_files.h"
#include "writer/failure.h"

namespace quillo::writer {

ByteFeed::~ByteFeed() {
  if (descriptor_ >= 0) os::CloseStream(descriptor_);
}

bool ByteFeed::Read(uint8_t* buffer, size_t count) {
  // With 8 bytes given back, 5 of them read, and a count of 10, 3 come from here and 7 from the
  // sources.
  const size_t fromGiven = std::min(count, given_.size() - givenRead_);
  if (fromGiven != 0) {
    std::memcpy(buffer, given_.data() + givenRead_, fromGiven);
    givenRead_ += fromGiven;
    if (givenRead_ == given_.size()) {
      given_.clear();
      givenRead_ = 0;
    }
  }
  return ReadFromSources(buffer + fromGiven, count - fromGiven);
}

void ByteFeed::GiveBack(const uint8_t* data, size_t size) {
  std::vector<uint8_t> again(data, data + size);
  again.insert(again.end(), given_.begin() + static_cast<ptrdiff_t>(givenRead_), given_.end());
  given_ = std::move(again);
  givenRead_ = 0;
}

bool ByteFeed::ReadFailed(size_t index, int systemError) {
  Fail(writer_, WriterReadFailed, static_cast<int64_t>(index), NoCabinet, systemError);
  return false;
}

bool ByteFeed::OpenSource(size_t index) {
  const Entry& entry = writer_->entries[index];
  if (entry.kind != SourceKind::Path) return true;
  descriptor_ = os::OpenStreamForReading(entry.path.c_str());
  return descriptor_ >= 0 || ReadFailed(index, errno);
}

// A path must end where its size said it would: one more byte is a file that grew.
bool ByteFeed::CloseSource(size_t index) {
  if (descriptor_ < 0) return true;
  uint8_t extra;
  const int64_t got = os::ReadStream(descriptor_, &extra, 1);
  // errno is taken before CloseStream, which may change it.
  const int savedError = got < 0 ? errno : 0;
  os::CloseStream(descriptor_);
  descriptor_ = -1;
  return got == 0 || ReadFailed(index, savedError);
}

bool ByteFeed::ReadFromSources(uint8_t* buffer, size_t count) {
  std::vector<Entry>& entries = writer_->entries;
  while (count != 0) {
    // The sources of files of size 0 are never opened.
    while (entry_ < entries.size() && entryRead_ == entries[entry_].size) {
      ++entry_;
      entryRead_ = 0;
    }
    // More bytes were wanted than the entries hold; the last file is named as the cause.
    if (entry_ == entries.size()) return ReadFailed(entries.size() - 1, 0);
    const Entry& entry = entries[entry_];
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(count, entry.size - entryRead_));
    int64_t got = 0;
    switch (entry.kind) {
      case SourceKind::Memory:
        std::memcpy(buffer, entry.data + entryRead_, wanted);
        got = static_cast<int64_t>(wanted);
        break;
      case SourceKind::Path:
        if (descriptor_ < 0 && entryRead_ == 0 && !OpenSource(entry_)) return false;
        got = os::ReadStream(descriptor_, buffer, wanted);
        break;
      case SourceKind::Callback:
        got = entry.read(entry.context, buffer, wanted);
        break;
    }
    // 0 counts as a failure too, since the file still owes bytes here, and so does a callback's
    // answer above what was asked, which would run the count below zero.
    if (got <= 0 || static_cast<uint64_t>(got) > wanted) {
      const int savedError = got < 0 && entry.kind == SourceKind::Path ? errno : 0;
      return ReadFailed(entry_, savedError);
    }
    buffer += got;
    count -= static_cast<size_t>(got);
    entryRead_ += static_cast<uint64_t>(got);
    // Closed as soon as the last byte is in, so a file that grew fails the very read that finished
    // it.
    if (entryRead_ == entry.size && !CloseSource(entry_)) return false;
  }
  return true;
}

}  // namespace quillo::writer
