// A one-line progress display on standard error: bytes done of the total, the rate and the
// time left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillo::cabtool {

// The line shown for `done` of `total` bytes after `elapsed` seconds, at most `columns` wide
// (no limit when 0), e.g. "quillo-cab: 12.0 MiB of 48.0 MiB (25%), 6.0 MiB/s, 0:06 left".
std::string ProgressLine(uint64_t done, uint64_t total, double elapsed, int columns);

// Shows the line only when `enabled` (standard error is a terminal, and neither -q nor --json)
// and once the work has taken over a second; redraws it at most ten times a second; erases it
// at Finish, and for a moment whenever other text is printed (Interrupt).
class ProgressDisplay {
 public:
  // `total` bytes of work over a set of `members` cabinets.
  ProgressDisplay(bool enabled, uint64_t total, size_t members);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // `bytes` more are done.
  void Advance(uint64_t bytes);
  // The file being worked on, as printed, and the member it is in (an index).
  void Working(std::string file, size_t member);
  uint64_t done() const { return done_; }
  // Erases the line, if shown, so that other text can be printed; the next Advance redraws it.
  void Interrupt();
  // Erases the line for good.
  void Finish();

 private:
  void Draw(double now);

  bool enabled_;
  uint64_t total_;
  size_t members_;
  uint64_t done_ = 0;
  std::string file_;
  size_t member_ = 0;
  double start_;
  double lastDraw_ = 0;
  bool shown_ = false;
};

}  // namespace quillo::cabtool
