// Bounded copies into the application's fixed text buffers (ClientTextSize bytes and the
// joined cabinet paths).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace quillo {

// Copies `text` and a NUL into `buffer` of `capacity` bytes. False, with `buffer` left an empty
// string, when they do not fit; nothing is written past the buffer.
inline bool CopyBounded(char* buffer, uint32_t capacity, std::string_view text) {
  if (text.size() >= capacity) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return true;
}

// Appends `text` to the NUL-terminated text in `buffer` of `capacity` bytes. False, with
// `buffer` left as it was, when the joined text and its NUL do not fit.
inline bool AppendBounded(char* buffer, uint32_t capacity, std::string_view text) {
  const size_t start = strnlen(buffer, capacity);
  if (start >= capacity || text.size() >= capacity - start) return false;
  std::memcpy(buffer + start, text.data(), text.size());
  buffer[start + text.size()] = '\0';
  return true;
}

}  // namespace quillo
