// Descriptor helpers shared by the low-level and the by-path file functions (internal to host/).
#pragma once

#include <sys/stat.h>

namespace quillo::host {

// A file is read-only when its owner may not write it, whoever runs the program.
inline bool IsReadOnlyMode(mode_t mode) {
  return (mode & S_IWUSR) == 0;
}

// Moves `descriptor` to 3 or above when it took the place of a closed standard stream, so that
// 0, 1 and 2 are never handed out. The descriptor to use, or -1 (then `descriptor` is closed).
// A negative `descriptor` is passed through as -1.
int KeepClearOfStandardStreams(int descriptor);

// Opens an existing file with `openFlags` (a write access mode, without O_CREAT or O_TRUNC;
// O_CLOEXEC is added) and refuses it, closing it again, when it is read-only. Fills `status`.
// The descriptor (3 or above), or -1.
int OpenExistingForWriting(const char* path, int openFlags, struct stat* status);

}  // namespace quillo::host
