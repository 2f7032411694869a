// The files' bytes one after another, as the blocks are filled from them (internal to writer/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "writer/writer_state.h"

namespace quillo::writer {

// Reads the files in the order added, each from its source, exactly its size: a path is opened
// when its first byte is wanted and closed after its last, and a path that holds more or fewer
// bytes than when it was added is a failed read. Bytes given back are read again first.
class ByteFeed {
 public:
  explicit ByteFeed(Writer* writer) : writer_(writer) {}
  ~ByteFeed();
  ByteFeed(const ByteFeed&) = delete;
  ByteFeed& operator=(const ByteFeed&) = delete;

  // The next `count` bytes. False, with the failure recorded, when a source fails.
  bool Read(uint8_t* buffer, size_t count);

  // Bytes read already that are to come again, before any given back earlier and not read yet.
  void GiveBack(const uint8_t* data, size_t size);

 private:
  bool ReadFromSources(uint8_t* buffer, size_t count);
  bool OpenSource(size_t index);
  bool CloseSource(size_t index);
  bool ReadFailed(size_t index, int systemError);  // records the failure; false

  Writer* writer_;
  std::vector<uint8_t> given_;  // given back, from givenRead_ on still to come
  size_t givenRead_ = 0;
  size_t entry_ = 0;        // the file being read from its source
  uint64_t entryRead_ = 0;  // its bytes read
  int descriptor_ = -1;     // its descriptor, for a path
};

}  // namespace quillo::writer
