// Where below the extraction directory a stored name may be written.
#pragma once

#include <cstddef>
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

// Where a file lands with --strip-components and -j: the first `strip` components dropped
// (nothing is left of a path with no more than `strip`), then with `junk` only the last one
// kept. Only components are removed, so what is left is as safe as `components` were.
std::vector<std::string> Relocate(std::vector<std::string> components, size_t strip, bool junk);

// The components joined with `/`.
std::string JoinPath(const std::vector<std::string>& components);

}  // namespace quillo::cabtool
