// A one-line progress display on standard error: percent and time left first, then the bytes
// done of the total, the rate, and the member and file being worked on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quillo-cab/printable.h"  // TextColumns

namespace quillo::cabtool {

// What the line says at one moment.
struct ProgressSnapshot {
  uint64_t done = 0;
  uint64_t total = 0;
  double elapsed = 0;  // seconds
  std::string file;    // as printed (Printable), or empty
  size_t member = 0;   // the cabinet of `file`, counted from 0
  size_t members = 1;  // in the set
};

// The line for `state`, at most `columns` - 1 wide (the last column is left free, since writing
// into it makes some terminals wrap at once; no limit when `columns` is 0), e.g.
// "25%  0:06 left  12.0/48.0 MiB  6.0 MiB/s  2/4 data/big.bin". The parts come in that order
// and each is shown whole or not at all, from the end, so a narrow terminal keeps what matters:
// at 20 columns "25%  0:06 left", never half a number. The percent is rounded down and the time
// left up; done and total share the unit the total takes; the member (`2/4`) is shown for a set
// of more than one cabinet; the file takes what room is left, losing its beginning ("...") when
// it does not fit whole.
std::string ProgressLine(const ProgressSnapshot& state, int columns);

// Shows the line only when `enabled` (standard error is a terminal, and neither -q nor --json)
// and once the work has taken over a second; redraws it at most ten times a second; erases it
// at Finish, and for a moment whenever other text is printed (Interrupt). The width is asked
// at every redraw and erase, so a terminal made narrower (SIGWINCH) since the line was drawn,
// which rewraps the line over several rows, has all of those rows cleared, not only the last.
class ProgressDisplay {
 public:
  // `total` bytes of work over a set of `members` cabinets.
  ProgressDisplay(bool enabled, uint64_t total, size_t members = 1);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // `bytes` more are done.
  void Advance(uint64_t bytes);
  // The file being worked on, as printed, and the member it is in (an index).
  void Working(std::string file, size_t member);
  uint64_t done() const { return state_.done; }
  // Erases the line, if shown, so that other text can be printed; the next Advance redraws it.
  void Interrupt();
  // Erases the line for good.
  void Finish();

 private:
  void Draw(double now);
  std::string Erasure() const;

  bool enabled_;
  ProgressSnapshot state_;
  double start_;
  double lastDraw_ = 0;
  size_t shownColumns_ = 0;  // of the line on the screen; 0 when none is shown
};

// What erases a line `shown` columns wide on a terminal now `columns` wide: a line that has
// become wider than the terminal, rewrapped over several rows with the cursor at its end, is
// cleared from its first row.
std::string ProgressErasure(size_t shown, int columns);

}  // namespace quillo::cabtool
