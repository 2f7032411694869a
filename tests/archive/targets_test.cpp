// A target that is one of the set's own cabinets is refused before it is written: by its path, a
// hard link, a symbolic link or a descriptor, with the member it is in the error kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/archive/memory_io.h"
#include "tests/host/test_files.h"

namespace quillo::test {
namespace {

using host::TempDirectory;

// A set of two cabinets that stores a file named as its second cabinet, as a set packed from a
// directory holding an earlier copy of itself does.
class MemberTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    SetOptions options;
    options.blocksPerCabinet = 1;
    options.splitBlocks = false;
    cabinets = BuildSet({SetFolder{TypeMszip,
                                   {},
                                   {{"a.txt", TextBytes(40000, 1)},
                                    {"cabinet2.cab", TextBytes(3000, 2)},
                                    {"b.txt", TextBytes(20000, 3)}}}},
                        options);
    ASSERT_EQ(cabinets.size(), 2u);
    ASSERT_EQ(cabinets[1].name, "cabinet2.cab");
    ASSERT_TRUE(WriteToDirectory(cabinets, directory.File("")));
    Archive* opened = nullptr;
    ASSERT_EQ(ArchiveOpen(Member(0).c_str(), ArchiveWholeSet, &opened), ArchiveOk);
    archive.reset(opened);
    ASSERT_EQ(ArchiveCabinetCount(archive.get()), 2u);
    stored = FindEntry(archive.get(), "cabinet2.cab");
    ASSERT_NE(stored, SIZE_MAX);
  }

  std::string Member(size_t index) const { return directory.File(cabinets[index].name); }

  // The refusal as a caller sees it: the result, the member named, and both cabinets intact,
  // so that every entry can still be tested.
  void ExpectRefused(ArchiveResult result, size_t member, const std::string& what) {
    EXPECT_EQ(result, ArchiveTargetIsMember) << what;
    const ArchiveError* error = ArchiveLastError(archive.get());
    EXPECT_EQ(error->result, ArchiveTargetIsMember) << what;
    EXPECT_EQ(error->cabinet, static_cast<int32_t>(member)) << what;
    EXPECT_EQ(error->entry, static_cast<int32_t>(stored)) << what;
    for (size_t c = 0; c < cabinets.size(); ++c)
      EXPECT_EQ(ReadWhole(Member(c)), cabinets[c].bytes) << what << ": cabinet " << c;
    for (size_t i = 0; i < ArchiveEntryCount(archive.get()); ++i)
      EXPECT_EQ(ArchiveTest(archive.get(), i), ArchiveOk) << what << ": entry " << i;
  }

  TempDirectory directory;
  TempDirectory elsewhere;
  std::vector<BuiltCabinet> cabinets;
  ArchivePtr archive;
  size_t stored = 0;
};

TEST_F(MemberTargets, APathThatReachesACabinetOfTheSetIsRefused) {
  struct Case {
    const char* what;
    size_t member;
    // Makes the path to extract to; answers it.
    std::function<std::string()> make;
  };
  const Case cases[] = {
      {"the stored name in the set's own directory", 1, [&] { return Member(1); }},
      {"the first cabinet, opened by the caller", 0, [&] { return Member(0); }},
      {"a hard link elsewhere",
       1,
       [&] {
         const std::string hard = elsewhere.File("hard");
         EXPECT_EQ(link(Member(1).c_str(), hard.c_str()), 0);
         return hard;
       }},
      {"a symbolic link elsewhere",
       1,
       [&] {
         const std::string soft = elsewhere.File("soft");
         EXPECT_EQ(symlink(Member(1).c_str(), soft.c_str()), 0);
         return soft;
       }},
      {"a path through a symbolic link to the set's directory",
       0,
       [&] {
         const std::string soft = elsewhere.File("dir");
         EXPECT_EQ(symlink(directory.File("").c_str(), soft.c_str()), 0);
         return soft + "/" + cabinets[0].name;
       }},
  };
  for (const Case& c : cases) {
    const std::string path = c.make();
    ExpectRefused(ArchiveExtractToPath(archive.get(), stored, path.c_str()), c.member, c.what);
    EXPECT_TRUE(std::filesystem::exists(path)) << c.what;
  }
}

TEST_F(MemberTargets, ADescriptorOpenOnACabinetOfTheSetIsRefused) {
  const int fd = open(Member(1).c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ExpectRefused(ArchiveExtractToFd(archive.get(), stored, fd), 1, "descriptor");
  close(fd);
}

TEST_F(MemberTargets, AnyOtherTargetIsWritten) {
  const std::string copy = elsewhere.File(cabinets[1].name);
  host::MakeFile(copy, "an older copy of the cabinet, elsewhere");
  ASSERT_EQ(ArchiveExtractToPath(archive.get(), stored, copy.c_str()), ArchiveOk);
  EXPECT_EQ(ReadWhole(copy), TextBytes(3000, 2));
}

}  // namespace
}  // namespace quillo::test
