// The terminal and the clock, for a progress display.
#pragma once

#include <cstdint>

namespace quillo::os {

// True when `descriptor` is a terminal.
bool IsTerminal(int descriptor);

// The width of the terminal at `descriptor` in columns, or 0 when it is not known.
int TerminalColumns(int descriptor);

// Seconds from a fixed but unspecified start, never going back.
double MonotonicSeconds();

}  // namespace quillo::os
