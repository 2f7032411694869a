// Walking a set from one member: cycles, members of other sets, wrong indices, names that
// would lead out of the directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/archive/memory_io.h"

namespace quillo::test {
namespace {

// Three cabinets, one file in each, each folder continued into the next.
std::vector<CabinetBuilder> ThreeCabinets() {
  SetOptions options;
  // Each file is 32768 random bytes, exactly one full stored block, so one block to a cabinet
  // gives three cabinets and every file ends where its cabinet does.
  options.blocksPerCabinet = 1;
  options.splitBlocks = false;
  return DescribeSet({SetFolder{TypeStored,
                                {},
                                {{"one", RandomBytes(32768, 1)},
                                 {"two", RandomBytes(32768, 2)},
                                 {"three", RandomBytes(32768, 3)}}}},
                     options);
}

// One row changes the headers of a good set and tells how far the walk then gets. The names under
// which the cabinets are stored do not change with it.
struct WalkCase {
  std::string name;
  std::function<void(std::vector<CabinetBuilder>&)> change;
  // Counted from zero: 1 opens cabinet2.cab, so that the walk has to go both backwards and
  // forwards.
  size_t openFrom;
  // A member that could not be used still takes a place. A third cabinet naming the first as its
  // next gives 4 places from three cabinets, the last one holding the problem.
  size_t members;         // places in the Archive
  size_t problemPlace;    // of the member that could not be used, or SIZE_MAX
  ArchiveResult problem;  // its status and the open's recorded error
};

// A problem met going backwards takes place 0 and moves the good members up by one; one met going
// forwards takes the last place. With cabinet2 at index 5 the walk from cabinet1 stops there, so
// cabinet3 has no place and the count is 2. In the last row the previous name recorded by a
// cabinet of index 0 is not followed.
const WalkCase kWalkCases[] = {
    {"WholeSetFromTheMiddle", [](auto&) {}, 1, 3, SIZE_MAX, ArchiveOk},
    {"NextNamesTheFirstAgain", [](auto& cabs) { cabs[2].NextCabinet("cabinet1.cab", "disk 1"); }, 0,
     4, 3, ArchiveWrongSet},
    {"PreviousNamesItself", [](auto& cabs) { cabs[1].PrevCabinet("cabinet2.cab", "disk 2"); }, 1, 3,
     0, ArchiveWrongSet},
    {"NextOfAnotherSet", [](auto& cabs) { cabs[2].SetId(0x1234); }, 0, 3, 2, ArchiveWrongSet},
    {"PreviousOfAnotherSet", [](auto& cabs) { cabs[0].SetId(0x1234); }, 2, 3, 0, ArchiveWrongSet},
    {"NextWithAnIndexOutOfOrder", [](auto& cabs) { cabs[1].CabinetIndex(5); }, 0, 2, 1,
     ArchiveWrongSet},
    {"NextNamedWithADirectory",
     [](auto& cabs) { cabs[0].NextCabinet("../cabinet2.cab", "disk 2"); }, 0, 2, 1,
     ArchiveNotFound},
    {"NextNamedWithABackslash",
     [](auto& cabs) { cabs[0].NextCabinet("sub\\cabinet2.cab", "disk 2"); }, 0, 2, 1,
     ArchiveNotFound},
    {"NextNamedDotDot", [](auto& cabs) { cabs[0].NextCabinet("..", "disk 2"); }, 0, 2, 1,
     ArchiveNotFound},
    {"NextNamedEmpty", [](auto& cabs) { cabs[0].NextCabinet("", "disk 2"); }, 0, 2, 1,
     ArchiveNotFound},
    {"NextNotACabinet", [](auto& cabs) { cabs[1].Signature(0x12345678); }, 0, 2, 1,
     ArchiveNotACabinet},
    {"NextOfAnotherVersion", [](auto& cabs) { cabs[1].Version(4, 1); }, 0, 2, 1,
     ArchiveUnsupportedVersion},
    {"NextWithItsFileTableCut", [](auto& cabs) { cabs[1].FileCountField(40); }, 0, 2, 1,
     ArchiveCorrupt},
    {"FirstNamesAPreviousWithIndexZero",
     [](auto& cabs) { cabs[0].PrevCabinet("cabinet3.cab", "disk 3"); }, 0, 3, SIZE_MAX, ArchiveOk},
};

class Walks : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walks, EndAtTheFirstProblemWithItsPlaceKept) {
  const WalkCase& c = GetParam();
  std::vector<CabinetBuilder> builders = ThreeCabinets();
  ASSERT_EQ(builders.size(), 3u);
  // The change has to come before Build, which turns the builders into the bytes that are stored.
  c.change(builders);
  MemoryIo memory;
  for (size_t i = 0; i < builders.size(); ++i)
    memory.Put("dir/" + SetCabinetName({}, i), builders[i].Build());
  ArchiveResult opened;
  ArchivePtr archive =
      OpenFromMemory(memory, "dir/" + SetCabinetName({}, c.openFrom), ArchiveWholeSet, &opened);
  // A bad neighbour does not fail the open: the cabinet asked for is good in every row, and the
  // problem shows in the member's status and the recorded error.
  ASSERT_EQ(opened, ArchiveOk);
  ASSERT_EQ(ArchiveCabinetCount(archive.get()), c.members);
  for (size_t i = 0; i < c.members; ++i) {
    const ArchiveCabinet* cabinet = ArchiveCabinetInfo(archive.get(), i);
    EXPECT_EQ(cabinet->status, i == c.problemPlace ? c.problem : ArchiveOk) << i;
    if (i == c.problemPlace) {
      // The place of an unusable member keeps nothing from its header, neither neighbour names nor
      // a file count.
      EXPECT_STREQ(cabinet->nextCabinet, "");
      EXPECT_STREQ(cabinet->prevCabinet, "");
      EXPECT_EQ(cabinet->fileCount, 0u);
    }
  }
  const ArchiveError* error = ArchiveLastError(archive.get());
  EXPECT_EQ(error->result, c.problem);
  // Without a problem member the error names no cabinet, which is -1 and not place 0.
  EXPECT_EQ(error->cabinet, c.problemPlace == SIZE_MAX ? -1 : static_cast<int32_t>(c.problemPlace));
  // Nothing outside the directory was ever asked for.
  for (const std::string& name : memory.opened) {
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix. The next search begins at 4, just behind "dir/", where another slash would mean a
    // subdirectory.
    EXPECT_EQ(name.rfind("dir/", 0), 0u) << name;
    EXPECT_EQ(name.find('/', 4), std::string::npos) << name;
    EXPECT_EQ(name.find('\\'), std::string::npos) << name;
  }
  // Three cabinets and one refused attempt. The count is taken before the entries are tested
  // below, so it covers the walk alone.
  EXPECT_LE(memory.opens, 4u);
  // Whatever was read stays usable: every entry listed extracts or says why not.
  for (size_t i = 0; i < ArchiveEntryCount(archive.get()); ++i) {
    const ArchiveResult result = ArchiveTest(archive.get(), i);
    // A folder may run on into a cabinet that the walk could not use; its entries then report the
    // missing member and not damage.
    EXPECT_TRUE(result == ArchiveOk || result == ArchiveMemberMissing) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, Walks, ::testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return info.param.name; });

TEST(WalkFromIo, TheDirectoryPartOfTheFirstNamePrefixesEveryNeighbour) {
  std::vector<CabinetBuilder> builders = ThreeCabinets();
  MemoryIo memory;
  for (size_t i = 0; i < builders.size(); ++i)
    memory.Put("C:\\media\\" + SetCabinetName({}, i), builders[i].Build());
  // Starting in the middle makes both the previous and the next cabinet depend on the prefix, here
  // one that ends in a backslash.
  ArchivePtr archive = OpenFromMemory(memory, "C:\\media\\cabinet2.cab");
  ASSERT_EQ(ArchiveCabinetCount(archive.get()), 3u);
  EXPECT_STREQ(ArchiveCabinetInfo(archive.get(), 0)->path, "C:\\media\\cabinet1.cab");
  EXPECT_STREQ(ArchiveCabinetInfo(archive.get(), 0)->fileName, "cabinet1.cab");
  EXPECT_EQ(ArchiveEntryCount(archive.get()), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(ArchiveTest(archive.get(), i), ArchiveOk);
}

}  // namespace
}  // namespace quillo::test
