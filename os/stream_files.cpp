#include "os/stream_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "os/descriptors.h"

namespace quillo::os {
namespace {

constexpr mode_t NewFileMode = 0666;

// The largest single transfer asked of the system; longer ones are done in pieces.
constexpr size_t MaxTransfer = size_t{1} << 30;

}  // namespace

int OpenStreamForReading(const char* path) {
  if (path == nullptr) return -1;
  return OpenRegularFileWithoutWaiting(path, O_RDONLY);
}

int64_t ReadStream(int descriptor, void* buffer, size_t count) {
  const size_t asked = count < MaxTransfer ? count : MaxTransfer;
  for (;;) {
    const ssize_t got = read(descriptor, buffer, asked);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

bool SeekStream(int descriptor, uint64_t offset) {
  if (offset > static_cast<uint64_t>(LLONG_MAX)) return false;
  return lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool WriteStream(int descriptor, const void* buffer, size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t put = write(descriptor, bytes, count < MaxTransfer ? count : MaxTransfer);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

int CreateStreamFile(const char* path, bool* created) {
  if (path == nullptr || created == nullptr) return -1;
  *created = false;
  const int flags = O_WRONLY | O_NOFOLLOW;
  int descriptor = OpenRegularFileWithoutWaiting(path, flags | O_CREAT | O_EXCL, NewFileMode);
  if (descriptor >= 0) {
    *created = true;
  } else if (errno == EEXIST) {
    descriptor = OpenRegularFileWithoutWaiting(path, flags);
  }
  if (descriptor < 0) return -1;
  if (!*created && ftruncate(descriptor, 0) != 0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

bool SetStreamLastWriteTime(int descriptor, int64_t seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  return futimens(descriptor, times) == 0;
}

bool CloseStream(int descriptor) {
  return close(descriptor) == 0;
}

bool RemoveStreamFile(const char* path) {
  return path != nullptr && unlink(path) == 0;
}

}  // namespace quillo::os
