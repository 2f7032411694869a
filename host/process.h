// The process's own set-up on this host.
#pragma once

namespace quillo::host {

// Makes a write to a pipe whose reader has gone fail with an error instead of ending the
// process, so that a target FIFO closed early fails the run like any failed write and the exit
// status stays 0. Call once at start-up, before anything is written.
void IgnoreBrokenPipes();

}  // namespace quillo::host
