#include "quillo-cab/json_output.h"

#include <cstdint>
#include <cstdio>

namespace quillo::cabtool {

std::string StoredBytesAsUtf8(const std::string& bytes, bool isUtf8) {
  if (isUtf8) return bytes;
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      // ISO-8859-1 is the first 256 code points of Unicode: two UTF-8 bytes each from 0x80.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

void PrintJson(const Json& document) {
  const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace quillo::cabtool
