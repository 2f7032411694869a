/*
 * Streams a JSON object to the report piece by piece, each key or element first writing the comma
 * and line break that part it from the one before. Two flags remember whether a comma is due, so
 * calls out of order give a malformed document.
 */
#include "quillo-cab/json_output.h"

#include <cstdint>

namespace quillo::cabtool {
namespace {

// `value` as text at `depth` levels of two-space indentation: its own lines indented to match.
std::string Indented(const Json& value, size_t depth) {
  const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string indent(2 * depth, ' ');
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    // A line break inside a string is dumped as a backslash and an n, so the breaks found here are
    // layout.
    if (c == '\n') out += indent;
  }
  return out;
}

}  // namespace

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
      // 0xE9 becomes 0xC3 0xA9: 0xE9 >> 6 is 3, and 0xE9 & 0x3F is 0x29.
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

void JsonWriter::Key(const char* key) {
  report_->Write((anyMember_ ? ",\n  " : "{\n  ") + Json(key).dump() + ": ");
  anyMember_ = true;
}

void JsonWriter::Member(const char* key, const Json& value) {
  Key(key);
  report_->Write(Indented(value, 1));
}

void JsonWriter::BeginArray(const char* key) {
  Key(key);
  report_->Write("[");
  anyElement_ = false;
}

bool JsonWriter::Element(const Json& value) {
  const bool written = report_->Write((anyElement_ ? ",\n    " : "\n    ") + Indented(value, 2));
  anyElement_ = true;
  return written;
}

void JsonWriter::EndArray() {
  // With no element written, the array reads [] on one line.
  report_->Write(anyElement_ ? "\n  ]" : "]");
}

void JsonWriter::End() {
  report_->Write(anyMember_ ? "\n}\n" : "{}\n");
}

void PrintJson(const Json& document, Report* report) {
  report->Write(Indented(document, 0) + "\n");
}

}  // namespace quillo::cabtool
