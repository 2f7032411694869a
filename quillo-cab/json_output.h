// JSON documents on standard output, with nlohmann::ordered_json (keys in the order written).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "quillo-cab/report.h"

namespace quillo::cabtool {

using Json = nlohmann::ordered_json;

// Stored bytes as a JSON string: as UTF-8 when `isUtf8`, else read as ISO-8859-1.
std::string StoredBytesAsUtf8(const std::string& bytes, bool isUtf8);

// A document whose top level is an object, written to standard output (through `report`,
// which checks the writes) member by member and, inside an array member, element by element,
// so that a listing of any length is never held whole in memory. The text is the same as a
// whole document dumped with an indent of two spaces, and a newline. Bytes that are not UTF-8
// (a stored name that claims to be UTF-8 but is not) become U+FFFD rather than failing the
// document.
//
// Members and arrays are given in order: Member or BeginArray, Element..., EndArray; then End.
class JsonWriter {
 public:
  explicit JsonWriter(Report* report) : report_(report) {}

  void Member(const char* key, const Json& value);
  void BeginArray(const char* key);
  // False once standard output has failed, so that a long listing can stop.
  bool Element(const Json& value);
  void EndArray();
  void End();

 private:
  void Key(const char* key);

  Report* report_;
  bool anyMember_ = false;
  bool anyElement_ = false;
};

// A whole document written at once.
void PrintJson(const Json& document, Report* report);

}  // namespace quillo::cabtool
