// Where below the extraction directory a stored name may be written.
#pragma once

#include <string>
#include <vector>

namespace quillo::cabtool {

struct SafePath {
  // The path components, none empty, `.` or `..`, none holding `/` or `\`. Empty when nothing
  // of the name is left.
  std::vector<std::string> components;
  // True when something was dropped: a leading `/` or `\`, a drive prefix, `.` or `..`
  // components, or empty ones between doubled separators.
  bool dropped = false;
};

// Splits a name (UTF-8 with `/` separators; `\` separates too, as it does in stored names) into
// components that stay below the directory: a leading separator and a drive prefix (a letter
// and `:`) are dropped, and so are `..` and `.` components, so "C:\..\etc/passwd" becomes
// "etc", "passwd".
SafePath MapToSafePath(const std::string& name);

// The components joined with `/`.
std::string JoinPath(const std::vector<std::string>& components);

}  // namespace quillo::cabtool
