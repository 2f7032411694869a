// The program run as a user runs it, with the host layer's calls made to fail one at a time:
// every call of every kind that the run makes (allocation, open, read, write, close, seek, the
// time, attribute and delete calls, the window calls), and every read and write made short.
//
// Whatever fails, the program exits 0 without a word and leaves no descriptor open; the cabinets
// and every other file are unchanged; the target is absent, exactly the stored file, or as it was
// before the run (never selected, or read-only).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/reliability/fault_report.h"
#include "tests/support/cabinet_builder.h"
#include "tests/support/workspace.h"

namespace quillo {
namespace {

using test::Bytes;
using test::SetFile;
using test::SetFolder;
using test::TypeMszip;
using test::TypeStored;

constexpr uint16_t ReadOnlyAttribute = 0x01;
constexpr uint16_t LeapDay = (44 << 9) | (2 << 5) | 29;            // 2024-02-29
constexpr uint16_t Afternoon = (13 << 11) | (14 << 5) | (16 / 2);  // 13:14:16

const char* const FaultPoints[] = {
#define QUILLO_WRAPPED_CALL(name, symbol, returnType, parameters) #name,
#include "tests/reliability/wrapped_host_calls.h"
#undef QUILLO_WRAPPED_CALL
};

using test::ReadReport;
using test::Report;

// One use of the program: the files it starts with and what a run without faults leaves.
struct Scenario {
  const char* name;
  std::vector<test::BuiltCabinet> cabinets;
  std::vector<std::string> arguments;  // the cabinet path and the stored name; the target follows
  std::optional<Bytes> preexisting;    // a target present before the run
  mode_t preexistingMode = 0644;
  std::optional<Bytes> extracted;    // what a run without faults writes; none: the target stays
  bool baselineKeepsTarget = false;  // without faults the pre-existing target stays as it was
  int64_t storedTime = test::UtcSeconds(2024, 1, 1, 12, 0, 0);
  bool storedReadOnly = false;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

SetFile File(const std::string& name, Bytes data, uint16_t attributes = 0x20,
             uint16_t date = 0x5821, uint16_t time = 0x6000) {
  return SetFile{name, std::move(data), date, time, attributes};
}

std::vector<test::BuiltCabinet> OneFolder(uint16_t type, std::vector<SetFile> files,
                                          test::SetOptions options = {}) {
  SetFolder folder;
  folder.compressionType = type;
  folder.files = std::move(files);
  return test::BuildSet({folder}, options);
}

Scenario Make(const char* name, std::vector<test::BuiltCabinet> cabinets, const char* wanted) {
  Scenario scenario;
  scenario.name = name;
  scenario.cabinets = std::move(cabinets);
  scenario.arguments = {"cabinet1.cab", wanted};
  return scenario;
}

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> scenarios;
  const Bytes text = test::TextBytes(5000, 41);
  const std::vector<SetFile> three = {File("a.txt", test::ToBytes("alpha\n")), File("b.txt", text),
                                      File("c.txt", test::TextBytes(700, 42))};
  {
    Scenario s = Make("StoredFile", OneFolder(TypeStored, three), "B.TXT");
    s.extracted = text;
    scenarios.push_back(s);
  }
  {
    const Bytes big = test::TextBytes(70000, 43);
    Scenario s =
        Make("ReadOnlyMszipFileOverThreeBlocks",
             OneFolder(TypeMszip, {File("first", text),
                                   File("big.txt", big, ReadOnlyAttribute, LeapDay, Afternoon)}),
             "big.txt");
    s.extracted = big;
    s.storedTime = test::UtcSeconds(2024, 2, 29, 13, 14, 16);
    s.storedReadOnly = true;
    scenarios.push_back(s);
  }
  {
    test::SetOptions options;
    options.blocksPerCabinet = 2;
    const Bytes big = test::RandomBytes(90000, 44);
    Scenario s = Make("FileAcrossASplitBlockOfTwoCabinets",
                      OneFolder(TypeMszip,
                                {File("first.txt", text), File("big.bin", big),
                                 File("last.txt", test::TextBytes(3000, 45))},
                                options),
                      "big.bin");
    s.extracted = big;
    scenarios.push_back(s);
  }
  {
    Scenario s = Make("PreexistingTargetReplaced", OneFolder(TypeMszip, three), "c.txt");
    s.preexisting = test::ToBytes(std::string(9000, 'o'));
    s.extracted = test::TextBytes(700, 42);
    scenarios.push_back(s);
  }
  {
    Scenario s = Make("NoFileOfThatName", OneFolder(TypeStored, three), "d.txt");
    s.preexisting = test::ToBytes("kept\n");
    s.baselineKeepsTarget = true;
    scenarios.push_back(s);
  }
  {
    std::vector<test::CabinetBuilder> set = test::DescribeSet({SetFolder{TypeMszip, {}, three}});
    set.front().folders().front().blocks.front().checksum = test::Checksum::Wrong;
    Scenario s =
        Make("DamagedBlockDeletesTheTarget", {{"cabinet1.cab", set.front().Build()}}, "b.txt");
    s.preexisting = test::ToBytes("old\n");
    scenarios.push_back(s);
  }
  {
    Scenario s = Make("ReadOnlyTargetIsKept", OneFolder(TypeStored, three), "a.txt");
    s.preexisting = test::ToBytes("read-only\n");
    s.preexistingMode = 0444;
    s.baselineKeepsTarget = true;
    scenarios.push_back(s);
  }
  return scenarios;
}

// valgrind's memcheck, failing on any error or leak, when QUILLO_VALGRIND names it; else none.
// With it set, every run of these tests goes under it: the ctest test valgrind_end_to_end runs
// the ValgrindTest cases so, and `QUILLO_VALGRIND=$(command -v valgrind) reliability_tests`
// checks every fault plan too.
std::vector<std::string> MemoryChecker() {
  const char* valgrind = std::getenv("QUILLO_VALGRIND");
  if (valgrind == nullptr) return {};
  return {valgrind,
          "--quiet",
          "--error-exitcode=99",
          "--leak-check=full",
          "--errors-for-leak-kinds=definite,indirect",
          "--show-leak-kinds=definite,indirect"};
}

// The program in a fresh workspace holding the scenario's files, run with a fault plan.
class Workspace {
 public:
  explicit Workspace(const Scenario& scenario) : scenario_(scenario) {
    for (const test::BuiltCabinet& cabinet : scenario.cabinets) {
      EXPECT_TRUE(test::WriteWholeFile(directory_ / cabinet.name, cabinet.bytes));
    }
    if (scenario.preexisting) {
      EXPECT_TRUE(test::WriteWholeFile(target(), *scenario.preexisting));
      EXPECT_EQ(chmod(target().c_str(), scenario.preexistingMode), 0);
    }
    before_ = test::InspectFile(target());
    others_ = Others();
  }
  ~Workspace() { chmod(target().c_str(), 0600); }

