// How this host writes paths.
#pragma once

namespace quillo::os {

// The characters that end a directory part of a path. The backslash separates as it does where
// cabinets come from; the host's own '/' separates too, so that a cabinet given by a native path
// has its continuation cabinets looked for in its own directory.
inline bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace quillo::os
