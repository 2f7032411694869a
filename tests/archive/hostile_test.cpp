// Hostile records: work stays linear in the bytes read and delivered, blocks are bounded, and
// nothing is delivered beyond what the folder holds. Work is counted in bytes read through the
// caller's I/O, never timed.
#include <gtest/gtest.h>

#include <string>

#include "tests/archive/memory_io.h"
#include "tests/support/hostile_sets.h"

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
    ASSERT_TRUE(result == ArchiveOk || result == ArchiveEntryOverlaps) << i;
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

TEST(HostileRecords, DuplicateRecordsOfAWholeFolderAfterTheFirstAreRefusedNamingIt) {
  // The same bytes listed again would cost a whole folder each: only the first is served.
  std::vector<FileEntry> files;
  for (int i = 0; i < 5; ++i)
    files.push_back(Record(Numbered("same", i), 3 * Block, 0));
  MemoryIo memory;
  memory.Put("same.cab", FolderWithRecords(3, files));
  ArchivePtr archive = OpenFromMemory(memory, "same.cab");
  EXPECT_EQ(ArchiveTest(archive.get(), 0), ArchiveOk);
  for (size_t i = 1; i < 5; ++i) {
    ArchiveResult result;
    EXPECT_TRUE(Extract(archive.get(), i, &result).empty()) << i;
    EXPECT_EQ(result, ArchiveEntryOverlaps) << i;
    EXPECT_EQ(ArchiveLastError(archive.get())->entry, static_cast<int32_t>(i));
    EXPECT_EQ(ArchiveLastError(archive.get())->detail, 0u);
  }
  // Going back to the first is served again.
  EXPECT_EQ(ArchiveTest(archive.get(), 0), ArchiveOk);
}

TEST(HostileRecords, RecordsOverAFolderOfZerosCostOneDecodeOfIt) {
  // 64 blocks of zeros (2 MiB from a few KiB), each of 16 records covering all of them.
  MemoryIo memory;
  memory.Put("zeros.cab", OverlappingZeroFolder(64, 16));
  const size_t cabinetSize = memory.File("zeros.cab").size();
  ArchivePtr archive = OpenFromMemory(memory, "zeros.cab");
  ASSERT_EQ(ArchiveEntryCount(archive.get()), 16u);
  memory.ResetCounts();
  EXPECT_EQ(ArchiveTest(archive.get(), 0), ArchiveOk);
  for (size_t i = 1; i < 16; ++i) {
    EXPECT_EQ(ArchiveTest(archive.get(), i), ArchiveEntryOverlaps) << i;
    EXPECT_EQ(ArchiveLastError(archive.get())->detail, 0u) << i;
  }
  EXPECT_LE(memory.bytesRead, cabinetSize);
}

// Entries of one folder by (offset, size), listed in this order; the result each answers and,
// for ArchiveEntryOverlaps, the entry it names.
struct OverlapCase {
  std::string name;
  std::vector<std::pair<uint32_t, uint32_t>> records;
  std::vector<std::pair<ArchiveResult, uint32_t>> expected;
};

const OverlapCase kOverlapCases[] = {
    {"TouchingNeighboursDoNotOverlap",
     {{0, 10}, {10, 20}, {30, 5}},
     {{ArchiveOk, 0}, {ArchiveOk, 0}, {ArchiveOk, 0}}},
    {"AnEntryInsideAnotherIsRefused", {{0, 100}, {10, 20}}, {{ArchiveOk, 0}, {ArchiveEntryOverlaps, 0}}},
    {"EqualRangesRefuseTheOneListedLater",
     {{40, 10}, {40, 10}},
     {{ArchiveOk, 0}, {ArchiveEntryOverlaps, 0}}},
    {"TheEntryReachingFurthestIsNamed",
     {{0, 30}, {20, 80}, {90, 20}, {110, 5}},
     {{ArchiveOk, 0}, {ArchiveEntryOverlaps, 0}, {ArchiveEntryOverlaps, 1}, {ArchiveOk, 0}}},
    {"EmptyEntriesOverlapNothing",
     {{0, 100}, {50, 0}, {100, 1}},
     {{ArchiveOk, 0}, {ArchiveOk, 0}, {ArchiveOk, 0}}},
};

