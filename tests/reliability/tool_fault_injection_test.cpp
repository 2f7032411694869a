// quillo-cab run as a user runs it, with the OS calls of the archive and the tool made to fail
// one at a time (quillo_cab_faulty, wrapped_os_calls.h): every call of every kind that a listing,
// a test, a pipe and an extraction of a set make, and every read and write made short.
//
// Whatever fails, the tool ends with a status of its own (0, 1 or 2, never a crash) and leaves no
// descriptor open; the cabinets are unchanged; an extraction leaves only complete files, exactly
// the stored ones, and no temporary file unless the system refused to remove it. A run that answers
// 0 did all it was asked: it printed what the run without faults printed, and extracted every file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/reliability/fault_report.h"
#include "tests/support/cabinet_builder.h"
#include "tests/support/workspace.h"

#ifdef QUILLO_CAB_FAULTY_PROGRAM

namespace quillo {
namespace {

using test::Bytes;
using test::Report;
using test::SetFile;
using test::SetFolder;

const char* const FaultPoints[] = {
#define QUILLO_WRAPPED_CALL(name, symbol, returnType, parameters) #name,
#include "tests/reliability/wrapped_os_calls.h"
#undef QUILLO_WRAPPED_CALL
};

// A set of two cabinets: an MSZIP folder whose second file runs on into the second cabinet
// through a split block, then a stored folder with a file in a subdirectory. `damaged`: the
// MSZIP folder's first block has a wrong checksum, so that its two files fail.
std::vector<test::BuiltCabinet> TwoCabinetSet(bool damaged, std::map<std::string, Bytes>* files) {
  (*files)["first.txt"] = test::TextBytes(3000, 51);
  (*files)["big.bin"] = test::RandomBytes(40000, 52);
  (*files)["sub/last.txt"] = test::TextBytes(900, 53);
  SetFolder mszip;
  mszip.compressionType = test::TypeMszip;
  mszip.files = {SetFile{"first.txt", (*files)["first.txt"], 0x5821, 0x6000, 0x20},
                 SetFile{"big.bin", (*files)["big.bin"], 0x5821, 0x6000, 0x20}};
  SetFolder stored;
  stored.compressionType = test::TypeStored;
  stored.files = {SetFile{"sub\\last.txt", (*files)["sub/last.txt"], 0x5821, 0x6000, 0x20}};
  test::SetOptions options;
  options.blocksPerCabinet = 2;
  std::vector<test::CabinetBuilder> set = test::DescribeSet({mszip, stored}, options);
  if (damaged) set.front().folders().front().blocks.front().checksum = test::Checksum::Wrong;
  std::vector<test::BuiltCabinet> built;
  for (size_t i = 0; i < set.size(); ++i)
    built.push_back({test::SetCabinetName(options, i), set[i].Build()});
  return built;
}

struct ToolScenario {
  const char* name;
  std::vector<std::string> arguments;  // the tool's, the first cabinet's name last
  bool extracts;                       // into out/
  bool damaged = false;                // a set whose first two files fail (status 1)
};

void PrintTo(const ToolScenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

const ToolScenario ToolScenarios[] = {
    {"ListsTheSet", {"-l", "cabinet1.cab"}, false},
    {"TestsTheSet", {"-t", "cabinet1.cab"}, false},
    {"PipesTheSet", {"-p", "cabinet1.cab"}, false},
    {"ExtractsTheSet", {"-q", "-d", "out", "cabinet1.cab"}, true},
    // A failed file's temporary is removed: the calls of that path fail too.
    {"ExtractsADamagedSet", {"-q", "-d", "out", "cabinet1.cab"}, true, true},
};

class ToolWorkspace {
 public:
  explicit ToolWorkspace(const ToolScenario& scenario) : scenario_(scenario) {
    for (const test::BuiltCabinet& cabinet : TwoCabinetSet(scenario.damaged, &files_))
      EXPECT_TRUE(test::WriteWholeFile(directory_ / cabinet.name, cabinet.bytes));
    cabinets_ = Beside();
  }

  Report Run(const std::string& plan) {
    std::filesystem::remove_all(directory_ / "out");
    const std::string reportPath = directory_ / "report";
    setenv("QUILLO_FAULT_PLAN", plan.c_str(), 1);
    setenv("QUILLO_FAULT_REPORT", reportPath.c_str(), 1);
    result_ = test::RunProgram(QUILLO_CAB_FAULTY_PROGRAM, scenario_.arguments, directory_.path());
    unsetenv("QUILLO_FAULT_PLAN");
    unsetenv("QUILLO_FAULT_REPORT");
    Report report = test::ReadReport(reportPath);
    std::filesystem::remove(reportPath);
    return report;
  }

  // The files extracted under out/, by the names they were given there.
  std::map<std::string, Bytes> Extracted() const {
    std::map<std::string, Bytes> extracted;
    for (const auto& [path, bytes] : test::TreeContents(directory_ / "out")) {
      if (!std::filesystem::is_directory(directory_ / ("out/" + path))) extracted[path] = bytes;
    }
    return extracted;
  }

  void ExpectSoundOutcome(const std::string& plan, const Report& report,
                          const test::ProgramResult& baseline) const {
    SCOPED_TRACE("fault plan \"" + plan + "\"");
    ASSERT_FALSE(result_.timedOut);
    EXPECT_TRUE(result_.exitCode >= 0 && result_.exitCode <= 2) << "status " << result_.exitCode;
    EXPECT_EQ(report.open, 0) << "descriptors left open at the end";
    EXPECT_TRUE(Beside() == cabinets_) << "a cabinet changed, or a file appeared beside them";
    if (scenario_.extracts) {
      // The one outcome the tool cannot mend: the system refuses to remove the temporary file
      // of a file that failed. It stays under its hidden name, and the run has failed.
      const bool removeMayFail = plan.find("RemoveAt") != std::string::npos;
      std::map<std::string, Bytes> extracted = Extracted();
      if (removeMayFail) {
        std::erase_if(extracted, [](const auto& file) {
          return std::filesystem::path(file.first).filename().string().rfind(".quillo-cab-", 0) ==
                 0;
        });
        EXPECT_NE(result_.exitCode, 0);
      }
      for (const auto& [name, bytes] : extracted) {
        const auto stored = files_.find(name);
        EXPECT_TRUE(stored != files_.end() && stored->second == bytes)
            << name << " is not a complete stored file";
      }
      if (result_.exitCode == 0) {
        EXPECT_EQ(extracted.size(), files_.size()) << "status 0";
      }
    } else if (result_.exitCode == 0) {
      EXPECT_EQ(result_.standardOutput, baseline.standardOutput) << "status 0";
    }
  }

  const test::ProgramResult& result() const { return result_; }
  const std::map<std::string, Bytes>& files() const { return files_; }

 private:
  // What the workspace holds but the extraction directory and the report.
  std::map<std::string, Bytes> Beside() const {
    std::map<std::string, Bytes> files = test::TreeContents(directory_.path());
    std::erase_if(files, [](const auto& file) {
      return file.first == "report" || file.first.rfind("out", 0) == 0;
    });
    return files;
  }

  const ToolScenario& scenario_;
  test::TempDir directory_;
  std::map<std::string, Bytes> files_;
  std::map<std::string, Bytes> cabinets_;
  test::ProgramResult result_;
};

class ToolFaultInjectionTest : public testing::TestWithParam<ToolScenario> {};

TEST_P(ToolFaultInjectionTest, EveryOsCallFailingInTurnLeavesASoundOutcome) {
  ToolWorkspace workspace(GetParam());
  const Report baseline = workspace.Run("");
  const test::ProgramResult baselineResult = workspace.result();
  ASSERT_EQ(baselineResult.exitCode, GetParam().damaged ? 1 : 0) << baselineResult.standardError;
  ASSERT_EQ(baseline.fired, 0);
  ASSERT_EQ(baseline.open, 0);
  if (GetParam().extracts) {
    const std::map<std::string, Bytes> extracted = workspace.Extracted();
    ASSERT_EQ(extracted.size(), GetParam().damaged ? 1u : workspace.files().size());
  }

  for (const std::string& plan :
       test::SingleFaultPlans(FaultPoints, baseline, {"ReadStream", "WriteAll"})) {
    const Report report = workspace.Run(plan);
    EXPECT_EQ(report.fired, 1) << plan;
    workspace.ExpectSoundOutcome(plan, report, baselineResult);
    if (HasFailure()) return;  // one broken plan is enough to look at
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ToolFaultInjectionTest, testing::ValuesIn(ToolScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// As for the program's plan: a listed call that no scenario makes never fails, and tests nothing.
TEST(ToolFaultPlanTest, EveryListedCallIsMadeBySomeScenario) {
  std::vector<Report> reports;
  for (const ToolScenario& scenario : ToolScenarios)
    reports.push_back(ToolWorkspace(scenario).Run(""));
  test::ExpectEveryPointCalled(FaultPoints, reports);
}

}  // namespace
}  // namespace quillo

#endif  // QUILLO_CAB_FAULTY_PROGRAM
