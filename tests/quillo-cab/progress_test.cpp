// The progress line's text; the display itself is seen in a terminal by the end-to-end tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "quillo-cab/progress.h"

namespace quillo::cabtool {
namespace {

// Checks the text of the progress line, the escape sequences that erase it, and that a disabled or
// quickly finished display stays silent. At builds snapshots for a table, whose rows pass through
// ProgressLine at a given width and are compared character for character. The erasure is compared
// as plain strings. The display itself runs inside StandardErrorOf, which points standard error at
// a temporary file and returns what was written.
ProgressSnapshot At(uint64_t done, uint64_t total, double elapsed, std::string file = "",
                    size_t member = 0, size_t members = 1) {
  ProgressSnapshot state;
  state.done = done;
  state.total = total;
  state.elapsed = elapsed;
  state.file = std::move(file);
  state.member = member;
  state.members = members;
  return state;
}

struct LineCase {
  const char* name;
  ProgressSnapshot state;
  // Width of the terminal; 0 sets no limit, so the whole line is expected.
  int columns;
  std::string line;
};

class ProgressLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineTest, SaysWhatFitsWhole) {
  const LineCase& row = GetParam();
  const std::string line = ProgressLine(row.state, row.columns);
  EXPECT_EQ(line, row.line);
  // The line has to stay strictly below the width, so a text of 14 columns needs a terminal of 15.
  // A width of 0 has no such bound to check.
  if (row.columns > 0) {
    EXPECT_LT(TextColumns(line), static_cast<size_t>(row.columns));
  }
}

// 12 MiB in 2 s is 6 MiB/s, so the 36 MiB left take 6 s. The member index counts from 0: 1 of 4 is
// shown as 2/4.
const ProgressSnapshot Quarter = At(12u << 20, 48u << 20, 2.0, "data/big.bin", 1, 4);

// Time left is the remaining bytes over the mean rate, rounded up: 2200 bytes at 1000 B/s give
// 0:03, and 3700 s give 1:01:40. In the deep file's row, the parts before the name take 46
// columns, so a width of 64 leaves 17: three dots and the last 14 characters. At 49 only two
// columns remain, and the name is left out.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgressLineTest,
    testing::Values(
        LineCase{"PercentTimeLeftBytesRateMemberAndFile", Quarter, 0,
                 "25%  0:06 left  12.0/48.0 MiB  6.0 MiB/s  2/4 data/big.bin"},
        LineCase{"NoMemberForASingleCabinet", At(12u << 20, 48u << 20, 2.0, "a.txt"), 0,
                 "25%  0:06 left  12.0/48.0 MiB  6.0 MiB/s  a.txt"},
        LineCase{"FortyColumnsDropWholeParts", Quarter, 40, "25%  0:06 left  12.0/48.0 MiB"},
        LineCase{"TwentyColumnsKeepPercentAndTimeLeft", Quarter, 20, "25%  0:06 left"},
        LineCase{"FourteenColumnsAreTooFewForTheTimeLeft", Quarter, 14, "25%"},
        LineCase{"TooNarrowForAnything", Quarter, 3, ""},
        LineCase{"TheLastColumnStaysFree", Quarter, 15, "25%  0:06 left"},
        LineCase{"TimeLeftRoundedUp", At(1000, 3200, 1.0), 0,
                 "31%  0:03 left  1.0/3.1 KiB  1000 B/s"},
        LineCase{"HoursWhenLong", At(1024, 1024 + 1024 * 3700, 1.0), 0,
                 "0%  1:01:40 left  0.0/3.6 MiB  1.0 KiB/s"},
        LineCase{"OneUnitForDoneAndTotal", At(900u << 10, 3u << 30, 1.0), 0,
                 "0%  58:15 left  0.0/3.0 GiB  900.0 KiB/s"},
        LineCase{"NoRateBeforeAnyByte", At(0, 100, 1.5), 0, "0%  0/100 B"},
        LineCase{"NinetyNineUntilDone", At(999999, 1000000, 1.0), 0,
                 "99%  0:01 left  976.6/976.6 KiB  976.6 KiB/s"},
        LineCase{"ADeepFileLosesItsBeginning",
                 At(12u << 20, 48u << 20, 2.0, "a/very/deep/folder/of/the/set/name.bin", 1, 4), 64,
                 "25%  0:06 left  12.0/48.0 MiB  6.0 MiB/s  2/4 ...e/set/name.bin"},
        LineCase{"WideCharactersCountDouble",
                 At(12u << 20, 48u << 20, 2.0, "\xE6\x96\x87\xE6\x9B\xB8/\xE5\x90\x8D.txt", 1, 4),
                 57, "25%  0:06 left  12.0/48.0 MiB  6.0 MiB/s  2/4 .../\xE5\x90\x8D.txt"},
        LineCase{
            "LettersBeyondAsciiTakeOneColumnEach",
            At(12u << 20, 48u << 20, 2.0, "caf\xC3\xA9/r\xC3\xA9sum\xC3\xA9.txt", 1, 4), 62,
            "25%  0:06 left  12.0/48.0 MiB  6.0 MiB/s  2/4 caf\xC3\xA9/r\xC3\xA9sum\xC3\xA9.txt"},
        LineCase{"NoPieceOfANameTooShortToSay", Quarter, 49,
                 "25%  0:06 left  12.0/48.0 MiB  6.0 MiB/s  2/4"}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// The first argument is the columns the old line took, the second the present width. 60 columns at
// width 25 fill three rows, so the cursor goes up two and clears to the end of the screen.
TEST(ProgressErasureTest, ClearsEveryRowOfALineRewrappedByANarrowerTerminal) {
  EXPECT_EQ(ProgressErasure(0, 80), "");
  EXPECT_EQ(ProgressErasure(30, 80), "\r\033[K");
  EXPECT_EQ(ProgressErasure(25, 25), "\r\033[K");  // fits exactly: one row
  EXPECT_EQ(ProgressErasure(50, 25), "\r\033[1A\033[J");
  EXPECT_EQ(ProgressErasure(60, 25), "\r\033[2A\033[J");
  EXPECT_EQ(ProgressErasure(60, 0), "\r\033[K");  // width unknown
}

// What a display writes to standard error while `work` runs, caught in a file.
template <typename Work>
std::string StandardErrorOf(Work work) {
  // Text already buffered must go to the real standard error before the descriptor is switched.
  std::fflush(stderr);
  char path[] = "/tmp/quillo-progress-XXXXXX";
  // mkstemp writes the chosen name into path, which unlink needs later.
  const int caught = mkstemp(path);
  const int saved = dup(STDERR_FILENO);
  dup2(caught, STDERR_FILENO);
  work();
  // Flushed before the descriptor is restored, or buffered output would miss the file.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  char buffer[256];
  // The duplicated descriptors share one file offset, which the writes left at the end.
  lseek(caught, 0, SEEK_SET);
  for (ssize_t got; (got = read(caught, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  close(caught);
  unlink(path);
  return text;
}

TEST(ProgressDisplayTest, ADisabledDisplayWritesNothing) {
  const std::string written = StandardErrorOf([] {
    ProgressDisplay display(false, 100, 1);
    display.Advance(50);
    display.Interrupt();
    display.Advance(50);
    display.Finish();
  });
  EXPECT_EQ(written, "");
}

// The work is complete at once, so no line is drawn and Finish has nothing to erase.
TEST(ProgressDisplayTest, QuickWorkShowsNothingEvenWhenEnabled) {
  const std::string written = StandardErrorOf([] {
    ProgressDisplay display(true, 100, 1);
    display.Advance(100);
    display.Finish();
  });
  EXPECT_EQ(written, "");
}

}  // namespace
}  // namespace quillo::cabtool
