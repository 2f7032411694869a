// The work of -x, -t and -p counted: each folder is read once however many of its files are
// asked for, so the bytes read from the cabinets stay within the set's size.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "quillo-cab/decoding.h"
#include "tests/archive/memory_io.h"
#include "tests/support/workspace.h"

namespace quillo::cabtool {
namespace {

using test::Bytes;

// A set of two cabinets whose first MSZIP folder holds 300 small files and runs on into the
// second cabinet, then a stored folder of 100 more.
std::vector<test::BuiltCabinet> ManySmallFiles() {
  test::SetFolder packed{test::TypeMszip, {}, {}};
  for (int i = 0; i < 300; ++i)
    packed.files.push_back({"packed/" + std::to_string(i), test::TextBytes(700, i)});
  test::SetFolder stored{test::TypeStored, {}, {}};
  for (int i = 0; i < 100; ++i)
    stored.files.push_back({"stored/" + std::to_string(i), test::RandomBytes(500, i)});
  test::SetOptions options;
  options.blocksPerCabinet = 5;
  return test::BuildSet({packed, stored}, options);
}

enum class Run { Extract, Test, TestEveryThird, TestTheLastOfEachFolder };

struct CostCase {
  const char* name;
  Run run;
};

std::ostream& operator<<(std::ostream& out, const CostCase& row) {
  return out << row.name;
}

class DecodingCostTest : public testing::TestWithParam<CostCase> {};

TEST_P(DecodingCostTest, ReadsEachFolderOnce) {
  const std::vector<test::BuiltCabinet> cabinets = ManySmallFiles();
  size_t setSize = 0;
  for (const test::BuiltCabinet& cabinet : cabinets)
    setSize += cabinet.bytes.size();
  ASSERT_GE(cabinets.size(), 2u);
  test::MemoryIo io;
  io.PutSet(cabinets);
  Archive* opened = nullptr;
  ASSERT_EQ(ArchiveOpenIo(io.io(), cabinets[0].name.c_str(), ArchiveWholeSet, &opened), ArchiveOk);
  std::unique_ptr<Archive, test::ArchiveDeleter> archive(opened);
  std::vector<size_t> selected;
  for (size_t i = 0; i < ArchiveEntryCount(opened); ++i) {
    const bool lastOfFolder =
        i + 1 == ArchiveEntryCount(opened) ||
        ArchiveEntryInfo(opened, i + 1)->folder != ArchiveEntryInfo(opened, i)->folder;
    switch (GetParam().run) {
      case Run::TestEveryThird:
        if (i % 3 == 0) selected.push_back(i);
        break;
      case Run::TestTheLastOfEachFolder:  // every other file passed on the way
        if (lastOfFolder) selected.push_back(i);
        break;
      default:
        selected.push_back(i);
    }
  }
  io.ResetCounts();

  test::TempDir dir;
  ToolOptions options;
  options.directory = dir.path();
  options.verbosity = Verbosity::Quiet;
  Report report(options.verbosity);
  if (GetParam().run == Run::Extract) {
    ExtractEntries(opened, selected, options, &report);
    EXPECT_EQ(test::TreeContents(dir / "packed").size(), 300u);
  } else {
    TestEntries(opened, selected, options, &report);
  }
  EXPECT_EQ(report.ExitStatus(), ExitSuccess);
  EXPECT_LE(io.bytesRead, setSize);
  EXPECT_GT(io.bytesRead, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodingCostTest,
    testing::Values(CostCase{"ExtractingEveryFile", Run::Extract},
                    CostCase{"TestingEveryFile", Run::Test},
                    CostCase{"TestingEveryThirdFile", Run::TestEveryThird},
                    CostCase{"TestingTheLastFileOfEachFolder", Run::TestTheLastOfEachFolder}),
    [](const testing::TestParamInfo<CostCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillo::cabtool
