#include "host/interruption.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdlib>

#include "os/signal_ending.h"

namespace quillo::host {
namespace {

constexpr int WatchedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t PathCapacity = 256;  // 255 characters and the NUL

// The one piece of mutable process-wide state of the program: the handler has no other way to
// learn what to delete. `watching` is cleared before and set after the rest is written, with
// the signals held meanwhile, so that the handler never sees a half-written watch. `file` is
// where the path led when the target was opened, every link resolved.
struct Watch {
  char file[PATH_MAX];
  dev_t device;
  ino_t number;
  volatile sig_atomic_t watching;
};

Watch watch{};
bool handlersInstalled = false;
const char* const NoOnesFile = "";

// Whether the watched place still holds the file opened. Safe in a signal handler (lstat only).
bool WatchedFileIsThere() {
  struct stat status {};
  return lstat(watch.file, &status) == 0 && S_ISREG(status.st_mode) &&
         status.st_dev == watch.device && status.st_ino == watch.number;
}

// Only calls that are safe in a signal handler: lstat, unlink, sigaction, raise.
void DeletePartialTarget(int signalNumber) {
  if (watch.watching != 0) {
    if (WatchedFileIsThere()) unlink(watch.file);
    watch.watching = 0;
  }
  os::EndAsTheSignalWould(signalNumber);
}

// Holds the watched signals while the watch changes; the mask before, for Release.
sigset_t Hold() {
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  for (const int signalNumber : WatchedSignals)
    sigaddset(&held, signalNumber);
  sigprocmask(SIG_BLOCK, &held, &before);
  return before;
}

void Release(const sigset_t& before) {
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Where `path` leads, every link resolved, into `resolved` (PATH_MAX bytes). A path whose last
// component does not exist yet cannot be the path of a file just opened on it.
bool ResolvePath(const char* path, char* resolved) {
  return realpath(path, resolved) != nullptr;
}

// A signal ignored when the program started (a run in the background of a shell without job
// control ignores SIGINT) stays ignored.
bool InstallHandlers() {
  for (const int signalNumber : WatchedSignals) {
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) != 0) return false;
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = DeletePartialTarget;
    sigemptyset(&handler.sa_mask);
    for (const int other : WatchedSignals)
      sigaddset(&handler.sa_mask, other);
    if (sigaction(signalNumber, &handler, nullptr) != 0) return false;
  }
  return true;
}

}  // namespace

sigset_t HoldInterruptions() {
  const sigset_t before = Hold();
  if (!handlersInstalled) handlersInstalled = InstallHandlers();
  return before;
}

void ReleaseInterruptions(const sigset_t& before) {
  Release(before);
}

bool WatchPartialTarget(const char* path, FileHandle file) {
  struct stat status {};
  if (path == nullptr || fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  size_t length = 0;
  while (path[length] != '\0') {
    if (++length == PathCapacity) return false;
  }
  const sigset_t before = HoldInterruptions();
  watch.watching = 0;
  if (ResolvePath(path, watch.file)) {
    watch.device = status.st_dev;
    watch.number = status.st_ino;
    watch.watching = handlersInstalled ? 1 : 0;
  }
  Release(before);
  return watch.watching != 0;
}

const char* WatchedTargetFile() {
  if (watch.watching == 0) return nullptr;
  return WatchedFileIsThere() ? watch.file : NoOnesFile;
}

void ForgetPartialTarget() {
  watch.watching = 0;
}

}  // namespace quillo::host
