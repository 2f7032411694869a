// The report a test-only faulty program writes at its end (QUILLO_FAULT_REPORT, see
// fault_plan.h), read back by the end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace quillo::test {

// What the fault plan reported at the end of a run.
struct Report {
  std::map<std::string, int> calls;
  int fired = -1;
  int open = -1;

  int Calls(const std::string& point) const {
    const auto found = calls.find(point);
    return found == calls.end() ? 0 : found->second;
  }
};

inline Report ReadReport(const std::string& path) {
  Report report;
  std::ifstream in(path);
  std::string name;
  int value = 0;
  while (in >> name >> value) {
    if (name == "fired") {
      report.fired = value;
    } else if (name == "open") {
      report.open = value;
    } else {
      report.calls[name] = value;
    }
  }
  return report;
}

// Every plan of one fault that a run like `baseline` allows: each call of each of `points` in
// turn, and each call of the `transfers` (the calls that move bytes) once more made short.
template <size_t N>
std::vector<std::string> SingleFaultPlans(const char* const (&points)[N], const Report& baseline,
                                          const std::vector<std::string>& transfers) {
  std::vector<std::string> plans;
  for (const char* point : points) {
    const std::string name = point;
    const bool transfer = std::find(transfers.begin(), transfers.end(), name) != transfers.end();
    for (int call = 1; call <= baseline.Calls(name); ++call) {
      plans.push_back(name + ":" + std::to_string(call));
      if (transfer) plans.push_back(name + ":" + std::to_string(call) + ":short");
    }
  }
  return plans;
}

// A listed call that no run makes never fails, so plans built from runs would pass without
// trying it: each of `points` is made by at least one of the runs that `reports` describe.
template <size_t N>
void ExpectEveryPointCalled(const char* const (&points)[N], const std::vector<Report>& reports) {
  for (const char* point : points) {
    int calls = 0;
    for (const Report& report : reports)
      calls += report.Calls(point);
    EXPECT_GT(calls, 0) << point << " is listed but no scenario calls it";
  }
}

}  // namespace quillo::test
