// A split set written to files and read back by the program, each file from the cabinet it
// starts in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/workspace.h"
#include "tests/writer/written_set.h"

namespace quillo::test {
namespace {

class WrittenSetTest : public testing::TestWithParam<uint32_t> {};

// Members larger and smaller than a block.
TEST_P(WrittenSetTest, TheProgramExtractsEveryFileFromTheCabinetItStartsIn) {
  std::vector<SourceFile> files = RandomFiles(21, 24, 120000);
  files[3].attributes = 0x21;  // read-only
  TempDir directory;
  WriterOptions options = WriterDefaultOptions();
  options.maxCabinetSize = GetParam();
  options.threads = 3;
  Writer* writer = nullptr;
  ASSERT_EQ(WriterCreate((directory / "disk.cab").c_str(), &options, 0, &writer), WriterOk);
  for (const SourceFile& file : files) {
    const WriterFileInfo info{file.name.c_str(), file.time, file.attributes};
    ASSERT_EQ(WriterAddMemory(writer, &info, file.bytes.data(), file.bytes.size()), WriterOk);
  }
  ASSERT_EQ(WriterFinish(writer), WriterOk);
  const uint32_t cabinets = WriterCabinetCount(writer);
  // With at least three cabinets, one or more of them has a neighbour on both sides.
  ASSERT_GT(cabinets, 2u);
  EXPECT_STREQ(WriterCabinetName(writer, 0), "disk1.cab");
  WriterClose(writer);

  // The set is also opened in memory, to learn from firstCabinet which cabinet to hand the
  // program; the extraction itself reads the cabinets on disk.
  MemoryIo memory;
  for (uint32_t i = 0; i < cabinets; ++i) {
    const std::string name = "disk" + std::to_string(i + 1) + ".cab";
    memory.Put(name, ReadWholeFile(directory / name).value());
  }
  ArchivePtr archive = OpenFromMemory(memory, "disk1.cab");
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(ArchiveEntryCount(archive.get()), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const ArchiveEntry* entry = ArchiveEntryInfo(archive.get(), i);
    const std::string cabinet =
        directory / ArchiveCabinetInfo(archive.get(), entry->firstCabinet)->fileName;
    const std::string target = directory / ("out" + std::to_string(i));
    // Asking by name is unambiguous, because RandomFiles starts each name with its index. The
    // target is a plain out0, out1 and so on, so backslashes in stored names play no part in it.
    RunProgram(QUILLO_PROGRAM, {cabinet, files[i].name, target}, directory.path());
    const auto bytes = ReadWholeFile(target);
    ASSERT_TRUE(bytes.has_value()) << files[i].name << " from " << cabinet;
    EXPECT_TRUE(*bytes == files[i].bytes) << files[i].name;
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    // Exact equality holds because RandomFiles picks even seconds, and MS-DOS times count in steps
    // of two.
    EXPECT_EQ(status.st_mtime, files[i].time) << files[i].name;
    // Attribute bit 0x01 must take away all three write bits (0222); without it at least one must
    // remain.
    EXPECT_EQ((status.st_mode & 0222) == 0, (files[i].attributes & 0x01) != 0) << files[i].name;
  }
}

// An incompressible block takes at least 32768 bytes: 60000 has room for one whole, while 20000
// forces it to be split.
INSTANTIATE_TEST_SUITE_P(Writer, WrittenSetTest, testing::Values(60000u, 20000u));

}  // namespace
}  // namespace quillo::test
