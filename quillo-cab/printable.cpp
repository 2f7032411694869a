#include "quillo-cab/printable.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace quillo::cabtool {
namespace {

// The length of the valid UTF-8 sequence at the start of `text` (1 to 4) and its code point, or
// 0 when it is not one (overlong forms, surrogates and values above U+10FFFF included).
size_t Utf8Sequence(std::string_view text, uint32_t* codePoint) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  size_t length = 0;
  uint32_t value = 0;
  uint32_t minimum = 0;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

void AppendEscape(std::string* out, const char* format, unsigned value) {
  char escape[8];
  std::snprintf(escape, sizeof escape, format, value);
  *out += escape;
}

// Calls `each(piece, codePoint)` for every valid UTF-8 character of `text` and, with
// `codePoint` absent, for every byte that is not part of one.
template <typename Each>
void ForEachCharacter(std::string_view text, Each each) {
  while (!text.empty()) {
    uint32_t codePoint = 0;
    const size_t length = Utf8Sequence(text, &codePoint);
    if (length == 0) {
      each(text.substr(0, 1), std::optional<uint32_t>());
      text.remove_prefix(1);
    } else {
      each(text.substr(0, length), std::optional<uint32_t>(codePoint));
      text.remove_prefix(length);
    }
  }
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCharacter(text, [&](std::string_view piece, std::optional<uint32_t> codePoint) {
    if (!codePoint) {
      AppendEscape(&out, "\\x%02X", static_cast<uint8_t>(piece[0]));
    } else if (*codePoint < 0x20 || *codePoint == 0x7F) {
      AppendEscape(&out, "\\x%02X", *codePoint);
    } else if (*codePoint >= 0x80 && *codePoint <= 0x9F) {
      AppendEscape(&out, "\\u%04X", *codePoint);
    } else if (*codePoint == '\\') {
      out += "\\\\";
    } else {
      out.append(piece);
    }
  });
  return out;
}

std::string ControlBytesEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCharacter(text, [&](std::string_view piece, std::optional<uint32_t> codePoint) {
    const bool acts = codePoint ? *codePoint < 0x20 || (*codePoint >= 0x7F && *codePoint <= 0x9F)
                                : static_cast<uint8_t>(piece[0]) <= 0x9F;
    if (!acts) {
      out.append(piece);
      return;
    }
    for (const char byte : piece)
      AppendEscape(&out, "\\x%02X", static_cast<uint8_t>(byte));
  });
  return out;
}

size_t TextColumns(std::string_view text) {
  constexpr uint32_t FirstWide = 0x1100;  // Hangul Jamo, the first East Asian wide block
  size_t columns = 0;
  ForEachCharacter(text, [&](std::string_view, std::optional<uint32_t> codePoint) {
    columns += codePoint && *codePoint >= FirstWide ? 2 : 1;
  });
  return columns;
}

}  // namespace quillo::cabtool
