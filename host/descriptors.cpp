/*
 * Files are opened first, then lifted above descriptor 2, and their write permission is judged on
 * the open descriptor.
 */
#include "host/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quillo::host {

int KeepClearOfStandardStreams(int descriptor) {
  if (descriptor < 0) return -1;
  if (descriptor > STDERR_FILENO) return descriptor;
  // With 0 closed, open answers 0; this takes the lowest free number from 3.
  const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  // close may overwrite the errno a failed fcntl left.
  const int savedErrno = errno;
  close(descriptor);
  errno = savedErrno;
  return moved < 0 ? -1 : moved;
}

int OpenExistingForWriting(const char* path, int openFlags, struct stat* status) {
  const int descriptor = KeepClearOfStandardStreams(open(path, openFlags | O_CLOEXEC));
  if (descriptor < 0) return -1;
  if (fstat(descriptor, status) != 0 || IsReadOnlyMode(status->st_mode)) {
    close(descriptor);
    errno = EACCES;
    return -1;
  }
  return descriptor;
}

}  // namespace quillo::host
