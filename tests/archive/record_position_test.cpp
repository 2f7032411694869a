// ArchiveEntry::recordPosition: the order the cabinets list their files in, beside the entries'
// own folder order.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "tests/archive/memory_io.h"

namespace quillo::test {
namespace {

// The entries' names in the order of their record positions, which must be 0 to count - 1.
std::vector<std::string> NamesByRecordPosition(const Archive* archive) {
  const size_t count = ArchiveEntryCount(archive);
  std::vector<std::string> names(count);
  std::vector<bool> seen(count, false);
  for (size_t i = 0; i < count; ++i) {
    const ArchiveEntry* entry = ArchiveEntryInfo(archive, i);
    EXPECT_LT(entry->recordPosition, count) << entry->name;
    if (entry->recordPosition >= count) continue;
    EXPECT_FALSE(seen[entry->recordPosition]) << entry->name;
    seen[entry->recordPosition] = true;
    names[entry->recordPosition] = entry->name;
  }
  return names;
}

TEST(RecordPositionTest, FilesListedInTurnsKeepTheirPlaceWhileEntriesGoByFolder) {
  CabinetBuilder cabinet;
  cabinet.AddFolderWithFiles(TypeStored, {{"a", ToBytes("a")}, {"c", ToBytes("c")}});
  cabinet.AddFolderWithFiles(TypeMszip, {{"b", ToBytes("b")}, {"d", ToBytes("d")}});
  std::deque<FileEntry>& files = cabinet.files();
  files = {files[2], files[0], files[3], files[1]};  // b, a, d, c
  MemoryIo memory;
  memory.Put("turns.cab", cabinet.Build());
  const ArchivePtr archive = OpenFromMemory(memory, "turns.cab");
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(ArchiveEntryCount(archive.get()), 4u);
  EXPECT_STREQ(ArchiveEntryInfo(archive.get(), 0)->name, "a");  // folder order
  EXPECT_STREQ(ArchiveEntryInfo(archive.get(), 1)->name, "c");
  EXPECT_EQ(NamesByRecordPosition(archive.get()), (std::vector<std::string>{"b", "a", "d", "c"}));
}

TEST(RecordPositionTest, AFileContinuedAcrossCabinetsHasThePlaceOfItsFirstRecord) {
  std::vector<SetFolder> folders = {
      SetFolder{TypeMszip, {}, {{"first", TextBytes(1000, 1)}, {"long", RandomBytes(150000, 2)}}},
      SetFolder{TypeStored, {}, {{"x", TextBytes(40000, 3)}, {"y", TextBytes(2000, 4)}}}};
  SetOptions options;
  options.blocksPerCabinet = 2;
  std::vector<CabinetBuilder> described = DescribeSet(folders, options);
  ASSERT_GE(described.size(), 3u);
  // As the file tables list them, a record continued from the cabinet before left out.
  std::vector<std::string> listed;
  for (CabinetBuilder& cabinet : described) {
    for (const FileEntry& file : cabinet.files()) {
      if (file.folderIndex != 0xFFFD && file.folderIndex != 0xFFFF) listed.push_back(file.name);
    }
  }
  ASSERT_EQ(listed.size(), 4u);
  MemoryIo memory;
  memory.PutSet(BuildSet(folders, options));
  const ArchivePtr archive = OpenFromMemory(memory, SetCabinetName(options, 1));
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(NamesByRecordPosition(archive.get()), listed);
}

}  // namespace
}  // namespace quillo::test
