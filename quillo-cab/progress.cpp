#include "quillo-cab/progress.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "os/terminal.h"
#include "os/tree.h"

namespace quillo::cabtool {
namespace {

constexpr double QuietStart = 1.0;      // seconds of work before the line appears
constexpr double RedrawInterval = 0.1;  // at most ten updates a second
constexpr const char* EraseLine = "\r\033[K";

std::string SizeText(double bytes) {
  static constexpr const char* Units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < sizeof Units / sizeof Units[0]) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, Units[unit]);
  return text;
}

std::string DurationText(double seconds) {
  const auto whole = static_cast<unsigned long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
  }
  return text;
}

void WriteToStandardError(const std::string& text) {
  os::WriteAll(STDERR_FILENO, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

std::string ProgressLine(uint64_t done, uint64_t total, double elapsed, int columns) {
  const unsigned percent = total == 0 ? 100 : static_cast<unsigned>(done * 100 / total);
  std::string line = "quillo-cab: " + SizeText(static_cast<double>(done)) + " of " +
                     SizeText(static_cast<double>(total)) + " (" + std::to_string(percent) + "%)";
  if (elapsed > 0 && done > 0) {
    const double rate = static_cast<double>(done) / elapsed;
    line += ", " + SizeText(rate) + "/s";
    if (done <= total)
      line += ", " + DurationText(static_cast<double>(total - done) / rate) + " left";
  }
  // The last column is left free: writing into it makes some terminals wrap at once.
  if (columns > 1 && line.size() >= static_cast<size_t>(columns)) line.resize(columns - 1);
  return line;
}

ProgressDisplay::ProgressDisplay(bool enabled, uint64_t total, size_t members)
    : enabled_(enabled),
      total_(total),
      members_(members),
      start_(enabled ? os::MonotonicSeconds() : 0) {}

void ProgressDisplay::Working(std::string file, size_t member) {
  file_ = std::move(file);
  member_ = member;
}

ProgressDisplay::~ProgressDisplay() {
  Finish();
}

void ProgressDisplay::Advance(uint64_t bytes) {
  done_ += bytes;
  if (!enabled_) return;
  const double now = os::MonotonicSeconds();
  if (now - start_ < QuietStart || now - lastDraw_ < RedrawInterval) return;
  Draw(now);
}

void ProgressDisplay::Draw(double now) {
  WriteToStandardError(
      EraseLine + ProgressLine(done_, total_, now - start_, os::TerminalColumns(STDERR_FILENO)));
  lastDraw_ = now;
  shown_ = true;
}

void ProgressDisplay::Interrupt() {
  if (!shown_) return;
  WriteToStandardError(EraseLine);
  shown_ = false;
}

void ProgressDisplay::Finish() {
  Interrupt();
  enabled_ = false;
}

}  // namespace quillo::cabtool
