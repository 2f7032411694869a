// Descriptor helpers shared by the file functions of os/ and host/ (internal to those two layers).
#pragma once

#include <sys/stat.h>

namespace quillo::os {

// A file is read-only when its owner may not write it, whoever runs the program.
inline bool IsReadOnlyMode(mode_t mode) {
  return (mode & S_IWUSR) == 0;
}

// What may be opened for writing: a regular file, or a stream that takes bytes (a FIFO, a
// character device such as /dev/null). A directory, a block device or a socket never is.
inline bool IsWritableKind(mode_t mode) {
  return S_ISREG(mode) || S_ISFIFO(mode) || S_ISCHR(mode);
}

// Whether `descriptor` is open on a regular file, filling `status`. A FIFO or a device opened
// for writing keeps its times, attributes and identity to itself: these are only ever looked at
// or given for a regular file.
inline bool IsRegularDescriptor(int descriptor, struct stat* status) {
  return fstat(descriptor, status) == 0 && S_ISREG(status->st_mode);
}

// Moves `descriptor` to 3 or above when it took the place of a closed standard stream, so that
// 0, 1 and 2 are never handed out. The descriptor to use, or -1 (then `descriptor` is closed).
// A negative `descriptor` is passed through as -1.
int KeepClearOfStandardStreams(int descriptor);

// Opens `path` with `openFlags` (O_CLOEXEC and O_NOCTTY are added; `createMode` for O_CREAT)
// without ever waiting: the open is non-blocking, so a FIFO without a reader is refused at once
// instead of waiting for one, and once open the descriptor is made blocking again, so that its
// reads and writes behave as usual. Fills `status` from the open descriptor. The descriptor
// (3 or above), or -1 with errno telling why.
int OpenWithoutWaiting(const char* path, int openFlags, struct stat* status, mode_t createMode = 0);

// OpenWithoutWaiting for a regular file only: anything else that `path` names is refused
// (EACCES), looked at before the open too, so that a FIFO or a device is not even opened.
int OpenRegularFileWithoutWaiting(const char* path, int openFlags, mode_t createMode = 0);

// Opens an existing file with `openFlags` (a write access mode, without O_CREAT or O_TRUNC)
// without waiting, and refuses it, closing it again, when it is read-only or of a kind that is
// never written (a kind looked at before the open too, so that such a file is not even opened).
// Fills `status`. The descriptor (3 or above), or -1.
int OpenExistingForWriting(const char* path, int openFlags, struct stat* status);

}  // namespace quillo::os
