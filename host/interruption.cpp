#include "host/interruption.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

namespace quillo::host {
namespace {

constexpr int WatchedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t PathCapacity = 256;  // 255 characters and the NUL

// The one piece of mutable process-wide state of the program: the handler has no other way to
// learn what to delete. `watching` is cleared before and set after the rest is written, with
// the signals held meanwhile, so that the handler never sees a half-written watch.
struct Watch {
  char path[PathCapacity];
  dev_t device;
  ino_t number;
  volatile sig_atomic_t watching;
};

Watch watch{};
bool handlersInstalled = false;

// Only calls that are safe in a signal handler: stat, unlink, sigaction, raise.
void DeletePartialTarget(int signalNumber) {
  if (watch.watching != 0) {
    struct stat status {};
    if (stat(watch.path, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_dev == watch.device && status.st_ino == watch.number) {
      unlink(watch.path);
    }
    watch.watching = 0;
  }
  EndAsTheSignalWould(signalNumber);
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

void EndAsTheSignalWould(int signalNumber) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signalNumber, &standard, nullptr);
  raise(signalNumber);
}

bool WatchPartialTarget(const char* path, FileHandle file) {
  struct stat status {};
  if (path == nullptr || fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  size_t length = 0;
  while (path[length] != '\0') {
    if (++length == PathCapacity) return false;
  }
  const sigset_t before = Hold();
  watch.watching = 0;
  for (size_t i = 0; i <= length; ++i)
    watch.path[i] = path[i];
  watch.device = status.st_dev;
  watch.number = status.st_ino;
  if (!handlersInstalled) handlersInstalled = InstallHandlers();
  watch.watching = handlersInstalled ? 1 : 0;
  Release(before);
  return handlersInstalled;
}

void ForgetPartialTarget() {
  watch.watching = 0;
}

}  // namespace quillo::host
