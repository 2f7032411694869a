// The plan of a run's decoding: every byte a folder is decoded through before a selected file
// counts, and the files passed on the way lie wholly in that lead, one after another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillo-cab/decoding_plan.h"
#include "tests/archive/memory_io.h"

namespace quillo::cabtool {
namespace {

using test::Bytes;

// Folder 0: a (100 B), b (200 B), a record c overlapping b, d (50 B); folder 1: e (70 B), f.
test::ArchivePtr Folders(test::MemoryIo* memory) {
  test::CabinetBuilder cabinet;
  cabinet.AddFolderWithFiles(test::TypeStored, {{"a", test::TextBytes(100, 1)},
                                                {"b", test::TextBytes(200, 2)},
                                                {"d", test::TextBytes(50, 3)}});
  cabinet.AddFile("c", 100, 150, 0);  // inside b
  cabinet.AddFolderWithFiles(test::TypeStored,
                             {{"e", test::TextBytes(70, 4)}, {"f", test::TextBytes(30, 5)}});
  memory->Put("plan.cab", cabinet.Build());
  return test::OpenFromMemory(*memory, "plan.cab");
}

// The entry of a name.
size_t Entry(const Archive* archive, const std::string& name) {
  for (size_t i = 0; i < ArchiveEntryCount(archive); ++i) {
    if (ArchiveEntryInfo(archive, i)->name == name) return i;
  }
  ADD_FAILURE() << name;
  return 0;
}

class DecodingPlanTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(archive, nullptr); }

  test::MemoryIo memory;
  const test::ArchivePtr archive = Folders(&memory);
};

std::vector<std::string> Names(const Archive* archive, const std::vector<size_t>& entries) {
  std::vector<std::string> names;
  for (const size_t entry : entries)
    names.push_back(ArchiveEntryInfo(archive, entry)->name);
  return names;
}

TEST_F(DecodingPlanTest, ALastFileCountsItsFolderFromTheStart) {
  const std::vector<DecodeStep> steps =
      PlanDecoding(archive.get(), {Entry(archive.get(), "d"), Entry(archive.get(), "f")});
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].lead, 300u);
  // b and c overlap: only the first of them is passed, so nothing is decoded twice.
  EXPECT_EQ(Names(archive.get(), steps[0].passing), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(steps[1].lead, 70u);
  EXPECT_EQ(Names(archive.get(), steps[1].passing), (std::vector<std::string>{"e"}));
  EXPECT_EQ(PlannedBytes(archive.get(), steps), 300u + 50 + 70 + 30);
}

TEST_F(DecodingPlanTest, FilesAfterOneAnotherHaveNoLead) {
  std::vector<size_t> every;
  for (size_t i = 0; i < ArchiveEntryCount(archive.get()); ++i)
    every.push_back(i);
  const std::vector<DecodeStep> steps = PlanDecoding(archive.get(), every);
  for (const DecodeStep& step : steps) {
    EXPECT_EQ(step.lead, 0u) << ArchiveEntryInfo(archive.get(), step.entry)->name;
    EXPECT_TRUE(step.passing.empty());
  }
  EXPECT_EQ(PlannedBytes(archive.get(), steps), 100u + 200 + 100 + 50 + 70 + 30);
}

TEST_F(DecodingPlanTest, AFileInsideTheOneBeforeHasNoLead) {
  const std::vector<DecodeStep> steps =
      PlanDecoding(archive.get(), {Entry(archive.get(), "b"), Entry(archive.get(), "c")});
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].lead, 100u);
  EXPECT_EQ(steps[1].lead, 0u);
  EXPECT_TRUE(steps[1].passing.empty());
}

}  // namespace
}  // namespace quillo::cabtool
