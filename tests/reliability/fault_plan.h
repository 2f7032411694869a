// The fault plan of a test-only build of a program: the calls its shim wraps (the linker's
// --wrap) are counted here and, when the plan names one, made to fail. A shim defines the names
// of its points, one per wrapped call, and asks Consult at each call; this file reads the plan
// and writes the report.
//
// QUILLO_FAULT_PLAN: points separated by commas, each "Function:k" (the k-th call of Function
// fails), "Function:k:short" (the k-th read or write moves half of its bytes) or
// "Function:k:stop" (the process stops itself, SIGSTOP, just before the k-th call, which then
// runs as usual once the process is continued).
// QUILLO_FAULT_REPORT: a file that gets, at process end, one line "Function calls" per function
// and the lines "fired N" (how many planned faults were applied) and "open N" (descriptors open
// at the end that were not open at the start).
//
// The process has one plan; its calls come from one thread.
#pragma once

namespace quillo::fault_plan {

enum class Effect { None, Fail, Short, Stop };

// Defined by the shim: its points' names, as the plan and the report name them.
extern const char* const PointNames[];
extern const int PointCount;
inline constexpr int MaxPoints = 64;

// Counts a call of `point` and tells what the plan does to it (after a stop, once continued,
// None).
Effect Consult(int point);

// A read or write of `count` through `move` (called with the count to move) as the plan says:
// `failed` when it fails, half of `count` moved when it is made short.
template <typename Result, typename Count, typename Move>
Result Transfer(int point, Count count, Result failed, Move move) {
  switch (Consult(point)) {
    case Effect::Fail:
      return failed;
    case Effect::Short:
      return move(count / 2);
    case Effect::None:
    case Effect::Stop:  // the stop is over once Consult returns
      break;
  }
  return move(count);
}

}  // namespace quillo::fault_plan
