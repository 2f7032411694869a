#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/descriptors.h"

namespace quillo::host {
namespace {

constexpr mode_t EveryWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

}  // namespace

FileHandle CreateFileA(const char* path) {
  if (path == nullptr) return InvalidFileHandle;
  // Non-blocking so that a FIFO without a reader is refused instead of waiting for one.
  struct stat status {};
  const int descriptor = OpenExistingForWriting(path, O_WRONLY | O_NOCTTY | O_NONBLOCK, &status);
  if (descriptor < 0) return InvalidFileHandle;
  const int statusFlags = fcntl(descriptor, F_GETFL);
  if (!S_ISREG(status.st_mode) || statusFlags < 0 ||
      fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
    close(descriptor);
    return InvalidFileHandle;
  }
  return descriptor;
}

bool SetFileTime(FileHandle file, const FileTime* creation, const FileTime* lastAccess,
                 const FileTime* lastWrite) {
  // There is no creation time to set here; a given one is left as it is.
  (void)creation;
  timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (lastAccess != nullptr) times[0] = {static_cast<time_t>(lastAccess->seconds), 0};
  if (lastWrite != nullptr) times[1] = {static_cast<time_t>(lastWrite->seconds), 0};
  return futimens(file, times) == 0;
}

bool CloseHandle(FileHandle file) {
  return close(file) == 0;
}

bool SetFileAttributesA(const char* path, uint32_t attributes) {
  if (path == nullptr) return false;
  struct stat status {};
  if (stat(path, &status) != 0) return false;
  mode_t mode = status.st_mode & 07777;
  if ((attributes & AttributeReadOnly) != 0) {
    mode &= ~EveryWriteBit;
  } else {
    mode |= S_IWUSR;
  }
  return chmod(path, mode) == 0;
}

bool DeleteFileA(const char* path) {
  if (path == nullptr) return false;
  struct stat status {};
  if (lstat(path, &status) != 0) return false;
  // A symbolic link is removed as a link; its target is never touched.
  if (S_ISLNK(status.st_mode)) return unlink(path) == 0;
  if (!S_ISREG(status.st_mode) || IsReadOnlyMode(status.st_mode)) {
    errno = EACCES;
    return false;
  }
  return unlink(path) == 0;
}

bool SameFile(const char* first, const char* second) {
  if (first == nullptr || second == nullptr) return false;
  struct stat one {};
  struct stat other {};
  if (stat(first, &one) != 0 || stat(second, &other) != 0) return false;
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

}  // namespace quillo::host
