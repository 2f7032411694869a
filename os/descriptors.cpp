#include "os/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quillo::os {
namespace {

// Closes `descriptor` for a refused open, keeping `error` as the reason.
int Refuse(int descriptor, int error) {
  if (descriptor >= 0) close(descriptor);
  errno = error;
  return -1;
}

}  // namespace

int KeepClearOfStandardStreams(int descriptor) {
  if (descriptor < 0) return -1;
  if (descriptor > STDERR_FILENO) return descriptor;
  const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int savedErrno = errno;
  close(descriptor);
  errno = savedErrno;
  return moved < 0 ? -1 : moved;
}

int OpenWithoutWaiting(const char* path, int openFlags, struct stat* status, mode_t createMode) {
  const int descriptor = KeepClearOfStandardStreams(
      open(path, openFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, createMode));
  if (descriptor < 0) return -1;
  const int statusFlags = fcntl(descriptor, F_GETFL);
  if (fstat(descriptor, status) != 0 || statusFlags < 0 ||
      fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
    return Refuse(descriptor, errno);
  }
  return descriptor;
}

int OpenRegularFileWithoutWaiting(const char* path, int openFlags, mode_t createMode) {
  struct stat status {};
  // A missing file is left to the open, which reports it or creates it.
  if (stat(path, &status) == 0 && !S_ISREG(status.st_mode)) return Refuse(-1, EACCES);
  const int descriptor = OpenWithoutWaiting(path, openFlags, &status, createMode);
  if (descriptor < 0 || S_ISREG(status.st_mode)) return descriptor;
  return Refuse(descriptor, EACCES);
}

int OpenExistingForWriting(const char* path, int openFlags, struct stat* status) {
  // A missing file is left to the open, which reports it as missing.
  if (stat(path, status) == 0 && !IsWritableKind(status->st_mode)) return Refuse(-1, EACCES);
  const int descriptor = OpenWithoutWaiting(path, openFlags, status);
  if (descriptor < 0) return -1;
  if (!IsWritableKind(status->st_mode) || IsReadOnlyMode(status->st_mode)) {
    return Refuse(descriptor, EACCES);
  }
  return descriptor;
}

}  // namespace quillo::os
