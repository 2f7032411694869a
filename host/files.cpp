#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/descriptors.h"

namespace quillo::host {
namespace {

using os::IsReadOnlyMode;
using os::IsRegularDescriptor;

constexpr mode_t EveryWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

}  // namespace

bool SetFileTime(FileHandle file, const FileTime* creation, const FileTime* lastAccess,
                 const FileTime* lastWrite) {
  // There is no creation time to set here; a given one is left as it is.
  (void)creation;
  struct stat status {};
  if (!IsRegularDescriptor(file, &status)) return false;
  timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (lastAccess != nullptr) times[0] = {static_cast<time_t>(lastAccess->seconds), 0};
  if (lastWrite != nullptr) times[1] = {static_cast<time_t>(lastWrite->seconds), 0};
  return futimens(file, times) == 0;
}

bool SetFileAttributesByHandle(FileHandle file, uint32_t attributes) {
  struct stat status {};
  if (!IsRegularDescriptor(file, &status)) return false;
  mode_t mode = status.st_mode & 07777;
  if ((attributes & AttributeReadOnly) != 0) {
    mode &= ~EveryWriteBit;
  } else {
    mode |= S_IWUSR;
  }
  return fchmod(file, mode) == 0;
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

}  // namespace quillo::host
