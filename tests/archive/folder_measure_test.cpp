// ArchiveMeasureFolder: a folder's stored and decoded bytes from its block headers, across the
// cabinets it runs through, and what it leaves for the extractions around it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/archive/memory_io.h"

namespace quillo::test {
namespace {

// An MSZIP folder through three cabinets (its blocks split at each boundary) and a stored one.
std::vector<CabinetBuilder> SplitSet() {
  SetOptions options;
  options.blocksPerCabinet = 3;
  return DescribeSet(
      {SetFolder{TypeMszip, {}, {{"a.txt", TextBytes(70000, 1)}, {"b.bin", RandomBytes(50000, 2)}}},
       SetFolder{TypeStored, {}, {{"c.txt", TextBytes(40000, 3)}}}},
      options);
}

// What the builder wrote for the folders of `type`: the data bytes of every block part, and the
// bytes they decode to.
void BuiltSizes(const std::vector<CabinetBuilder>& cabinets, uint16_t type, uint64_t* stored,
                uint64_t* decoded) {
  *stored = 0;
  *decoded = 0;
  for (const CabinetBuilder& cabinet : cabinets) {
    for (const Folder& folder : const_cast<CabinetBuilder&>(cabinet).folders()) {
      if (folder.compressionType != type) continue;
      for (const DataBlock& block : folder.blocks) {
        *stored += block.data.size();
        *decoded += block.uncompressedSize;
      }
    }
  }
}

class FolderMeasureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<CabinetBuilder> cabinets = SplitSet();
    for (size_t c = 0; c < cabinets.size(); ++c)
      memory.Put(SetCabinetName(SetOptions{}, c), cabinets[c].Build());
    BuiltSizes(cabinets, TypeMszip, &mszipStored, &mszipDecoded);
    archive = OpenFromMemory(memory, SetCabinetName(SetOptions{}, 1));
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(ArchiveFolderCount(archive.get()), 2u);
    ASSERT_GT(ArchiveFolderInfo(archive.get(), 0)->lastCabinet, 0u);
  }

  MemoryIo memory;
  ArchivePtr archive;
  uint64_t mszipStored = 0;
  uint64_t mszipDecoded = 0;
};

TEST_F(FolderMeasureTest, SumsEveryBlockPartOfEveryCabinet) {
  uint64_t stored = 1;
  uint64_t decoded = 1;
  ASSERT_EQ(ArchiveMeasureFolder(archive.get(), 0, &stored, &decoded), ArchiveOk);
  EXPECT_EQ(decoded, 120000u);
  EXPECT_EQ(decoded, mszipDecoded);
  EXPECT_EQ(stored, mszipStored);
  ASSERT_EQ(ArchiveMeasureFolder(archive.get(), 1, &stored, &decoded), ArchiveOk);
  EXPECT_EQ(stored, 40000u);
  EXPECT_EQ(decoded, 40000u);
  EXPECT_LE(memory.openStreams, 1u);  // the cursor's one stream, as for an extraction
}

TEST_F(FolderMeasureTest, ExtractionsAroundItKeepTheirBytes) {
  ArchiveResult result = ArchiveOk;
  EXPECT_EQ(Extract(archive.get(), 0, &result), TextBytes(70000, 1));
  EXPECT_EQ(result, ArchiveOk);
  uint64_t stored = 0;
  uint64_t decoded = 0;
  ASSERT_EQ(ArchiveMeasureFolder(archive.get(), 1, &stored, &decoded), ArchiveOk);
  EXPECT_EQ(Extract(archive.get(), 1, &result), RandomBytes(50000, 2));
  EXPECT_EQ(result, ArchiveOk);
  EXPECT_EQ(ArchiveLastError(archive.get())->result, ArchiveOk);
}

struct Refusal {
  const char* name;
  // Applied to the set before the Archive is opened.
  std::function<void(MemoryIo&, std::vector<CabinetBuilder>&)> damage;
  size_t folder;
  ArchiveResult result;
};

TEST(FolderMeasureRefusals, AnswerWhyWithBothCountsZero) {
  const std::vector<Refusal> refusals = {
      {"AFolderThroughAMissingMember",
       [](MemoryIo& memory, std::vector<CabinetBuilder>&) {
         memory.Remove(SetCabinetName(SetOptions{}, 1));  // folder 0 runs on into it
       },
       0, ArchiveMemberMissing},
      {"AnIndexOutOfRange", [](MemoryIo&, std::vector<CabinetBuilder>&) {}, 2, ArchiveBadArgument},
      {"AHeaderCutShortByTheCabinetsEnd",
       [](MemoryIo& memory, std::vector<CabinetBuilder>& cabinets) {
         // The last cabinet ends inside the last block header of its stored folder.
         CabinetBuilder& last = cabinets.back();
         const size_t folder = last.folders().size() - 1;
         ASSERT_EQ(last.folders()[folder].compressionType, TypeStored);
         last.TruncateAt(last.Layout().blocks[folder].back() + 4);
         memory.Put(SetCabinetName(SetOptions{}, cabinets.size() - 1), last.Build());
       },
       1, ArchiveCorrupt},
  };
  for (const Refusal& refusal : refusals) {
    MemoryIo memory;
    std::vector<CabinetBuilder> cabinets = SplitSet();
    for (size_t c = 0; c < cabinets.size(); ++c)
      memory.Put(SetCabinetName(SetOptions{}, c), cabinets[c].Build());
    refusal.damage(memory, cabinets);
    const ArchivePtr archive = OpenFromMemory(memory, SetCabinetName(SetOptions{}, 0));
    ASSERT_NE(archive, nullptr) << refusal.name;
    uint64_t stored = 1;
    uint64_t decoded = 1;
    EXPECT_EQ(ArchiveMeasureFolder(archive.get(), refusal.folder, &stored, &decoded),
              refusal.result)
        << refusal.name;
    EXPECT_EQ(ArchiveLastError(archive.get())->result, refusal.result) << refusal.name;
    EXPECT_EQ(stored, 0u) << refusal.name;
    EXPECT_EQ(decoded, 0u) << refusal.name;
  }
  EXPECT_EQ(ArchiveMeasureFolder(nullptr, 0, nullptr, nullptr), ArchiveBadArgument);
}

}  // namespace
}  // namespace quillo::test
