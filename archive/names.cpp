#include "archive/names.h"

#include <cstdint>

namespace quillo::archive {

std::string NameAsUtf8(const std::string& stored, bool storedAsUtf8) {
  std::string name;
  name.reserve(stored.size() * 2);
  for (const char c : stored) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '\\') {
      name += '/';
    } else if (byte < 0x80 || storedAsUtf8) {
      name += c;
    } else {
      // Code points 0x80 to 0xFF take two bytes: 110000xx 10xxxxxx.
      name += static_cast<char>(0xC0 | (byte >> 6));
      name += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return name;
}

}  // namespace quillo::archive
