/*
 * Counts the calls made to each wrapped point, decides from a plan in the environment which of
 * them fail, and reports the totals when the process ends. Consult reads the plan once, on its
 * first call, and later calls only compare counters with it. A constructor records the open
 * descriptors before main, and a destructor subtracts that number from those open at the end. A
 * run killed by a signal runs no destructors and so leaves no report.
 */
#include "tests/reliability/fault_plan.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quillo::fault_plan {
namespace {

// Entry i of the plan is spread over the three arrays at the same index; only the first count
// entries are valid.
struct Plan {
  static constexpr int MaxFaults = 8;
  int count = 0;
  int point[MaxFaults] = {};
  long call[MaxFaults] = {};
  Effect effect[MaxFaults] = {};
};

long calls[MaxPoints] = {};
int fired = 0;

// Parses items of the form name:call[:short|:stop], separated by commas.
// LowWrite:3:short,DeleteFileA:1 gives two entries: the third write is short and the first delete
// fails. Items without a colon or with an unknown name are skipped, and an unset variable gives an
// empty plan.
Plan ReadPlan() {
  Plan plan;
  const char* text = std::getenv("QUILLO_FAULT_PLAN");
  if (text == nullptr) return plan;
  std::string rest = text;
  while (!rest.empty() && plan.count < Plan::MaxFaults) {
    const size_t comma = rest.find(',');
    const std::string item = rest.substr(0, comma);
    // The item is removed before any continue, so a malformed one cannot keep the loop going.
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    const size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = item.substr(0, colon);
    for (int p = 0; p < PointCount; ++p) {
      if (name != PointNames[p]) continue;
      plan.point[plan.count] = p;
      // strtol stops at the next colon, so 3:short gives 3.
      plan.call[plan.count] = std::strtol(item.c_str() + colon + 1, nullptr, 10);
      plan.effect[plan.count] = item.find(":short") != std::string::npos  ? Effect::Short
                                : item.find(":stop") != std::string::npos ? Effect::Stop
                                                                          : Effect::Fail;
      ++plan.count;
    }
  }
  return plan;
}

// Descriptors above the standard streams; those of a tool running the program (a memory
// checker keeps its own far up) are not counted.
int OpenDescriptors() {
  constexpr int ToolDescriptors = 1000;
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(listing)) {
    const int descriptor = std::atoi(entry->d_name);
    // The entries "." and ".." convert to 0 and drop out with the standard streams; the descriptor
    // of the listing itself is left out too.
    if (descriptor > 2 && descriptor < ToolDescriptors && descriptor != dirfd(listing)) ++count;
  }
  closedir(listing);
  return count;
}

int descriptorsAtStart = 0;

__attribute__((constructor)) void CountDescriptorsAtStart() {
  descriptorsAtStart = OpenDescriptors();
}

// Runs after every static destructor, so that the client's teardown is counted too.
__attribute__((destructor)) void WriteReport() {
  const char* path = std::getenv("QUILLO_FAULT_REPORT");
  if (path == nullptr) return;
  // Counted before the report is opened, so that its own descriptor is not included.
  const int stillOpen = OpenDescriptors() - descriptorsAtStart;
  const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return;
  char line[96];
  for (int p = 0; p < PointCount; ++p) {
    const int length = std::snprintf(line, sizeof line, "%s %ld\n", PointNames[p], calls[p]);
    if (write(file, line, static_cast<size_t>(length)) != length) break;
  }
  const int length = std::snprintf(line, sizeof line, "fired %d\nopen %d\n", fired, stillOpen);
  if (write(file, line, static_cast<size_t>(length)) != length) {
    // Nothing to do: a missing line makes the test fail.
  }
  close(file);
}

}  // namespace

// Counts the call and tells what the plan does to it.
Effect Consult(int point) {
  static const Plan plan = ReadPlan();
  // Counting starts at 1, so a plan entry with call 0 never matches.
  const long call = ++calls[point];
  for (int i = 0; i < plan.count; ++i) {
    if (plan.point[i] == point && plan.call[i] == call) {
      ++fired;
      // A stop suspends the process until it is continued, and the call then goes ahead as if
      // unplanned, though it still counts as fired.
      if (plan.effect[i] != Effect::Stop) return plan.effect[i];
      raise(SIGSTOP);
      return Effect::None;
    }
  }
  return Effect::None;
}

}  // namespace quillo::fault_plan
