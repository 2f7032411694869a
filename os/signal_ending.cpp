/*
 * Restores the default action before raising, because raise would otherwise run the installed
 * handler again.
 */
#include "os/signal_ending.h"

#include <signal.h>

namespace quillo::os {

void EndAsTheSignalWould(int signalNumber) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signalNumber, &standard, nullptr);
  raise(signalNumber);
}

}  // namespace quillo::os
