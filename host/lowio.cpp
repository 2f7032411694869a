#include "host/lowio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "os/descriptors.h"

namespace quillo::host {
namespace {

using os::KeepClearOfStandardStreams;
using os::OpenExistingForWriting;
using os::OpenRegularFileWithoutWaiting;

constexpr mode_t NewFileMode = 0666;
constexpr mode_t NewReadOnlyFileMode = 0444;

// A creating open may race a delete or a create by someone else; a few rounds settle it.
constexpr int CreateAttempts = 8;

// Creates the file when it is missing. The descriptor, -1 on failure, or -2 when the file
// already exists (then nothing was created).
int CreateNew(const char* path, int accessFlags, int32_t permission) {
  const mode_t mode = (permission & PermissionOwnerWrite) != 0 ? NewFileMode : NewReadOnlyFileMode;
  const int descriptor = open(path, accessFlags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (descriptor < 0) return errno == EEXIST ? -2 : -1;
  return KeepClearOfStandardStreams(descriptor);
}

// Opens an existing file for writing: a read-only file is refused before anything changes,
// and only then is the file truncated when that was asked for. The descriptor, or -1; errno is
// ENOENT when the file is missing.
int OpenExistingWritable(const char* path, int accessFlags, bool truncate) {
  struct stat status {};
  const int descriptor = OpenExistingForWriting(path, accessFlags, &status);
  if (descriptor < 0) return -1;
  if (truncate && S_ISREG(status.st_mode) && ftruncate(descriptor, 0) != 0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

int OpenForWriting(const char* path, int accessFlags, int32_t flags, int32_t permission) {
  const bool truncate = (flags & FlagTruncate) != 0;
  if ((flags & FlagCreate) == 0) return OpenExistingWritable(path, accessFlags, truncate);
  for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
    const int created = CreateNew(path, accessFlags, permission);
    if (created != -2) return created;
    const int existing = OpenExistingWritable(path, accessFlags, truncate);
    if (existing >= 0 || errno != ENOENT) return existing;
  }
  return -1;
}

void HintSequential(int descriptor) {
#ifdef POSIX_FADV_SEQUENTIAL
  posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
#else
  (void)descriptor;
#endif
}

enum class ZeroEndsTransfer { No, Yes };

// Repeats `step(done, remaining)` until `count` bytes have moved, retrying interrupted calls.
// A step that moves nothing is the end of the data for a read, and a failure for a write.
// The count moved (at most `count`, which fits 31 bits), or -1.
template <typename Step>
int32_t TransferAll(size_t count, ZeroEndsTransfer zeroEnds, Step step) {
  size_t done = 0;
  while (done < count) {
    const ssize_t moved = step(done, count - done);
    if (moved < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (moved == 0) {
      if (zeroEnds == ZeroEndsTransfer::Yes) break;
      return -1;
    }
    done += static_cast<size_t>(moved);
  }
  return static_cast<int32_t>(done);
}

}  // namespace

int32_t LowOpen(const char* path, int32_t flags, int32_t permission) {
  if (path == nullptr) return -1;
  int descriptor = -1;
  switch (flags & AccessMask) {
    case AccessRead:
      // Truncation needs write access; a reading open never changes the file.
      if ((flags & FlagTruncate) != 0) return -1;
      if ((flags & FlagCreate) != 0) {
        descriptor = CreateNew(path, O_RDONLY, permission);
        if (descriptor != -2) break;
      }
      // Only a regular file is read: whatever is read here is a cabinet, which has to be
      // seekable, and a FIFO or a device could keep the read waiting for ever.
      descriptor = OpenRegularFileWithoutWaiting(path, O_RDONLY);
      break;
    case AccessWrite:
      descriptor = OpenForWriting(path, O_WRONLY, flags, permission);
      break;
    case AccessReadWrite:
      descriptor = OpenForWriting(path, O_RDWR, flags, permission);
      break;
    default:
      return -1;
  }
  if (descriptor < 0) return -1;
  if ((flags & FlagSequential) != 0) HintSequential(descriptor);
  return descriptor;
}

int32_t LowRead(int32_t handle, void* buffer, uint32_t count) {
  if (buffer == nullptr && count != 0) return -1;
  // The answer must fit the result; a shorter read is allowed by the contract.
  const size_t wanted = count > INT32_MAX ? INT32_MAX : count;
  auto* bytes = static_cast<unsigned char*>(buffer);
  return TransferAll(wanted, ZeroEndsTransfer::Yes, [&](size_t done, size_t remaining) {
    return read(handle, bytes + done, remaining);
  });
}

int32_t LowWrite(int32_t handle, const void* buffer, uint32_t count) {
  if ((buffer == nullptr && count != 0) || count > INT32_MAX) return -1;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  return TransferAll(count, ZeroEndsTransfer::No, [&](size_t done, size_t remaining) {
    return write(handle, bytes + done, remaining);
  });
}

int32_t LowClose(int32_t handle) {
  return close(handle) == 0 ? 0 : -1;
}

int32_t LowSeek(int32_t handle, int32_t offset, int32_t origin) {
  int whence = SEEK_SET;
  switch (origin) {
    case 0:
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      return -1;
  }
  // A position beyond 31 bits cannot be answered; the old one is put back so nothing changes.
  const off_t before = lseek(handle, 0, SEEK_CUR);
  if (before < 0) return -1;
  const off_t after = lseek(handle, offset, whence);
  if (after < 0) return -1;
  if (after > INT32_MAX) {
    lseek(handle, before, SEEK_SET);
    return -1;
  }
  return static_cast<int32_t>(after);
}

}  // namespace quillo::host
