// Cabinets opened by path, and entries extracted to a descriptor and to a path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/archive/memory_io.h"
#include "tests/host/test_files.h"

namespace quillo::test {
namespace {

using host::TempDirectory;

// Writes a small set of cabinets to a temporary directory, opens it from its last member and hands
// the open archive to each test. The tests extract entries by index to descriptors and paths, then
// read the files back and compare them with the generated content. Some change the directory after
// the open, so they depend on the archive reading data only when asked.
class CabinetFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    SetOptions options;
    options.blocksPerCabinet = 2;
    // Entries are numbered across folders: a.txt is 0, b.bin is 1 and c.txt is 2. The first
    // folder's 140000 bytes take five blocks, too many for one cabinet at two each.
    cabinets = BuildSet(
        {SetFolder{
             TypeMszip, {}, {{"a.txt", TextBytes(50000, 1)}, {"b.bin", RandomBytes(90000, 2)}}},
         SetFolder{TypeStored, {}, {{"c.txt", TextBytes(10, 3)}}}},
        options);
    // With a single cabinet, opening from the last member would prove nothing about the walk.
    ASSERT_GT(cabinets.size(), 1u);
    ASSERT_TRUE(WriteToDirectory(cabinets, directory.File("")));
    Archive* opened = nullptr;
    // Opened from the last member: the walk goes back to the first.
    ASSERT_EQ(ArchiveOpen(directory.File(cabinets.back().name).c_str(), ArchiveWholeSet, &opened),
              ArchiveOk);
    archive.reset(opened);
  }

  // Declared first and so destroyed last, after the archive has closed its files.
  TempDirectory directory;
  std::vector<BuiltCabinet> cabinets;
  ArchivePtr archive;
};

TEST_F(CabinetFiles, OpensTheWholeSetFromItsLastMember) {
  ASSERT_EQ(ArchiveCabinetCount(archive.get()), cabinets.size());
  for (size_t i = 0; i < cabinets.size(); ++i) {
    const ArchiveCabinet* cabinet = ArchiveCabinetInfo(archive.get(), i);
    EXPECT_EQ(cabinet->status, ArchiveOk);
    EXPECT_EQ(cabinet->fileName, cabinets[i].name);
    // Paths of members found by the walk are built from the directory of the cabinet that was
    // named.
    EXPECT_EQ(cabinet->path, directory.File(cabinets[i].name));
  }
  EXPECT_EQ(ArchiveEntryCount(archive.get()), 3u);
}

TEST_F(CabinetFiles, ExtractsToAPathWithTheStoredTime) {
  const std::string target = directory.File("out.bin");
  ASSERT_EQ(ArchiveExtractToPath(archive.get(), 1, target.c_str()), ArchiveOk);
  EXPECT_EQ(ReadWhole(target), RandomBytes(90000, 2));
  struct stat status {};
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, ArchiveEntryInfo(archive.get(), 1)->time);
  // An existing file is replaced.
  ASSERT_EQ(ArchiveExtractToPath(archive.get(), 2, target.c_str()), ArchiveOk);
  // Ten bytes replace 90000, so a file overwritten without being cut short would show a leftover
  // tail.
  EXPECT_EQ(ReadWhole(target), TextBytes(10, 3));
}

TEST_F(CabinetFiles, ExtractsToADescriptorFromItsPosition) {
  const std::string target = directory.File("out.txt");
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Moves the descriptor's position to 2. Extraction must start there and leave the position after
  // its last byte, giving 2 + 10 + 10 = 22 bytes.
  ASSERT_EQ(write(fd, "xy", 2), 2);
  EXPECT_EQ(ArchiveExtractToFd(archive.get(), 2, fd), ArchiveOk);
  EXPECT_EQ(ArchiveExtractToFd(archive.get(), 2, fd), ArchiveOk);
  close(fd);
  EXPECT_EQ(ToText(ReadWhole(target)), "xy" + ToText(TextBytes(10, 3)) + ToText(TextBytes(10, 3)));
}

TEST_F(CabinetFiles, AWriteThatFailsIsReported) {
  // The file is created but opened only for reading, so the first write to the descriptor fails.
  const int fd = open(directory.File("read-only").c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ArchiveExtractToFd(archive.get(), 0, fd), ArchiveWriteFailed);
  EXPECT_EQ(ArchiveLastError(archive.get())->entry, 0);
  close(fd);
}

TEST_F(CabinetFiles, NeverFollowsASymbolicLinkAtThePath) {
  const std::string victim = directory.File("victim");
  host::MakeFile(victim, "keep");
  const std::string link = directory.File("link");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  EXPECT_EQ(ArchiveExtractToPath(archive.get(), 2, link.c_str()), ArchiveWriteFailed);
  EXPECT_EQ(ToText(ReadWhole(victim)), "keep");
  // The link must survive too: it is neither followed nor replaced by a regular file.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST_F(CabinetFiles, AnEntryThatIsNotThereLeavesAFileAtThePathAlone) {
  const std::string target = directory.File("existing");
  const size_t count = ArchiveEntryCount(archive.get());
  // The first index past the end, the one after it, and the largest value, which would wrap to 0
  // if one were added.
  for (const size_t entry : {count, count + 1, SIZE_MAX}) {
    host::MakeFile(target, "keep");
    EXPECT_EQ(ArchiveExtractToPath(archive.get(), entry, target.c_str()), ArchiveBadArgument)
        << entry;
    EXPECT_EQ(ToText(ReadWhole(target)), "keep") << entry;
  }
}

TEST_F(CabinetFiles, AFailedExtractionToAPathLeavesNoFile) {
  // The last bytes of the set are c.txt's.
  cabinets.back().bytes.back() ^= 0x55;
  // Rewritten under an archive that is already open, so the damage is met only when the block of
  // c.txt is read.
  ASSERT_TRUE(WriteToDirectory(cabinets, directory.File("")));
  const std::string target = directory.File("partial");
  EXPECT_EQ(ArchiveExtractToPath(archive.get(), 2, target.c_str()), ArchiveChecksumMismatch);
  // The output must not remain after the checksum fails, or a caller could take it for a good
  // file.
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(CabinetFileErrors, ANamedCabinetThatCannotBeReadOpensNothing) {
  TempDirectory directory;
  host::MakeFile(directory.File("text"), "not a cabinet at all, though long enough for a header");
  CabinetBuilder future;
  // The second number lands in the high byte of the reported detail: 2 * 256 + 3 = 0x0203.
  future.Version(3, 2);
  ASSERT_TRUE(WriteFile(directory.File("future.cab"), future.Build()));
  struct Case {
    std::string name;
    ArchiveResult result;
    uint32_t detail;
  };
  for (const Case& c :
       {Case{"missing.cab", ArchiveNotFound, 0}, Case{"text", ArchiveNotACabinet, 0},
        Case{"future.cab", ArchiveUnsupportedVersion, 0x0203}, Case{"", ArchiveNotFound, 0}}) {
    // A non-null start, never dereferenced, shows that each failed open sets the pointer to null.
    Archive* archive = reinterpret_cast<Archive*>(&directory);
    EXPECT_EQ(ArchiveOpen(directory.File(c.name).c_str(), ArchiveWholeSet, &archive), c.result)
        << c.name;
    EXPECT_EQ(archive, nullptr);
  }
  Archive* archive = nullptr;
  EXPECT_EQ(ArchiveOpen(nullptr, ArchiveWholeSet, &archive), ArchiveBadArgument);
  EXPECT_EQ(ArchiveOpen("x", ArchiveWholeSet, nullptr), ArchiveBadArgument);
}

}  // namespace
}  // namespace quillo::test