class Overlaps : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(Overlaps, AreRefusedWithTheEntryOverlapped) {
  const OverlapCase& c = GetParam();
  std::vector<FileEntry> files;
  for (size_t i = 0; i < c.records.size(); ++i)
    files.push_back(Record(Numbered("r", static_cast<int>(i)), c.records[i].second,
                           c.records[i].first));
  MemoryIo memory;
  memory.Put("o.cab", FolderWithRecords(1, files));
  ArchivePtr archive = OpenFromMemory(memory, "o.cab");
  ASSERT_EQ(ArchiveEntryCount(archive.get()), c.records.size());
  const Bytes folder = TextBytes(Block, 9);
  for (size_t i = 0; i < c.records.size(); ++i) {
    ArchiveResult result;
    const Bytes bytes = Extract(archive.get(), i, &result);
    EXPECT_EQ(result, c.expected[i].first) << i;
    const ArchiveError* error = ArchiveLastError(archive.get());
    if (result == ArchiveOk) {
      const auto [offset, size] = c.records[i];
      EXPECT_EQ(bytes, Bytes(folder.begin() + offset, folder.begin() + offset + size)) << i;
    } else {
      EXPECT_TRUE(bytes.empty()) << i;
      EXPECT_EQ(error->detail, c.expected[i].second) << i;
      EXPECT_EQ(error->entry, static_cast<int32_t>(i)) << i;
      EXPECT_EQ(error->folder, 0) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, Overlaps, ::testing::ValuesIn(kOverlapCases),
                         [](const auto& info) { return info.param.name; });

TEST(HostileRecords, EntriesOfDifferentFoldersNeverOverlap) {
  CabinetBuilder cab;
  cab.AddFolder().Stored(ToBytes("first"));
  cab.AddFolder().Stored(ToBytes("other"));
  cab.AddFile("a", 5, 0, 0);
  cab.AddFile("b", 5, 0, 1);
  MemoryIo memory;
  memory.Put("two.cab", cab.Build());
  ArchivePtr archive = OpenFromMemory(memory, "two.cab");
  ArchiveResult result;
  EXPECT_EQ(ToText(Extract(archive.get(), 0, &result)), "first");
  EXPECT_EQ(ToText(Extract(archive.get(), 1, &result)), "other");
  EXPECT_EQ(result, ArchiveOk);
}

// A folder running through many cabinets whose parts hold no block but in the last one.
struct ChainCase {
  std::string name;
  bool overlapping;
  // Entries of the second block and of the first taken in turn, so that every other one lies
  // before the block in hand and restarts the folder.
  bool alternating;
};

class EmptyParts : public ::testing::TestWithParam<ChainCase> {};

TEST_P(EmptyParts, OpenEachCabinetOnceNotOncePerRestart) {
  constexpr uint32_t kCabinets = 200;
  constexpr uint32_t kRecords = 400;
  MemoryIo memory;
  memory.PutSet(EmptyPartChain(kCabinets, kRecords, GetParam().overlapping));
  ArchivePtr archive = OpenFromMemory(memory, "chain1.cab");
  ASSERT_EQ(ArchiveCabinetCount(archive.get()), kCabinets);
  ASSERT_EQ(ArchiveFolderCount(archive.get()), 1u);
  ASSERT_EQ(ArchiveEntryCount(archive.get()), kRecords);
  memory.ResetCounts();
  size_t served = 0;
  for (size_t n = 0; n < kRecords; ++n) {
    const size_t i = GetParam().alternating ? (n % 2 == 0 ? kRecords / 2 + n / 2 : n / 2) : n;
    if (ArchiveTest(archive.get(), i) == ArchiveOk) ++served;
  }
  EXPECT_EQ(served, GetParam().overlapping ? 1u : kRecords);
  // The parts without a block are passed over without opening their cabinets: the one that
  // holds the blocks is opened once and stays open.
  EXPECT_EQ(memory.opens, 1u);
}

const ChainCase kChainCases[] = {
    {"OneByteEntriesInOrder", false, false},
    {"OneByteEntriesRestartingEveryOtherTime", false, true},
    {"OverlappingEntries", true, false},
};

INSTANTIATE_TEST_SUITE_P(Chains, EmptyParts, ::testing::ValuesIn(kChainCases),
                         [](const auto& info) { return info.param.name; });
// An entry that begins at the first byte of the block in hand is served from it: served again
// it costs no read, and the duplicates listed behind it are refused as overlapping without a
// read either, however deep in the folder they lie.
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
    EXPECT_TRUE(Extract(archive.get(), i, &result).empty()) << i;
    EXPECT_EQ(result, ArchiveEntryOverlaps) << i;
  }
  EXPECT_EQ(Extract(archive.get(), 0, &result), expected);
  EXPECT_EQ(memory.bytesRead, firstServing) << "duplicates, from the block in hand";
  EXPECT_LE(firstServing, cabinetSize);
}

INSTANTIATE_TEST_SUITE_P(Blocks, AtTheBlockInHand, ::testing::Values(0u, 1u, 5u),
                         [](const auto& info) { return "Block" + std::to_string(info.param); });

// Records that overlap the boundary of a folder's first two blocks once made it decode the
// first block again for each of them, until a limit on decoding again refused one. They are
// refused at once now, each naming the record it overlaps, without a read; an entry that
// overlaps none behind them is served.
TEST(HostileRecords, RecordsOverlappingABlockBoundaryAreRefusedWithoutAReadEach) {
  constexpr size_t kPairs = 600;
  std::vector<FileEntry> files;
  for (size_t i = 0; i < kPairs; ++i) {
    files.push_back(Record(Numbered("over", static_cast<int>(i)), 2, Block - 1));
    files.push_back(Record(Numbered("last", static_cast<int>(i)), 1, Block - 1));
  }
  files.push_back(Record("after", 10, Block + 1));
  MemoryIo memory;
  memory.Put("over.cab", FolderWithRecords(2, files, TypeStored));
  ArchivePtr archive = OpenFromMemory(memory, "over.cab");
  ASSERT_EQ(ArchiveEntryCount(archive.get()), 2 * kPairs + 1);
  EXPECT_EQ(ArchiveTest(archive.get(), 0), ArchiveOk);
  memory.ResetCounts();
  for (size_t i = 1; i < 2 * kPairs; ++i) {
    ASSERT_EQ(ArchiveTest(archive.get(), i), ArchiveEntryOverlaps) << i;
    ASSERT_EQ(ArchiveLastError(archive.get())->detail, 0u) << i;
  }
  EXPECT_EQ(memory.reads, 0u);
  ArchiveResult result;
  const Bytes text = FolderText(2);
  EXPECT_EQ(Extract(archive.get(), 2 * kPairs, &result),
            Bytes(text.begin() + Block + 1, text.begin() + Block + 11));
  EXPECT_EQ(result, ArchiveOk);
}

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