  std::string target() const { return directory_ / "target"; }

  // Runs the program (under the memory checker when there is one); the report of its fault plan.
  Report Run(const std::string& plan) {
    static const std::vector<std::string> tool = MemoryChecker();
    const std::string reportPath = directory_ / "report";
    setenv("QUILLO_FAULT_PLAN", plan.c_str(), 1);
    setenv("QUILLO_FAULT_REPORT", reportPath.c_str(), 1);
    std::vector<std::string> arguments = tool;
    arguments.push_back(QUILLO_FAULTY_PROGRAM);
    arguments.insert(arguments.end(), scenario_.arguments.begin(), scenario_.arguments.end());
    arguments.push_back("target");
    const std::string program = arguments.front();
    arguments.erase(arguments.begin());
    result_ = test::RunProgram(program, arguments, directory_.path());
    unsetenv("QUILLO_FAULT_PLAN");
    unsetenv("QUILLO_FAULT_REPORT");
    Report report = ReadReport(reportPath);
    std::remove(reportPath.c_str());
    return report;
  }

  // The rules every run must keep, whatever failed. `deleteMayFail`: the plan makes the delete
  // of a failed target fail, so a partial target may stay behind (as a prefix of the file).
  void ExpectSoundOutcome(const std::string& plan, const Report& report) const {
    SCOPED_TRACE("fault plan \"" + plan + "\"");
    EXPECT_EQ(result_.exitCode, 0);
    EXPECT_EQ(result_.standardOutput, "");
    EXPECT_EQ(result_.standardError, "");
    EXPECT_EQ(report.open, 0) << "descriptors left open at the end";
    EXPECT_TRUE(Others() == others_) << "a file other than the target changed";

    const test::FileState after = test::InspectFile(target());
    const bool absent = !after.exists;
    const bool asBefore = after.exists == before_.exists && after.bytes == before_.bytes &&
                          after.mode == before_.mode && after.lastWrite == before_.lastWrite;
    const bool exact = after.exists && scenario_.extracted && after.bytes == *scenario_.extracted;
    const bool deleteMayFail = plan.find("DeleteFileA") != std::string::npos;
    if (scenario_.preexisting && scenario_.preexistingMode == 0444) {
      EXPECT_TRUE(asBefore) << "a read-only target was changed";
    } else if (deleteMayFail && after.exists && !asBefore && scenario_.extracted) {
      const Bytes& full = *scenario_.extracted;
      EXPECT_TRUE(after.bytes.size() <= full.size() &&
                  std::equal(after.bytes.begin(), after.bytes.end(), full.begin()))
          << "a target left behind holds bytes that are not the file's";
    } else if (!deleteMayFail) {
      EXPECT_TRUE(absent || exact || asBefore)
          << "the target is neither absent, nor the stored file, nor as it was ("
          << after.bytes.size() << " bytes)";
    }
    if (exact) {
      if (plan.find("SetFileTime") == std::string::npos) {
        EXPECT_EQ(after.lastWrite, scenario_.storedTime);
      }
      if (plan.find("SetFileAttributesByHandle") == std::string::npos) {
        EXPECT_EQ(after.anyWritable(), !scenario_.storedReadOnly);
      }
    }
  }

