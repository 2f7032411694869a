#include "quillo-cab/interruption.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

#include "os/signal_ending.h"

namespace quillo::cabtool {
namespace {

constexpr int WatchedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t NameCapacity = 64;  // 63 characters and the NUL; ".quillo-cab-PID-N.tmp" fits

// The one piece of mutable process-wide state of the tool: the handler has no other way to
// learn what to remove. `watching` is cleared before and set after the rest is written, with
// the signals held meanwhile, so that the handler never sees a half-written watch.
struct Watch {
  int directory;
  char name[NameCapacity];
  dev_t device;
  ino_t number;
  volatile sig_atomic_t watching;
};

Watch watch{};

// Only calls that are safe in a signal handler: fstatat, unlinkat, sigaction, raise.
void RemoveTemporaryFile(int signalNumber) {
  if (watch.watching != 0) {
    struct stat status {};
    if (fstatat(watch.directory, watch.name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_dev == watch.device && status.st_ino == watch.number) {
      unlinkat(watch.directory, watch.name, 0);
    }
    watch.watching = 0;
  }
  os::EndAsTheSignalWould(signalNumber);
}

sigset_t WatchedSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signalNumber : WatchedSignals)
    sigaddset(&set, signalNumber);
  return set;
}

}  // namespace

void HandleInterruptions() {
  signal(SIGPIPE, SIG_IGN);
  for (const int signalNumber : WatchedSignals) {
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = RemoveTemporaryFile;
    handler.sa_mask = WatchedSet();
    sigaction(signalNumber, &handler, nullptr);
  }
}

InterruptionHold::InterruptionHold() {
  const sigset_t held = WatchedSet();
  sigprocmask(SIG_BLOCK, &held, &before_);
}

InterruptionHold::~InterruptionHold() {
  sigprocmask(SIG_SETMASK, &before_, nullptr);
}

void WatchTemporaryFile(int directory, const char* name, int descriptor) {
  const InterruptionHold hold;
  watch.watching = 0;
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return;
  size_t length = 0;
  while (name[length] != '\0') {
    if (++length == NameCapacity) return;
  }
  for (size_t i = 0; i <= length; ++i)
    watch.name[i] = name[i];
  watch.directory = directory;
  watch.device = status.st_dev;
  watch.number = status.st_ino;
  watch.watching = 1;
}

void ForgetTemporaryFile() {
  watch.watching = 0;
}

}  // namespace quillo::cabtool
