// A set of several cabinets through the archive interface: opened from any member, with a
// member missing, with a damaged block; every file listed once and compared.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "tests/archive/memory_io.h"

namespace quillo::test {
namespace {

// Three folders over several cabinets of two block parts each; the last block of every full
// cabinet is split. "small" fits block 0 of the first folder; "long" runs over cabinets and
// across split blocks; "late" begins in a later cabinet inside the first folder.
std::vector<SetFolder> StandardFolders() {
  return {
      SetFolder{TypeMszip,
                {},
                {{"dir\\small.txt", TextBytes(1000, 1)},
                 {"dir\\long.txt", TextBytes(120000, 2)},
                 {"late.bin", RandomBytes(30000, 3)}}},
      SetFolder{TypeStored, {}, {{"stored.bin", RandomBytes(50000, 4)}, {"tiny", ToBytes("x")}}},
      SetFolder{TypeMszip, {}, {{"empty", {}}, {"last.txt", TextBytes(200, 5)}}}};
}

SetOptions StandardOptions() {
  SetOptions options;
  options.blocksPerCabinet = 2;
  return options;
}

// What the builder laid out: the cabinets each file is listed in.
struct Layout {
  std::vector<BuiltCabinet> cabinets;
  std::map<std::string, Bytes> contents;       // by UTF-8 name
  std::map<std::string, std::set<size_t>> in;  // cabinets listing the file
  std::map<std::string, size_t> folderStart;   // the cabinet its folder begins in
};

std::string Utf8Name(const std::string& stored) {
  std::string name = stored;
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

Layout Lay(std::vector<CabinetBuilder> builders, const std::vector<SetFolder>& folders) {
  Layout layout;
  std::map<std::string, size_t> folderOf;
  for (size_t f = 0; f < folders.size(); ++f)
    for (const SetFile& file : folders[f].files) {
      layout.contents[Utf8Name(file.name)] = file.data;
      folderOf[Utf8Name(file.name)] = f;
    }
  std::map<size_t, size_t> firstCabinetOfFolder;
  for (size_t c = 0; c < builders.size(); ++c) {
    for (const FileEntry& file : builders[c].files()) {
      const std::string name = Utf8Name(file.name);
      layout.in[name].insert(c);
      firstCabinetOfFolder.emplace(folderOf[name], c);
    }
    layout.cabinets.push_back({SetCabinetName(StandardOptions(), c), builders[c].Build()});
  }
  for (const auto& [name, folder] : folderOf)
    layout.folderStart[name] = firstCabinetOfFolder[folder];
  return layout;
}

TEST(StandardSet, HasTheShapeTheCasesRelyOn) {
  const Layout layout = Lay(DescribeSet(StandardFolders(), StandardOptions()), StandardFolders());
  ASSERT_GE(layout.cabinets.size(), 5u);
  EXPECT_EQ(layout.in.at("dir/small.txt"), std::set<size_t>{0});
  EXPECT_GE(layout.in.at("dir/long.txt").size(), 3u);
  EXPECT_GT(*layout.in.at("late.bin").begin(), layout.folderStart.at("late.bin"));
}

// One case: how the set is changed, which member it is opened from, and what each file gives
// (ArchiveOk unless listed) and where its failure is placed.
struct Expected {
  ArchiveResult result;
  int32_t cabinet;  // of the error
  int32_t block;    // of the error, or -2 when not checked
};

struct SetCase {
  std::string name;
  // Changes the described set; answers the cabinet removed from memory, or SIZE_MAX.
  std::function<size_t(std::vector<CabinetBuilder>&)> change;
  std::function<size_t(size_t cabinetCount)> openFrom;
  // The expected outcome of a file, given the layout and the cabinet removed.
  std::function<Expected(const Layout&, const std::string& name, size_t removed,
                         size_t firstMember)>
      outcome;
};

size_t NoChange(std::vector<CabinetBuilder>&) {
  return SIZE_MAX;
}
Expected AllOk(const Layout&, const std::string&, size_t, size_t) {
  return {ArchiveOk, -1, -2};
}

// A file needs a member when its folder begins there or before and the file ends there or
// after.
bool Needs(const Layout& layout, const std::string& name, size_t member) {
  return layout.folderStart.at(name) <= member && *layout.in.at(name).rbegin() >= member;
}

const SetCase kSetCases[] = {
    {"OpenedFromTheFirstMember", NoChange, [](size_t) { return size_t{0}; }, AllOk},
    {"OpenedFromAMiddleMember", NoChange, [](size_t n) { return n / 2; }, AllOk},
    {"OpenedFromTheLastMember", NoChange, [](size_t n) { return n - 1; }, AllOk},
    {"MiddleMemberMissingOpenedFromTheFirst",
     [](std::vector<CabinetBuilder>&) { return size_t{2}; }, [](size_t) { return size_t{0}; },
     [](const Layout& layout, const std::string& name, size_t removed, size_t) {
       if (Needs(layout, name, removed))
         return Expected{ArchiveMemberMissing, static_cast<int32_t>(removed), -2};
       return Expected{ArchiveOk, -1, -2};
     }},
    {"MiddleMemberMissingOpenedFromTheLast", [](std::vector<CabinetBuilder>&) { return size_t{2}; },
     [](size_t n) { return n - 1; },
     [](const Layout& layout, const std::string& name, size_t removed, size_t) {
       // The missing member is the first place of the Archive.
       if (Needs(layout, name, removed)) return Expected{ArchiveMemberMissing, 0, -2};
       return Expected{ArchiveOk, -1, -2};
     }},
    {"DamagedBlock",
     [](std::vector<CabinetBuilder>& builders) {
       // Block 1 of the first folder: "small" lies before it, the rest of the folder behind.
       builders[0].folders()[0].blocks[1].checksum = Checksum::Wrong;
       return SIZE_MAX;
     },
     [](size_t n) { return n / 2; },
     [](const Layout&, const std::string& name, size_t, size_t) {
       if (name == "dir/long.txt" || name == "late.bin")
         return Expected{ArchiveChecksumMismatch, 0, 1};
       return Expected{ArchiveOk, -1, -2};
     }},
};

class SetCases : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetCases, ListsEveryReachableFileOnceAndExtractsOrPlacesItsFailure) {
  const SetCase& c = GetParam();
  std::vector<CabinetBuilder> builders = DescribeSet(StandardFolders(), StandardOptions());
  const Layout original = Lay(builders, StandardFolders());
  const size_t removed = c.change(builders);
  const Layout layout = Lay(builders, StandardFolders());
  MemoryIo memory;
  memory.PutSet(layout.cabinets, "media/");
  if (removed != SIZE_MAX) memory.Remove("media/" + layout.cabinets[removed].name);
  const size_t from = c.openFrom(layout.cabinets.size());
  ArchiveResult opened;
  ArchivePtr archive =
      OpenFromMemory(memory, "media/" + layout.cabinets[from].name, ArchiveWholeSet, &opened);
  ASSERT_EQ(opened, ArchiveOk);