  // What a run without faults leaves.
  void ExpectBaseline() const {
    const test::FileState after = test::InspectFile(target());
    if (scenario_.extracted) {
      EXPECT_TRUE(after.exists && after.bytes == *scenario_.extracted);
    } else if (scenario_.baselineKeepsTarget) {
      EXPECT_TRUE(after.bytes == before_.bytes);
    } else {
      EXPECT_FALSE(after.exists);
    }
  }

  // Puts the files back as they were for the next run.
  void Restore() {
    chmod(target().c_str(), 0600);
    std::remove(target().c_str());
    if (scenario_.preexisting) {
      EXPECT_TRUE(test::WriteWholeFile(target(), *scenario_.preexisting));
      EXPECT_TRUE(test::SetFileLastWrite(target(), before_.lastWrite));
      EXPECT_EQ(chmod(target().c_str(), scenario_.preexistingMode), 0);
    }
  }

 private:
  std::map<std::string, std::vector<uint8_t>> Others() const {
    auto files = test::TreeContents(directory_.path());
    files.erase("target");
    files.erase("report");
    return files;
  }

  const Scenario& scenario_;
  test::TempDir directory_;
  test::FileState before_;
  std::map<std::string, std::vector<uint8_t>> others_;
  test::ProgramResult result_;
};

class FaultInjectionTest : public testing::TestWithParam<Scenario> {};

TEST_P(FaultInjectionTest, EveryHostCallFailingInTurnLeavesASoundOutcome) {
  Workspace workspace(GetParam());
  const Report baseline = workspace.Run("");
  workspace.ExpectSoundOutcome("", baseline);
  workspace.ExpectBaseline();
  ASSERT_EQ(baseline.fired, 0);
  ASSERT_GT(baseline.Calls("LowOpen"), 0);

  int exercised = 0;
  for (const std::string& plan :
       test::SingleFaultPlans(FaultPoints, baseline, {"LowRead", "LowWrite"})) {
    workspace.Restore();
    const Report report = workspace.Run(plan);
    EXPECT_EQ(report.fired, 1) << plan;
    workspace.ExpectSoundOutcome(plan, report);
    ++exercised;
    if (HasFailure()) return;  // one broken plan is enough to look at
  }
  std::cout << "[          ] " << exercised << " fault points exercised:";
  for (const char* point : FaultPoints)
    std::cout << " " << point << " " << baseline.Calls(point);
  std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultInjectionTest, testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

// A point that no run reaches never fails, so the plans above would pass without trying it: each
// call listed for the shim is made by at least one scenario (a call the program no longer makes
// leaves the list with it).
TEST(FaultPlanTest, EveryListedCallIsMadeBySomeScenario) {
  std::vector<Report> reports;
  for (const Scenario& scenario : Scenarios())
    reports.push_back(Workspace(scenario).Run(""));
  test::ExpectEveryPointCalled(FaultPoints, reports);
}

// The scenarios that extract a file, so that their runs write to the target.
std::vector<Scenario> ExtractingScenarios() {
  std::vector<Scenario> extracting = Scenarios();
  std::erase_if(extracting, [](const Scenario& s) { return !s.extracted || s.extracted->empty(); });
  return extracting;
}

class FailedDeleteTest : public testing::TestWithParam<Scenario> {};

TEST_P(FailedDeleteTest, FailedDeleteAfterAFailedWriteLeavesOnlyAPrefix) {
  // The one outcome the program cannot mend: the platform refuses to delete a target that the
  // failed run began. What stays holds nothing but the file's first bytes.
  Workspace workspace(GetParam());
  const Report baseline = workspace.Run("");
  ASSERT_GT(baseline.Calls("LowWrite"), 0) << "an extracting run writes";
  for (int call = 1; call <= baseline.Calls("LowWrite"); ++call) {
    const std::string plan = "LowWrite:" + std::to_string(call) + ",DeleteFileA:1";
    workspace.Restore();
    const Report report = workspace.Run(plan);
    EXPECT_EQ(report.fired, 2) << plan;
    workspace.ExpectSoundOutcome(plan, report);
  }
  std::cout << "[          ] " << baseline.Calls("LowWrite") << " pairs of faults exercised\n";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FailedDeleteTest, testing::ValuesIn(ExtractingScenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

// The scenarios, and every allocation failing in turn, under valgrind's memcheck. The cases
// exist only when QUILLO_VALGRIND is set, as the ctest test valgrind_end_to_end sets it; the
// test discovery, which runs without it, registers none of them as tests of their own.
std::vector<Scenario> ScenariosUnderValgrind() {
  return MemoryChecker().empty() ? std::vector<Scenario>{} : Scenarios();
}

class ValgrindTest : public testing::TestWithParam<Scenario> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ValgrindTest);

TEST_P(ValgrindTest, NoMemoryErrorOrLeakInAnyRun) {
  Workspace workspace(GetParam());
  const Report baseline = workspace.Run("");
  workspace.ExpectSoundOutcome("", baseline);
  workspace.ExpectBaseline();
  for (int call = 1; call <= baseline.Calls("HeapAllocate"); ++call) {
    const std::string plan = "HeapAllocate:" + std::to_string(call);
    workspace.Restore();
    workspace.ExpectSoundOutcome(plan, workspace.Run(plan));
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ValgrindTest, testing::ValuesIn(ScenariosUnderValgrind()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillo
