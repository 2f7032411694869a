// Hostile records: work stays linear in the bytes read and delivered, blocks are bounded, and
// nothing is delivered beyond what the folder holds. Work is counted in bytes read through the
// caller's I/O, never timed.
#include <gtest/gtest.h>

#include <string>

#include "tests/archive/memory_io.h"

namespace quillo::test {
namespace {

constexpr uint32_t Block = MaxBlockSize;

// The bytes of the folders FolderWithRecords builds.
Bytes FolderText(uint32_t blocks) {
  return TextBytes(blocks * Block, 9);
}

// A cabinet of one folder of `blocks` well compressible blocks (MSZIP, or stored, which costs
// nothing to decode), with the given records.
Bytes FolderWithRecords(uint32_t blocks, const std::vector<FileEntry>& files,
                        uint16_t type = TypeMszip) {
  CabinetBuilder cab;
  Folder& folder = cab.AddFolder(type);
  const Bytes text = FolderText(blocks);
  for (uint32_t b = 0; b < blocks; ++b) {
    const Bytes bytes(text.begin() + b * Block, text.begin() + (b + 1) * Block);
    if (type == TypeStored) {
      folder.Stored(bytes);
    } else {
      folder.Mszip(bytes);
    }
  }
  for (const FileEntry& file : files)
    cab.AddFile(file);
  return cab.Build();
}

// "name<i>" (built by appending: g++ 12 warns wrongly about `"name" + std::to_string(i)`).
std::string Numbered(const char* prefix, int i) {
  std::string name = prefix;
  name += std::to_string(i);
  return name;
}

FileEntry Record(const std::string& name, uint32_t size, uint32_t offset) {
  FileEntry file;
  file.name = name;
  file.fileSize = size;
  file.folderOffset = offset;
  return file;
}

TEST(HostileRecords, OverlappingRecordsNearTheEndOfAFolderCannotMakeItDecodeAgainAndAgain) {
  // Each record spans the boundary of the last two blocks, so the block in hand never holds
  // the next one's first byte: each would decode the whole folder again.
  constexpr uint32_t kBlocks = 40;
  std::vector<FileEntry> files;
  for (int i = 0; i < 200; ++i)
    files.push_back(Record(Numbered("dup", i), 2, (kBlocks - 1) * Block - 1));
  MemoryIo memory;
  memory.Put("dup.cab", FolderWithRecords(kBlocks, files));
  const size_t cabinetSize = memory.File("dup.cab").size();
  ArchivePtr archive = OpenFromMemory(memory, "dup.cab");
  ASSERT_EQ(ArchiveEntryCount(archive.get()), 200u);
  memory.ResetCounts();
  size_t ok = 0;
  size_t refused = 0;
  for (size_t i = 0; i < 200; ++i) {
    const ArchiveResult result = ArchiveTest(archive.get(), i);
    ASSERT_TRUE(result == ArchiveOk || result == ArchiveCorrupt) << i;
    (result == ArchiveOk ? ok : refused)++;
  }
  EXPECT_GE(ok, 1u);
  EXPECT_GT(refused, 100u);
  // A bounded number of passes over the folder, not one per record.
  EXPECT_LT(memory.bytesRead, 20 * cabinetSize);

  // Asking to go back is the caller's choice and is always served.
  EXPECT_EQ(ArchiveTest(archive.get(), 0), ArchiveOk);
  EXPECT_EQ(ArchiveTest(archive.get(), 0), ArchiveOk);
}

TEST(HostileRecords, DuplicateRecordsOfAWholeFolderAreServedEachTime) {
  // The same bytes listed again cost what they deliver: no refusal.
  std::vector<FileEntry> files;
  for (int i = 0; i < 5; ++i)
    files.push_back(Record(Numbered("same", i), 3 * Block, 0));
  MemoryIo memory;
  memory.Put("same.cab", FolderWithRecords(3, files));
  ArchivePtr archive = OpenFromMemory(memory, "same.cab");
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(ArchiveTest(archive.get(), i), ArchiveOk) << i;
}

// Entries that begin at the first byte of the block in hand are served from it: served again,
// or listed again behind each other, they cost no read, and duplicates deep in a folder never
// come near the limit on decoding again.
class AtTheBlockInHand : public ::testing::TestWithParam<uint32_t> {};

TEST_P(AtTheBlockInHand, IsServedWithoutReadingTheFolderAgain) {
  const uint32_t block = GetParam();
  constexpr int kDuplicates = 30;
  std::vector<FileEntry> files;
  for (int i = 0; i < kDuplicates; ++i)
    files.push_back(Record(Numbered("dup", i), 10, block * Block));
  MemoryIo memory;
  memory.Put("at.cab", FolderWithRecords(block + 2, files));
  const size_t cabinetSize = memory.File("at.cab").size();
  ArchivePtr archive = OpenFromMemory(memory, "at.cab");
  const Bytes text = FolderText(block + 2);
  const Bytes expected(text.begin() + block * Block, text.begin() + block * Block + 10);

  ArchiveResult result;
  memory.ResetCounts();
  EXPECT_EQ(Extract(archive.get(), 0, &result), expected);
  EXPECT_EQ(result, ArchiveOk);
  const size_t firstServing = memory.bytesRead;
  EXPECT_GT(firstServing, 0u);
  EXPECT_EQ(Extract(archive.get(), 0, &result), expected);
  EXPECT_EQ(result, ArchiveOk);
  EXPECT_EQ(memory.bytesRead, firstServing) << "the same entry again, from the block in hand";
  for (size_t i = 1; i < kDuplicates; ++i) {
    EXPECT_EQ(Extract(archive.get(), i, &result), expected) << i;
    EXPECT_EQ(result, ArchiveOk) << i;
  }
  EXPECT_EQ(memory.bytesRead, firstServing) << "duplicates, from the block in hand";
  EXPECT_LE(firstServing, cabinetSize);
}

INSTANTIATE_TEST_SUITE_P(Blocks, AtTheBlockInHand, ::testing::Values(0u, 1u, 5u),
                         [](const auto& info) { return "Block" + std::to_string(info.param); });

// Records that overlap the boundary of a folder's first two blocks make it decode the first
// block again for each of them, until the limit refuses one, in that block. Of the entries
// behind it, one that ends past that block shares the failure without a read; one that ends
// with the block is tried again.
struct PastTheLimitCase {
  std::string name;
  size_t behind;  // the entry served: 1 the one-byte record right after the refused one, 2 the
                  // next overlapping record
  bool shares;
};

class PastTheLimit : public ::testing::TestWithParam<PastTheLimitCase> {};

TEST_P(PastTheLimit, LaterEntriesShareTheFailureOnlyWhenTheyEndBeyondItsBlock) {
  // The limit allows 16 MiB of decoding again, 512 first blocks; every record pays one.
  constexpr size_t kPairs = 600;
  std::vector<FileEntry> files;
  for (size_t i = 0; i < kPairs; ++i) {
    files.push_back(Record(Numbered("over", static_cast<int>(i)), 2, Block - 1));
    files.push_back(Record(Numbered("last", static_cast<int>(i)), 1, Block - 1));
  }
  MemoryIo memory;
  memory.Put("over.cab", FolderWithRecords(2, files, TypeStored));
  ArchivePtr archive = OpenFromMemory(memory, "over.cab");
  ASSERT_EQ(ArchiveEntryCount(archive.get()), 2 * kPairs);

  size_t refused = SIZE_MAX;
  for (size_t i = 0; i < 2 * kPairs && refused == SIZE_MAX; i += 2) {
    if (ArchiveTest(archive.get(), i) != ArchiveOk) refused = i;
  }
  ASSERT_NE(refused, SIZE_MAX) << "the overlapping records are never refused";
  ASSERT_LT(refused + 2, 2 * kPairs);
  EXPECT_EQ(ArchiveLastError(archive.get())->result, ArchiveCorrupt);
  const int32_t failedBlock = ArchiveLastError(archive.get())->block;
  EXPECT_EQ(failedBlock, 0);

  const size_t later = refused + GetParam().behind;
  memory.ResetCounts();
  const ArchiveResult result = ArchiveTest(archive.get(), later);
  if (GetParam().shares) {
    EXPECT_EQ(result, ArchiveCorrupt);
    EXPECT_EQ(ArchiveLastError(archive.get())->block, failedBlock);
    EXPECT_EQ(ArchiveLastError(archive.get())->entry, static_cast<int32_t>(later));
    EXPECT_EQ(memory.reads, 0u) << "a shared failure reads nothing";
  } else {
    EXPECT_GT(memory.reads, 0u) << "an entry ending with the failed block is tried again";
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, PastTheLimit,
                         ::testing::Values(PastTheLimitCase{"EndingWithTheFailedBlock", 1, false},
                                           PastTheLimitCase{"EndingPastTheFailedBlock", 2, true}),
                         [](const auto& info) { return info.param.name; });

TEST(HostileRecords, AFailureInsideAFolderIsSharedByTheEntriesBehindIt) {
  CabinetBuilder cab;
  std::vector<CabinetBuilder::Content> contents;
  for (int i = 0; i < 60; ++i)
    contents.push_back({Numbered("f", i), TextBytes(2000, i)});
  Folder& folder = cab.AddFolderWithFiles(TypeMszip, contents);
  folder.blocks[1].checksum = Checksum::Wrong;
  MemoryIo memory;
  memory.Put("bad.cab", cab.Build());
  const size_t cabinetSize = memory.File("bad.cab").size();
  ArchivePtr archive = OpenFromMemory(memory, "bad.cab");
  memory.ResetCounts();
  size_t failed = 0;
  for (size_t i = 0; i < ArchiveEntryCount(archive.get()); ++i) {
    const ArchiveResult result = ArchiveTest(archive.get(), i);
    if (result == ArchiveOk) continue;
    ++failed;
    EXPECT_EQ(result, ArchiveChecksumMismatch) << i;
    EXPECT_EQ(ArchiveLastError(archive.get())->block, 1) << i;
    EXPECT_EQ(ArchiveLastError(archive.get())->entry, static_cast<int32_t>(i));
  }
  // Files 0 to 15 lie in block 0 (the 17th ends in block 1).
  EXPECT_EQ(failed, 60u - 16u);
  EXPECT_LE(memory.bytesRead, cabinetSize);
}

TEST(HostileRecords, ADeclaredSizeBeyondTheFolderDeliversOnlyWhatItHolds) {
  MemoryIo memory;
  memory.Put("huge.cab", FolderWithRecords(2, {Record("huge", 0xFFFFFFFF, 10)}));
  ArchivePtr archive = OpenFromMemory(memory, "huge.cab");
  ArchiveResult result;
  const Bytes bytes = Extract(archive.get(), 0, &result);
  EXPECT_EQ(result, ArchiveCorrupt);
  EXPECT_EQ(bytes.size(), 2 * Block - 10);
  EXPECT_EQ(ArchiveLastError(archive.get())->block, 2);
}

struct BlockCase {
  std::string name;
  uint16_t type;
  std::vector<std::pair<size_t, uint16_t>> blocks;  // data size, uncompressedSize
  ArchiveResult result;
  int32_t block;
};

const BlockCase kBlockCases[] = {
    {"StoredOfAnotherSize", TypeStored, {{100, 101}}, ArchiveDecodeFailed, 0},
    {"StoredTooLarge", TypeStored, {{32769, 32769}}, ArchiveCorrupt, 0},
    {"SplitPartsTooLargeTogether", TypeStored, {{20000, 0}, {20000, 40000}}, ArchiveCorrupt, 1},
    {"SplitPartsJoined", TypeStored, {{20000, 0}, {12768, 32768}}, ArchiveOk, -1},
    {"MszipThatDoesNotDecode", TypeMszip, {{50, 100}}, ArchiveDecodeFailed, 0},
    {"MszipTooLarge", TypeMszip, {{32781, 32768}}, ArchiveCorrupt, 0},
    {"SplitWithoutItsSecondPart", TypeStored, {{10, 0}}, ArchiveCorrupt, 1},
};

class Blocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(Blocks, AreBoundedAndCheckedBeforeAnyByteIsDelivered) {
  const BlockCase& c = GetParam();
  CabinetBuilder cab;
  Folder& folder = cab.AddFolder(c.type);
  uint32_t total = 0;
  for (const auto& [size, uncompressed] : c.blocks) {
    folder.Raw(RandomBytes(size, 3), uncompressed);
    total += uncompressed;
  }
  cab.AddFile("f", total == 0 ? 10 : total, 0, 0);
  MemoryIo memory;
  memory.Put("b.cab", cab.Build());
  ArchivePtr archive = OpenFromMemory(memory, "b.cab");
  ArchiveResult result;
  const Bytes bytes = Extract(archive.get(), 0, &result);
  EXPECT_EQ(result, c.result);
  if (result == ArchiveOk) {
    Bytes joined = RandomBytes(20000, 3);
    const Bytes second = RandomBytes(12768, 3);
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_EQ(bytes, joined);
  } else {
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(ArchiveLastError(archive.get())->block, c.block);
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, Blocks, ::testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return info.param.name; });

TEST(HostileTables, CountsBeyondTheRecordsPresentRefuseTheNamedCabinet) {
  for (const bool folders : {true, false}) {
    CabinetBuilder cab;
    cab.AddFolder().Stored(ToBytes("abc"));
    cab.AddFile("a", 3, 0, 0);
    if (folders) {
      cab.FolderCountField(60000);
    } else {
      cab.FileCountField(60000);
    }
    MemoryIo memory;
    memory.Put("c.cab", cab.Build());
    ArchiveResult result;
    ArchivePtr archive = OpenFromMemory(memory, "c.cab", ArchiveWholeSet, &result);
    EXPECT_EQ(result, ArchiveCorrupt) << folders;
    EXPECT_EQ(archive, nullptr);
    EXPECT_EQ(memory.openStreams, 0u);
  }
}

}  // namespace
}  // namespace quillo::test