  // The members the walk reached: everything, or up to the missing one on the side opened.
  const size_t firstMember = removed != SIZE_MAX && from > removed ? removed : 0;
  const size_t lastMember =
      removed != SIZE_MAX && from < removed ? removed : layout.cabinets.size() - 1;
  ASSERT_EQ(ArchiveCabinetCount(archive.get()), lastMember - firstMember + 1);
  if (removed != SIZE_MAX) {
    const size_t place = removed - firstMember;
    const ArchiveCabinet* missing = ArchiveCabinetInfo(archive.get(), place);
    EXPECT_EQ(missing->status, ArchiveNotFound);
    EXPECT_EQ(std::string(missing->path), "media/" + layout.cabinets[removed].name);
    EXPECT_EQ(missing->index, removed);
    EXPECT_EQ(ArchiveLastError(archive.get())->result, ArchiveNotFound);
    EXPECT_EQ(ArchiveLastError(archive.get())->cabinet, static_cast<int32_t>(place));
  }

  // Every file listed in a member read, once.
  std::set<std::string> listed;
  for (size_t i = 0; i < ArchiveEntryCount(archive.get()); ++i)
    EXPECT_TRUE(listed.insert(ArchiveEntryInfo(archive.get(), i)->name).second);
  std::set<std::string> reachable;
  for (const auto& [name, cabinets] : original.in)
    for (size_t cabinet : cabinets)
      if (cabinet >= firstMember && cabinet <= lastMember && cabinet != removed)
        reachable.insert(name);
  EXPECT_EQ(listed, reachable);

