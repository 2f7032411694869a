#include "os/stream_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "os/descriptors.h"

namespace quillo::os {
namespace {

constexpr mode_t NewFileMode = 0666;

// The largest single transfer asked of the system; longer ones are done in pieces.
constexpr size_t MaxTransfer = size_t{1} << 30;

// Holds SIGPIPE back on the calling thread while it lives, so that a write to a pipe without a
// reader answers EPIPE instead of ending the process; the signal such a write raised is taken
// back (one pending before is not: the write's merges with it).
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    held_ = pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0;
    sigset_t pending;
    sigemptyset(&pending);
    pendingBefore_ = held_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;
  ~SigpipeHeld() {
    if (held_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

  // After a write that failed with EPIPE.
  void TakeBackRaised() {
    if (!held_ || pendingBefore_) return;
    const int saved = errno;
    const timespec none{0, 0};
    while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
    }
    errno = saved;
  }

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool held_ = false;
  bool pendingBefore_ = false;
};

}  // namespace

int OpenStreamForReading(const char* path) {
  if (path == nullptr) return -1;
  return OpenRegularFileWithoutWaiting(path, O_RDONLY);
}

bool StreamSize(int descriptor, uint64_t* size) {
  struct stat status;
  if (fstat(descriptor, &status) != 0 || status.st_size < 0) return false;
  *size = static_cast<uint64_t>(status.st_size);
  return true;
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
  SigpipeHeld sigpipe;
  while (count > 0) {
    const ssize_t put = write(descriptor, bytes, count < MaxTransfer ? count : MaxTransfer);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EPIPE) sigpipe.TakeBackRaised();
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
  return descriptor;
}

bool TruncateStream(int descriptor) {
  return ftruncate(descriptor, 0) == 0;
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
