// Bounded copies into the decoder's fixed text buffers.
#pragma once

#include <cstdint>

namespace quillo {

// Copies the NUL-terminated `source` into `buffer` of `capacity` bytes. False, with `buffer`
// left an empty string, when the text and its NUL do not fit; nothing is written past the buffer.
inline bool CopyText(char* buffer, uint32_t capacity, const char* source) {
  uint32_t length = 0;
  while (source[length] != '\0') {
    if (length + 1 >= capacity) {
      buffer[0] = '\0';
      return false;
    }
    ++length;
  }
  for (uint32_t i = 0; i <= length; ++i)
    buffer[i] = source[i];
  return true;
}

// Appends `source` to the NUL-terminated text in `buffer`; false, with `buffer` left as it was,
// when the joined text and its NUL do not fit.
inline bool AppendText(char* buffer, uint32_t capacity, const char* source) {
  uint32_t start = 0;
  while (buffer[start] != '\0')
    ++start;
  uint32_t length = 0;
  while (source[length] != '\0') {
    if (start + length + 1 >= capacity) return false;
    ++length;
  }
  for (uint32_t i = 0; i <= length; ++i)
    buffer[start + i] = source[i];
  return true;
}

}  // namespace quillo