  for (size_t i = 0; i < ArchiveEntryCount(archive.get()); ++i) {
    const std::string name = ArchiveEntryInfo(archive.get(), i)->name;
    const Expected expected = c.outcome(layout, name, removed, firstMember);
    ArchiveResult result;
    const Bytes bytes = Extract(archive.get(), i, &result);
    EXPECT_EQ(result, expected.result) << name;
    if (expected.result == ArchiveOk) {
      EXPECT_EQ(bytes, layout.contents.at(name)) << name;
      continue;
    }
    const ArchiveError* error = ArchiveLastError(archive.get());
    EXPECT_EQ(error->result, expected.result) << name;
    EXPECT_EQ(error->entry, static_cast<int32_t>(i)) << name;
    EXPECT_EQ(error->cabinet, expected.cabinet) << name;
    EXPECT_EQ(error->folder, static_cast<int32_t>(ArchiveEntryInfo(archive.get(), i)->folder));
    if (expected.block != -2) {
      EXPECT_EQ(error->block, expected.block) << name;
    }
    EXPECT_EQ(ArchiveTest(archive.get(), i), expected.result) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, SetCases, ::testing::ValuesIn(kSetCases),
                         [](const auto& info) { return info.param.name; });

class StandardSetInMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    layout = Lay(DescribeSet(StandardFolders(), StandardOptions()), StandardFolders());
    memory.PutSet(layout.cabinets);
    archive = OpenFromMemory(memory, layout.cabinets[1].name);
    ASSERT_NE(archive, nullptr);
  }
  Layout layout;
  MemoryIo memory;
  ArchivePtr archive;
};

TEST_F(StandardSetInMemory, CountsEachFolderOnceOverAllItsCabinets) {
  ASSERT_EQ(ArchiveFolderCount(archive.get()), 3u);
  const ArchiveFolder* first = ArchiveFolderInfo(archive.get(), 0);
  EXPECT_EQ(first->firstCabinet, 0u);
  EXPECT_GE(first->lastCabinet, 2u);
  // 151000 bytes in 5 blocks, each split block counted once in each of its cabinets.
  EXPECT_GT(first->blockCount, 5u);
  EXPECT_EQ(ArchiveFolderInfo(archive.get(), 1)->method, ArchiveStored);
}

TEST_F(StandardSetInMemory, AFileBeginningInALaterCabinetOfAContinuedFolder) {
  const size_t late = FindEntry(archive.get(), "late.bin");
  ASSERT_NE(late, SIZE_MAX);
  const ArchiveEntry* entry = ArchiveEntryInfo(archive.get(), late);
  EXPECT_GT(entry->firstCabinet, ArchiveFolderInfo(archive.get(), entry->folder)->firstCabinet);
  EXPECT_EQ(entry->firstCabinet, *layout.in.at("late.bin").begin());
  EXPECT_EQ(entry->lastCabinet, *layout.in.at("late.bin").rbegin());
  // Alone, without the files before it.
  ArchiveResult result;
  EXPECT_EQ(Extract(archive.get(), late, &result), layout.contents.at("late.bin"));
  EXPECT_EQ(result, ArchiveOk);
}

TEST_F(StandardSetInMemory, AFileAcrossSplitBlocksListedOnceWithItsFirstAndLastCabinet) {
  const size_t index = FindEntry(archive.get(), "dir/long.txt");
  const ArchiveEntry* entry = ArchiveEntryInfo(archive.get(), index);
  EXPECT_EQ(entry->firstCabinet, 0u);
  EXPECT_EQ(entry->lastCabinet, *layout.in.at("dir/long.txt").rbegin());
  EXPECT_EQ(entry->folderOffset, 1000u);
  ArchiveResult result;
  EXPECT_EQ(Extract(archive.get(), index, &result), layout.contents.at("dir/long.txt"));
  EXPECT_EQ(result, ArchiveOk);
}

TEST_F(StandardSetInMemory, ExtractingAFoldersEntriesInOrderReadsItsCabinetsOnce) {
  size_t setBytes = 0;
  for (const BuiltCabinet& cabinet : layout.cabinets)
    setBytes += cabinet.bytes.size();
  memory.ResetCounts();
  for (size_t i = 0; i < ArchiveEntryCount(archive.get()); ++i)
    ASSERT_EQ(ArchiveTest(archive.get(), i), ArchiveOk);
  // Every block read once: no more than the set's bytes (record areas are passed over).
  EXPECT_LE(memory.bytesRead, setBytes);
  const size_t inOrder = memory.bytesRead;

  // Going back restarts a folder: the same entries backwards read the first folder again for
  // each of its files.
  memory.ResetCounts();
  for (size_t i = ArchiveEntryCount(archive.get()); i-- > 0;)
    ASSERT_EQ(ArchiveTest(archive.get(), i), ArchiveOk);
  EXPECT_GT(memory.bytesRead, inOrder);
}

TEST_F(StandardSetInMemory, OpeningAMemberAloneKeepsToIt) {
  ArchivePtr alone = OpenFromMemory(memory, layout.cabinets[1].name, ArchiveSingleCabinet);
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(ArchiveCabinetCount(alone.get()), 1u);
  EXPECT_EQ(ArchiveLastError(alone.get())->result, ArchiveOk);
  for (size_t i = 0; i < ArchiveEntryCount(alone.get()); ++i) {
    const ArchiveEntry* entry = ArchiveEntryInfo(alone.get(), i);
    // Every file of this member continues a folder begun in the first one.
    EXPECT_EQ(ArchiveTest(alone.get(), i), ArchiveMemberMissing) << entry->name;
    EXPECT_EQ(ArchiveLastError(alone.get())->cabinet, -1);
  }
}

}  // namespace
}  // namespace quillo::test
