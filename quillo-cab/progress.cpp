#include "quillo-cab/progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "os/terminal.h"
#include "os/tree.h"

namespace quillo::cabtool {
namespace {

constexpr double QuietStart = 1.0;      // seconds of work before the line appears
constexpr double RedrawInterval = 0.1;  // at most ten updates a second
constexpr const char* Separator = "  ";
constexpr const char* Cut = "...";     // in front of a file name that lost its beginning
constexpr size_t ShortestCutName = 8;  // columns: a shorter piece of a name says too little

// The unit a size takes (B, KiB, ...) and its divisor.
struct SizeUnit {
  const char* name;
  double divisor;
};

SizeUnit UnitOf(double bytes) {
  static constexpr const char* Units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  size_t unit = 0;
  double divisor = 1;
  while (bytes / divisor >= 1024 && unit + 1 < sizeof Units / sizeof Units[0]) {
    divisor *= 1024;
    ++unit;
  }
  return {Units[unit], divisor};
}

// The number of `bytes` in `unit`, without the unit's name: whole bytes, else one decimal.
std::string Amount(double bytes, const SizeUnit& unit) {
  char text[32];
  std::snprintf(text, sizeof text, unit.divisor == 1 ? "%.0f" : "%.1f", bytes / unit.divisor);
  return text;
}

std::string SizeText(double bytes) {
  const SizeUnit unit = UnitOf(bytes);
  return Amount(bytes, unit) + " " + unit.name;
}

// Whole seconds, rounded up, as M:SS or H:MM:SS.
std::string DurationText(double seconds) {
  constexpr double Longest = 359999999;  // 99999:59:59, beyond which no estimate means much
  const auto whole = static_cast<unsigned long long>(std::ceil(std::min(seconds, Longest)));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
  }
  return text;
}

// Rounded down, so that 100% means done.
unsigned Percent(uint64_t done, uint64_t total) {
  if (total == 0 || done >= total) return 100;
  const auto percent = static_cast<unsigned>(static_cast<double>(done) / total * 100);
  return std::min(percent, 99u);
}

// The end of `text` that takes at most `columns`, begun at a character.
std::string TailWithin(const std::string& text, size_t columns) {
  size_t start = text.size();
  size_t used = 0;
  while (start > 0) {
    size_t begin = start - 1;
    while (begin > 0 && (static_cast<uint8_t>(text[begin]) & 0xC0) == 0x80)
      --begin;
    const size_t width = TextColumns(text.substr(begin, start - begin));
    if (used + width > columns) break;
    used += width;
    start = begin;
  }
  return text.substr(start);
}

void WriteToStandardError(const std::string& text) {
  os::WriteAll(STDERR_FILENO, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

std::string ProgressLine(const ProgressSnapshot& state, int columns) {
  const auto done = static_cast<double>(state.done);
  const auto total = static_cast<double>(state.total);
  std::vector<std::string> parts;
  parts.push_back(std::to_string(Percent(state.done, state.total)) + "%");
  const bool rateKnown = state.elapsed > 0 && state.done > 0;
  const double rate = rateKnown ? done / state.elapsed : 0;
  if (rateKnown && state.done <= state.total)
    parts.push_back(DurationText((total - done) / rate) + " left");
  const SizeUnit unit = UnitOf(total);
  parts.push_back(Amount(done, unit) + "/" + Amount(total, unit) + " " + unit.name);
  if (rateKnown) parts.push_back(SizeText(rate) + "/s");
  if (state.members > 1)
    parts.push_back(std::to_string(state.member + 1) + "/" + std::to_string(state.members));

  const size_t room = columns > 0 ? static_cast<size_t>(columns) - 1 : SIZE_MAX;
  std::string line;
  for (const std::string& part : parts) {
    const size_t needed = (line.empty() ? 0 : 2) + TextColumns(part);
    if (TextColumns(line) + needed > room) return line;
    line += (line.empty() ? "" : Separator) + part;
  }
  if (state.file.empty()) return line;
  // The file follows the member with one space, or the others with the separator.
  const std::string before = state.members > 1 ? " " : Separator;
  const size_t used = TextColumns(line) + before.size();
  if (used >= room) return line;
  const size_t left = room - used;
  const size_t fileColumns = TextColumns(state.file);
  if (fileColumns <= left) return line + before + state.file;
  if (left < ShortestCutName) return line;
  return line + before + Cut + TailWithin(state.file, left - std::string(Cut).size());
}

std::string ProgressErasure(size_t shown, int columns) {
  if (shown == 0) return "";
  if (columns <= 0 || shown <= static_cast<size_t>(columns)) return "\r\033[K";
  // Rewrapped: the cursor is at the end of the last of its rows.
  const size_t rowsAbove = (shown - 1) / static_cast<size_t>(columns);
  return "\r\033[" + std::to_string(rowsAbove) + "A\033[J";
}

ProgressDisplay::ProgressDisplay(bool enabled, uint64_t total, size_t members)
    : enabled_(enabled), start_(enabled ? os::MonotonicSeconds() : 0) {
  state_.total = total;
  state_.members = members;
}

ProgressDisplay::~ProgressDisplay() {
  Finish();
}

void ProgressDisplay::Working(std::string file, size_t member) {
  state_.file = std::move(file);
  state_.member = member;
}

void ProgressDisplay::Advance(uint64_t bytes) {
  state_.done += bytes;
  if (!enabled_) return;
  const double now = os::MonotonicSeconds();
  if (now - start_ < QuietStart || now - lastDraw_ < RedrawInterval) return;
  Draw(now);
}

std::string ProgressDisplay::Erasure() const {
  return ProgressErasure(shownColumns_, os::TerminalColumns(STDERR_FILENO));
}

void ProgressDisplay::Draw(double now) {
  state_.elapsed = now - start_;
  const std::string line = ProgressLine(state_, os::TerminalColumns(STDERR_FILENO));
  // The old line's erasure and the new line in one write, so the line never flickers.
  WriteToStandardError((shownColumns_ > 0 ? Erasure() : std::string("\r\033[K")) + line);
  lastDraw_ = now;
  shownColumns_ = std::max<size_t>(TextColumns(line), 1);
}

void ProgressDisplay::Interrupt() {
  if (shownColumns_ == 0) return;
  WriteToStandardError(Erasure());
  shownColumns_ = 0;
}

void ProgressDisplay::Finish() {
  Interrupt();
  enabled_ = false;
}

}  // namespace quillo::cabtool
