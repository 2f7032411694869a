// The progress line's text; the display itself is seen in a terminal by the end-to-end tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "quillo-cab/progress.h"

namespace quillo::cabtool {
namespace {

TEST(ProgressLineTest, SaysDoneTotalRateAndTimeLeft) {
  EXPECT_EQ(ProgressLine(12u << 20, 48u << 20, 2.0, 0),
            "quillo-cab: 12.0 MiB of 48.0 MiB (25%), 6.0 MiB/s, 0:06 left");
}

TEST(ProgressLineTest, HoursWhenLong) {
  EXPECT_EQ(ProgressLine(1024, 1024 + 1024 * 3700, 1.0, 0),
            "quillo-cab: 1.0 KiB of 3.6 MiB (0%), 1.0 KiB/s, 1:01:40 left");
}

TEST(ProgressLineTest, NoRateBeforeAnyByte) {
  EXPECT_EQ(ProgressLine(0, 100, 1.5, 0), "quillo-cab: 0 B of 100 B (0%)");
}

TEST(ProgressLineTest, FitsTheTerminalLeavingTheLastColumn) {
  const std::string line = ProgressLine(12u << 20, 48u << 20, 2.0, 20);
  EXPECT_EQ(line, "quillo-cab: 12.0 Mi");
}

// What a display writes to standard error while `work` runs, caught in a file.
template <typename Work>
std::string StandardErrorOf(Work work) {
  std::fflush(stderr);
  char path[] = "/tmp/quillo-progress-XXXXXX";
  const int caught = mkstemp(path);
  const int saved = dup(STDERR_FILENO);
  dup2(caught, STDERR_FILENO);
  work();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  char buffer[256];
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
