// What tells one file from another, so that a file about to be written can be recognised as one
// that is being read.
#pragma once

#include <cstdint>

namespace quillo::os {

// A file's device and its file number: equal for two paths or descriptors while both reach the
// same file.
struct FileIdentity {
  uint64_t device;
  uint64_t number;

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file `descriptor` is open on. False, with `identity` untouched,
// for a descriptor that is not open or is open on anything else.
bool IdentifyOpenFile(int descriptor, FileIdentity* identity);

// The identity of the regular file `path` names, following symbolic links, looked up without
// opening it. False, with `identity` untouched, when there is none or it is of another kind.
bool IdentifyFileAtPath(const char* path, FileIdentity* identity);

}  // namespace quillo::os
