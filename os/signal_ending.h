// The end of a run by a signal whose handler has done its part (removed a partial file).
#pragma once

namespace quillo::os {

// Ends the process as `signalNumber` itself would have: its action back to the default, raised
// again, delivered once the handler returns. Safe in a signal handler (sigaction and raise
// only).
void EndAsTheSignalWould(int signalNumber);

}  // namespace quillo::os
