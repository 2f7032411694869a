// A run interrupted by SIGINT, SIGTERM or SIGHUP ends as a failed run does: the partial target
// it created or truncated is deleted, then the process ends as the signal would have ended it.
//
// The watched target is process-wide: a signal handler can reach nothing else. It is set and
// cleared only from the program's one thread.
#pragma once

#include "host/files.h"

namespace quillo::host {

// Watches `path`, which `file` was just opened on (created or truncated) for writing: should
// one of the three signals arrive before ForgetPartialTarget, the file at `path` is deleted,
// provided it is still the regular file `file` is open on (so a file put there since is kept).
// A `file` on anything but a regular file (a FIFO, a device) is not watched, and neither is a
// path of more than 255 characters. Installs the handlers on first use; replaces an earlier
// watch. True when the target is watched.
bool WatchPartialTarget(const char* path, FileHandle file);

// Ends the watch: the target stays whatever signal arrives later.
void ForgetPartialTarget();

// For a handler of `signalNumber` that has done its part: ends the process as the signal itself
// would have (its action back to the default, raised again, delivered once the handler
// returns). Safe in a signal handler.
void EndAsTheSignalWould(int signalNumber);

}  // namespace quillo::host
