// JSON documents on standard output, with nlohmann::ordered_json (keys in the order written).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quillo::cabtool {

using Json = nlohmann::ordered_json;

// Stored bytes as a JSON string: as UTF-8 when `isUtf8`, else read as ISO-8859-1.
std::string StoredBytesAsUtf8(const std::string& bytes, bool isUtf8);

// The document, indented by two spaces, and a newline. Bytes that are not UTF-8 (a stored name
// that claims to be UTF-8 but is not) become U+FFFD rather than failing the document.
void PrintJson(const Json& document);

}  // namespace quillo::cabtool
