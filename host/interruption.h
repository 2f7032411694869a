// A run interrupted by SIGINT, SIGTERM or SIGHUP ends as a failed run does: the partial target
// it created or truncated is deleted, then the process ends as the signal would have ended it.
//
// The watched target is process-wide: a signal handler can reach nothing else. It is set and
// cleared only from the program's one thread.
#pragma once

#include <signal.h>

#include "host/files.h"

namespace quillo::host {

// Installs the handlers (once) and holds the three signals until ReleaseInterruptions, so that a
// target opened while they are held is watched before any of them can end the run: a signal
// that arrives meanwhile waits, and then finds the target watched. The mask to restore.
sigset_t HoldInterruptions();
// Restores the mask HoldInterruptions answered; a signal held meanwhile is delivered now.
void ReleaseInterruptions(const sigset_t& before);

// Watches the file `file` was just opened on (created or truncated) for writing, through
// `path`: should one of the three signals arrive before ForgetPartialTarget, that file is
// deleted, provided it is still at the place `path` led to when it was opened (every symbolic
// link resolved; a link at `path` stays). A file put there since is kept. A `file` on anything
// but a regular file (a FIFO, a device) is not watched, and neither is a path of more than 255
// characters. Installs the handlers on first use; replaces an earlier watch. True when the
// target is watched.
bool WatchPartialTarget(const char* path, FileHandle file);

// Where the watched file lies: the path it was opened through with every symbolic link
// resolved, so that deleting it removes the file written and leaves a link that led to it.
// Null when nothing is watched; the empty text when that place no longer holds the file opened
// (it was removed, or another was put there), which is then no one's to delete.
const char* WatchedTargetFile();

// Ends the watch: the target stays whatever signal arrives later.
void ForgetPartialTarget();

}  // namespace quillo::host
