// Checks of what the code relies on and the types cannot say (a buffer held while its method is
// current, a joined block inside its buffer). Debug builds and the sanitizer builds the test
// command and the fuzzers run (QUILLO_FAILURE_PLACES) check them: a broken one is a fault of this
// code, never of the input, so it stops the process at once, naming the check. Release builds
// compile them out.
#pragma once

#include <cstdio>
#include <cstdlib>

#if !defined(NDEBUG) || defined(QUILLO_FAILURE_PLACES)
#define QUILLO_INVARIANT(condition) \
  ((condition) ? void(0) : ::quillo::InvariantBroken(#condition, __FILE__, __LINE__))
#else
// Still compiled, never evaluated: a check cannot go stale in release builds alone.
#define QUILLO_INVARIANT(condition) static_cast<void>(sizeof(condition))
#endif

namespace quillo {

[[noreturn]] inline void InvariantBroken(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::abort();
}

}  // namespace quillo
