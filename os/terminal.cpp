/*
 * Answers three questions straight from the system, keeping no state between calls.
 */
#include "os/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <ctime>

namespace quillo::os {

bool IsTerminal(int descriptor) {
  return isatty(descriptor) == 1;
}

int TerminalColumns(int descriptor) {
  struct winsize size {};
  if (ioctl(descriptor, TIOCGWINSZ, &size) != 0) return 0;
  // A terminal that reports a width of 0 gives the same answer as a failed query.
  return size.ws_col;
}

double MonotonicSeconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace quillo::os
