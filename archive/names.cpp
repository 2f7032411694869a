#include "archive/names.h"

#include <cstdint>

namespace quillo::archive {
namespace {

// U+FFFD, the replacement character, in UTF-8.
constexpr char Replacement[] = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at `bytes[at]`, or 0 when it is not one. The
// ranges of the second byte keep out overlong forms, surrogates and code points past U+10FFFF.
// On 0, *valid is how many of its bytes began a sequence that could have been well formed (the
// ill-formed part that one U+FFFD stands for, at least 1).
size_t WellFormedLength(const std::string& bytes, size_t at, size_t* valid) {
  const auto lead = static_cast<uint8_t>(bytes[at]);
  size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    *valid = 1;
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    const size_t next = at + i;
    const uint8_t byte = next < bytes.size() ? static_cast<uint8_t>(bytes[next]) : 0;
    const bool fits = i == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xBF;
    if (next >= bytes.size() || !fits) {
      *valid = i;
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string NameAsUtf8(const std::string& stored, bool storedAsUtf8) {
  std::string name;
  name.reserve(stored.size() * 2);
  for (size_t at = 0; at < stored.size();) {
    const char c = stored[at];
    const auto byte = static_cast<uint8_t>(c);
    if (c == '\\') {
      name += '/';
      ++at;
    } else if (byte < 0x80) {
      name += c;
      ++at;
    } else if (storedAsUtf8) {
      size_t illFormed = 0;
      const size_t length = WellFormedLength(stored, at, &illFormed);
      if (length == 0) {
        name += Replacement;
        at += illFormed;
      } else {
        name.append(stored, at, length);
        at += length;
      }
    } else {
      // Code points 0x80 to 0xFF take two bytes: 110000xx 10xxxxxx.
      name += static_cast<char>(0xC0 | (byte >> 6));
      name += static_cast<char>(0x80 | (byte & 0x3F));
      ++at;
    }
  }
  return name;
}

}  // namespace quillo::archive
