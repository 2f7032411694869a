/*
 * Ignores SIGPIPE process-wide, so write returns -1 with EPIPE once readers are gone.
 */
#include "host/process.h"

#include <signal.h>

namespace quillo::host {

void IgnoreBrokenPipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace quillo::host
