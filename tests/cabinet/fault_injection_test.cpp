// Every allocation, open, read, seek, write and close of a run over a cabinet set fails in turn
// (and reads and writes come back short): the run fails with the code of the failure or, where a
// failure is only a failed attempt at a next cabinet or a close that nothing depends on,
// succeeds with every file intact. Either way nothing leaks and every handle is closed once.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cabinet/cabinet.h"
#include "tests/cabinet/extraction_client.h"

namespace quillo::test {
namespace {

struct FaultKind {
  const char* name;
  Callback callback;
  bool shortened;  // a short read or write instead of a failure
  std::set<int32_t> codes;
  bool mayStillSucceed;
};

// Two folders over several small cabinets, with reserves, checksums and split blocks; b runs
// through every cabinet, so the run changes cabinet several times.
std::vector<SetFolder> Folders() {
  SetFolder first{TypeStored, {}, {MakeFile("c", 3000, 3, false), MakeFile("d", 0, 4)}};
  SetFolder second{TypeMszip, {}, {MakeFile("a", 5000, 1), MakeFile("b", 150000, 2)}};
  return {first, second};
}

SetOptions Options() {
  SetOptions options;
  options.blocksPerCabinet = 2;
  options.splitBlocks = true;
  options.reserves = true;
  options.headerReserveSize = 3;
  options.folderReserveSize = 2;
  options.dataReserveSize = 1;
  return options;
}

class FaultInjection : public ExtractionTest, public ::testing::WithParamInterface<FaultKind> {
 protected:
  void SetUp() override {
    ExtractionTest::SetUp();
    cabinets_ = BuildSet(Folders(), Options());
    ASSERT_GE(cabinets_.size(), 3u);
    for (const SetFolder& folder : Folders()) {
      for (const SetFile& file : folder.files)
        sources_[file.name] = file.data;
    }
  }

  // One run with the fault armed at call k; false once the fault no longer fires.
  bool RunWithFault(int k, std::set<std::string>* extracted, bool* succeeded, int32_t* code) {
    Files().Reset();
    Client() = ClientState{};
    Client().retries = 2;
    PutInMemory(cabinets_);
    Decoder decoder;
    if (k > 0) {
      Files().ClearFaults();
      if (GetParam().shortened) {
        Files().ShortenCall(GetParam().callback, k);
      } else {
        Files().FailCall(GetParam().callback, k);
      }
    }
    *succeeded = decoder.Extract(cabinets_.front().name);
    *code = decoder.code();
    decoder.Destroy();
    const bool fired = Files().FaultFired();
    std::string why;
    EXPECT_TRUE(Files().Clean(&why)) << "fault at call " << k << ": " << why;
    extracted->clear();
    for (const auto& [path, handle] : Client().targets) {
      const std::string name = path.substr(Client().outputPrefix.size());
      if (*succeeded) {
        EXPECT_EQ(Files().Get(path), sources_.at(name)) << name << " k=" << k;
      }
      extracted->insert(name);
    }
    return k == 0 || fired;
  }

  std::vector<BuiltCabinet> cabinets_;
  std::map<std::string, Bytes> sources_;
};

TEST_P(FaultInjection, FailsWithItsCodeOrSucceedsIntactAndLeavesNothingBehind) {
  const FaultKind& kind = GetParam();
  std::set<std::string> baseline;
  bool succeeded = false;
  int32_t code = 0;
  ASSERT_TRUE(RunWithFault(0, &baseline, &succeeded, &code));
  ASSERT_TRUE(succeeded);
  // The run extracts the first cabinet's files and follows the folder that runs on.
  ASSERT_GE(baseline.size(), 2u);

  int failures = 0;
  int successes = 0;
  std::set<std::string> extracted;
  for (int k = 1; RunWithFault(k, &extracted, &succeeded, &code); ++k) {
    SCOPED_TRACE("fault at call " + std::to_string(k));
    if (succeeded) {
      ++successes;
      EXPECT_EQ(extracted, baseline);
    } else {
      ++failures;
      EXPECT_TRUE(kind.codes.count(code) == 1) << "code " << code;
    }
    ASSERT_LT(k, 5000);
  }
  EXPECT_GT(failures, 0);
  // Where a failure can be survived (an attempt at a next cabinet, a close at the run's end),
  // some fault is.
  EXPECT_EQ(successes > 0, kind.mayStillSucceed);
}

INSTANTIATE_TEST_SUITE_P(
    Callbacks, FaultInjection,
    ::testing::Values(
        FaultKind{"Alloc", Callback::Alloc, false, {OutOfMemory}, false},
        FaultKind{"Open", Callback::Open, false, {CabinetNotFound, UserAbort}, true},
        FaultKind{"Read", Callback::Read, false, {NotACabinet, CorruptCabinet}, true},
        FaultKind{"ShortRead", Callback::Read, true, {NotACabinet, CorruptCabinet}, true},
        FaultKind{"Seek", Callback::Seek, false, {CorruptCabinet}, true},
        FaultKind{"Write", Callback::Write, false, {TargetFileFailed}, false},
        FaultKind{"ShortWrite", Callback::Write, true, {TargetFileFailed}, false},
        FaultKind{"Close", Callback::Close, false, {CorruptCabinet, TargetFileFailed}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillo::test
