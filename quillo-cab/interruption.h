// quillo-cab ended by SIGINT, SIGTERM or SIGHUP while it writes a file leaves no temporary file
// behind: the one being written is removed, then the process ends as the signal would have
// ended it. SIGPIPE is ignored, so that a write to a pipe without a reader fails as any write
// does and is reported, instead of ending the run with the temporary file still there.
//
// The watched file is process-wide: a signal handler can reach nothing else. It is set and
// cleared only from the tool's one thread, with the signals held while it changes.
#pragma once

#include <signal.h>

namespace quillo::cabtool {

// Installs the handlers (a signal ignored when the tool started, as SIGINT is in the
// background of a shell without job control, stays ignored) and ignores SIGPIPE. Called once,
// before anything is written.
void HandleInterruptions();

// Holds SIGINT, SIGTERM and SIGHUP while it lives, so that a temporary file is never created
// without being watched: one that arrives meanwhile is handled once the hold ends.
class InterruptionHold {
 public:
  InterruptionHold();
  ~InterruptionHold();
  InterruptionHold(const InterruptionHold&) = delete;
  InterruptionHold& operator=(const InterruptionHold&) = delete;

 private:
  sigset_t before_;  // the signal mask before
};

// Watches the temporary file `name` in `directory` (a descriptor that stays open until
// ForgetTemporaryFile), which `descriptor` was just created on: should one of the signals
// arrive, the file of that name is removed provided it is still the one `descriptor` is open on.
// Replaces an earlier watch; a name of more than 63 characters is not watched.
void WatchTemporaryFile(int directory, const char* name, int descriptor);

// Ends the watch: called once the file has its own name, or has been removed.
void ForgetTemporaryFile();

}  // namespace quillo::cabtool
