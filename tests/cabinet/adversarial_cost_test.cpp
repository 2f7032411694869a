// Hostile sets that would make the run's work grow without bound: the work is counted in calls
// of the service callbacks, never in time. The client answers NextCabinet as the application
// does (one attempt per cabinet) unless a case says otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cabinet/extraction_client.h"

namespace quillo::test {
namespace {

constexpr uint32_t BlockSize = 32768;

int OpensOf(const std::string& path) {
  int opens = 0;
  for (const CallRecord& call : MemoryFiles::Instance().CallLog()) {
    if (call.callback == Callback::Open && call.path == path) ++opens;
  }
  return opens;
}

// Bytes the decoder has read through the read callback.
int64_t BytesRead() {
  int64_t bytes = 0;
  for (const CallRecord& call : MemoryFiles::Instance().CallLog()) {
    if (call.callback == Callback::Read && call.result > 0) bytes += call.result;
  }
  return bytes;
}

class AdversarialCostTest : public ExtractionTest {
 protected:
  void SetUp() override {
    ExtractionTest::SetUp();
    Client().hookInstalled = false;
  }
};

// Two cabinets whose folder runs from the first into the second, the second naming the first
// as its next cabinet.
std::vector<BuiltCabinet> CycleOfTwo() {
  SetOptions options;
  options.blocksPerCabinet = 1;
  std::vector<CabinetBuilder> set =
      DescribeSet({SetFolder{TypeStored, {}, {MakeFile("big", 3 * BlockSize, 3)}}}, options);
  set.resize(2);
  set[1].NextCabinet("cabinet1.cab", "disk 1");
  return {{"cabinet1.cab", set[0].Build()}, {"cabinet2.cab", set[1].Build()}};
}

TEST_F(AdversarialCostTest, ACycleOfNextCabinetNamesEndsAtTheFirstRefusedAttempt) {
  PutInMemory(CycleOfTwo());
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("cabinet1.cab"));
  EXPECT_EQ(decoder.code(), UserAbort);
  // cabinet1 at the start and once more as the refused third cabinet (index 0, not 2).
  EXPECT_EQ(OpensOf("cabinet1.cab"), 4);
  EXPECT_EQ(OpensOf("cabinet2.cab"), 2);
  EXPECT_EQ(EventsOf({"NextCabinet"}),
            (std::vector<std::string>{"NextCabinet cabinet2.cab set=20817 index=1 error=0",
                                      "NextCabinet cabinet1.cab set=20817 index=2 error=0",
                                      "NextCabinet cabinet1.cab set=20817 index=2 error=10"}));
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(AdversarialCostTest, EveryAttemptAtACycleIsOneClientAnswer) {
  // A client that keeps answering 0 keeps the run trying; each attempt costs one notification
  // and opens one cabinet, nothing more.
  PutInMemory(CycleOfTwo());
  Client().retries = 40;
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("cabinet1.cab"));
  const int requests = CountOf("NextCabinet");
  EXPECT_EQ(requests, 2 + 40 + 1);
  EXPECT_EQ(OpensOf("cabinet1.cab") + OpensOf("cabinet2.cab"), 2 * requests);
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(AdversarialCostTest, CabinetIndicesNeverWrapAround) {
  // With 16-bit indices a chain that went on past 0xFFFF could come back to a cabinet already
  // read and cycle for ever; the cabinet after 0xFFFF is refused without being opened.
  SetOptions options;
  options.blocksPerCabinet = 1;
  std::vector<CabinetBuilder> set =
      DescribeSet({SetFolder{TypeStored, {}, {MakeFile("big", 2 * BlockSize, 4)}}}, options);
  ASSERT_EQ(set.size(), 3u);
  set[0].CabinetIndex(0xFFFF);
  set[1].CabinetIndex(0);
  PutInMemory({{"cabinet1.cab", set[0].Build()}, {"cabinet2.cab", set[1].Build()}});
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("cabinet1.cab"));
  EXPECT_EQ(decoder.code(), UserAbort);
  EXPECT_EQ(OpensOf("cabinet2.cab"), 0);
  EXPECT_EQ(EventsOf({"NextCabinet"}),
            (std::vector<std::string>{"NextCabinet cabinet2.cab set=20817 index=0 error=0",
                                      "NextCabinet cabinet2.cab set=20817 index=0 error=10"}));
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(AdversarialCostTest, AFolderWhoseBlocksNeverEndStopsAtTheEndOfItsData) {
  // The folder claims 65535 blocks and the file four gigabytes; the cabinet holds three blocks.
  CabinetBuilder cab;
  Folder& folder = cab.AddFolder(TypeStored);
  for (int i = 0; i < 3; ++i)
    folder.Stored(TextBytes(100, 5 + i));
  folder.blockCountField = 0xFFFF;
  cab.AddFile(Entry("endless", 0xFFFFFFFF, 0));
  Files().Put("endless.cab", cab.Build());
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("endless.cab"));
  EXPECT_EQ(decoder.code(), CorruptCabinet);
  EXPECT_EQ(Output("endless").size(), 300u);
  // Two reads for each block, one for the header that is not there, and the cabinet's own.
  EXPECT_LE(Files().Calls(Callback::Read), 2 * 3 + 1 + 8);
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(AdversarialCostTest, EmptyBlocksInEveryCabinetCostACabinetChangeEach) {
  // Blocks of no bytes make no progress, but each one needs the next cabinet, which the client
  // grants once per cabinet: a missing one ends the run.
  CabinetBuilder cab;
  cab.NextCabinet("again.cab", "");
  Folder& folder = cab.AddFolder(TypeStored);
  folder.Raw({}, 0);
  cab.AddFile(Entry("f", 1000, 0, 0xFFFE));
  Files().Put("empty.cab", cab.Build());
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("empty.cab"));
  EXPECT_EQ(CountOf("NextCabinet"), 2);
  EXPECT_LE(Files().Calls(Callback::Read), 12);
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(AdversarialCostTest, SixtyFiveThousandRecordsCostAFewCallsEach) {
  // 65535 records of one folder, every one of them taken: the block in hand serves them all.
  const Bytes data = TextBytes(BlockSize, 6);
  CabinetBuilder cab;
  cab.AddFolder(TypeMszip).Mszip(data);
  for (uint32_t i = 0; i < 0xFFFF; ++i)
    cab.AddFile(Entry("r", 1, i % BlockSize));
  Files().Put("many.cab", cab.Build());
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("many.cab"));
  EXPECT_EQ(Output("r"), Slice(data, (0xFFFF - 1) % BlockSize, (0xFFFF - 1) % BlockSize + 1));
  const int records = 0xFFFF;
  // Per record: the fixed part and the name read, two seeks, one write, the target's close.
  EXPECT_LE(Files().Calls(Callback::Read), 2 * records + 20);
  EXPECT_LE(Files().Calls(Callback::Seek), 2 * records + 20);
  EXPECT_EQ(Files().Calls(Callback::Write), records);
  EXPECT_EQ(CountOf("NewFolder"), 0);  // the hook is off; the folder is read once
  decoder.Destroy();
  Files().ExpectClean();
}

// A folder of `blocks` MSZIP blocks of 32768 zero bytes each, a few bytes apiece when stored.
Folder& ZeroFolder(CabinetBuilder& cab, int blocks) {
  Folder& folder = cab.AddFolder(TypeMszip);
  for (int i = 0; i < blocks; ++i)
    folder.Mszip(Bytes(BlockSize, 0));
  return folder;
}

TEST_F(AdversarialCostTest, RecordsGoingBackwardsDoNotDecodeTheFolderOverAndOver) {
  // Each record lies one block before the previous one: served by going back to the folder's
  // first block every time, the records would decode blocks * records / 2 blocks.
  constexpr int Blocks = 200;
  CabinetBuilder cab;
  ZeroFolder(cab, Blocks);
  for (int i = Blocks - 1; i >= 0; --i)
    cab.AddFile(Entry("back", 1, static_cast<uint32_t>(i) * BlockSize));
  Files().Put("backwards.cab", cab.Build());
  Decoder decoder;
  decoder.Extract("backwards.cab");
  // Each block is read with two reads; a linear run reads each block a bounded number of times.
  EXPECT_LE(Files().Calls(Callback::Read), 2 * 3 * Blocks + 4 * Blocks);
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(AdversarialCostTest, ARecordBackAtTheFolderStartIsStillServedWhenItPaysForItself) {
  // Going back costs at most what the file itself is worth: a file at least as long as its
  // offset is served from the folder's first block again.
  const Bytes data = TextBytes(3 * BlockSize, 7);
  CabinetBuilder cab;
  Folder& folder = cab.AddFolder(TypeMszip);
  for (uint32_t start = 0; start < data.size(); start += BlockSize)
    folder.Mszip(Slice(data, start, start + BlockSize));
  cab.AddFile(Entry("tail", 100, 2 * BlockSize + 5));
  cab.AddFile(Entry("head", 40000, 30000));
  Files().Put("back.cab", cab.Build());
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("back.cab"));
  EXPECT_EQ(Output("tail"), Slice(data, 2 * BlockSize + 5, 2 * BlockSize + 105));
  EXPECT_EQ(Output("head"), Slice(data, 30000, 70000));
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(AdversarialCostTest, ARecordFarBehindTheBlockInHandIsRefused) {
  // A one-byte file deep inside the folder, after the run has gone past it: decoding the folder
  // again from its start for it is refused as a damaged cabinet.
  CabinetBuilder cab;
  ZeroFolder(cab, 4);
  cab.AddFile(Entry("later", 10, 3 * BlockSize));
  cab.AddFile(Entry("earlier", 1, 2 * BlockSize));
  Files().Put("refused.cab", cab.Build());
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("refused.cab"));
  EXPECT_EQ(decoder.code(), CorruptCabinet);
  EXPECT_EQ(Output("later"), Bytes(10, 0));
  EXPECT_EQ(Output("earlier"), Bytes());
  EXPECT_EQ(Files().TimesClosed(Client().targets.at("out/earlier")), 1);
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(AdversarialCostTest, RecordsAlternatingBetweenFoldersDoNotDecodeThemOverAndOver) {
  // Each change of folder starts the new folder from its first block: two folders taken in
  // turn by records deep inside them would decode blocks * records blocks.
  constexpr int Blocks = 50;
  CabinetBuilder cab;
  ZeroFolder(cab, Blocks);
  ZeroFolder(cab, Blocks);
  for (int i = 0; i < 100; ++i)
    cab.AddFile(Entry("turn", 1, (Blocks - 1) * BlockSize, static_cast<uint16_t>(i % 2)));
  Files().Put("turns.cab", cab.Build());
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("turns.cab"));
  EXPECT_EQ(decoder.code(), CorruptCabinet);
  EXPECT_EQ(CountOf("CopyFile"), 3);  // folder 0, folder 1, and folder 0 again: refused
  // Both folders once, and the two blocks of folder 0 that the allowance pays for again.
  EXPECT_LE(Files().Calls(Callback::Read), 2 * 2 * Blocks + 2 * 2 + 3 * 2 + 8);
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(AdversarialCostTest, FoldersSharingTheirBlocksDoNotReadThemOverAndOver) {
  // Folder records of their own pointing at one run of blocks: the blocks are read for the
  // first folder, and a second folder going back to them for one byte is refused.
  constexpr int Blocks = 20;
  CabinetBuilder cab;
  ZeroFolder(cab, Blocks);
  for (int i = 1; i < 10; ++i) {
    Folder& alias = cab.AddFolder(TypeMszip);
    alias.blockCountField = Blocks;
  }
  for (int i = 0; i < 10; ++i)
    cab.AddFile(Entry("alias", 1, (Blocks - 1) * BlockSize, static_cast<uint16_t>(i)));
  const size_t firstBlock = cab.Layout().blocks[0][0];
  for (int i = 1; i < 10; ++i)
    cab.folders()[i].firstBlockOffsetField = static_cast<uint32_t>(firstBlock);
  Files().Put("aliases.cab", cab.Build());
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("aliases.cab"));
  EXPECT_EQ(decoder.code(), CorruptCabinet);
  EXPECT_EQ(Output("alias"), Bytes());
  EXPECT_LE(Files().Calls(Callback::Read), 2 * Blocks + 2 * 2 + 8);
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(AdversarialCostTest, AFolderGoneBackToIsServedWhenTheFilePaysForIt) {
  const Bytes first = TextBytes(2 * BlockSize, 8);
  const Bytes second = TextBytes(1000, 9);
  CabinetBuilder cab;
  Folder& one = cab.AddFolder(TypeMszip);
  one.Mszip(Slice(first, 0, BlockSize));
  one.Mszip(Slice(first, BlockSize, 2 * BlockSize));
  cab.AddFolder(TypeMszip).Mszip(second);
  cab.AddFile(Entry("a", 100, 40000, 0));
  cab.AddFile(Entry("b", 1000, 0, 1));
  cab.AddFile(Entry("c", 30000, 20000, 0));
  Files().Put("revisit.cab", cab.Build());
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("revisit.cab"));
  EXPECT_EQ(Output("a"), Slice(first, 40000, 40100));
  EXPECT_EQ(Output("b"), second);
  EXPECT_EQ(Output("c"), Slice(first, 20000, 50000));
  decoder.Destroy();
  Files().ExpectClean();
}

// ---- Reading data again, paid for by the files served -----------------------------------------

// A file record costs its fixed part and one read of a name's largest size.
constexpr int64_t RecordBytes = 16 + 256;
// The header and the folder records, each folder record read at most once per file served.
constexpr int64_t HeadBytes = 36 + 200 * 8;

// One MSZIP folder of two blocks of 32768 stored bytes each that decode to one byte each.
Folder& SlowFolder(CabinetBuilder& cab) {
  Folder& folder = cab.AddFolder(TypeMszip);
  folder.Raw(SlowMszipBlockData(BlockSize, 'a'), 1);
  folder.Raw(SlowMszipBlockData(BlockSize, 'b'), 1);
  return folder;
}

struct ReadingAgainCase {
  const char* name;
  void (*build)(CabinetBuilder& cab);
  bool served;             // every file is served
  int filesServed;         // CloseFileInfo events
  int maxBlocksDecoded;    // DataBlock events
  int64_t maxBytesRead;    // through the read callback
  const char* lastOutput;  // the bytes of "dup" in the end, when not null
};

void PrintTo(const ReadingAgainCase& row, std::ostream* out) {
  *out << row.name;
}

class ReadingAgain : public AdversarialCostTest,
                     public ::testing::WithParamInterface<ReadingAgainCase> {};

TEST_P(ReadingAgain, CostsNoMoreThanTheFilesServedPayFor) {
  const ReadingAgainCase& row = GetParam();
  Client().hookInstalled = true;
  CabinetBuilder cab;
  row.build(cab);
  Files().Put("again.cab", cab.Build());
  Decoder decoder;
  EXPECT_EQ(decoder.Extract("again.cab"), row.served);
  EXPECT_EQ(decoder.code(), row.served ? 0 : CorruptCabinet);
  EXPECT_EQ(CountOf("CloseFileInfo"), row.filesServed);
  EXPECT_LE(CountOf("DataBlock"), row.maxBlocksDecoded);
  EXPECT_LE(BytesRead(), row.maxBytesRead);
  if (row.lastOutput != nullptr) {
    EXPECT_EQ(ToText(Output("dup")), row.lastOutput);
  }
  decoder.Destroy();
  Files().ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingAgain,
    ::testing::Values(
        // 100 records of one file over both slow blocks: each one after the first would decode
        // both blocks again, 64 KiB of input for two bytes. The allowance pays for it once; the
        // third record is refused before it has anything to write.
        ReadingAgainCase{"DuplicatesOverSlowBlocks",
                         [](CabinetBuilder& cab) {
                           SlowFolder(cab);
                           for (int i = 0; i < 100; ++i)
                             cab.AddFile(Entry("dup", 2, 0));
                         },
                         false, 2, 4, HeadBytes + 3 * 2 * (BlockSize + 8) + 100 * RecordBytes, ""},
        // The same, each record alone: the block in hand serves them all, nothing is read again.
        ReadingAgainCase{"RecordsInFolderOrderOverSlowBlocks",
                         [](CabinetBuilder& cab) {
                           SlowFolder(cab);
                           for (int i = 0; i < 100; ++i)
                             cab.AddFile(Entry("dup", 1, i < 50 ? 0 : 1));
                         },
                         true, 100, 2, HeadBytes + 2 * (BlockSize + 8) + 100 * RecordBytes, "b"},
        // Empty files need no data, wherever they point: two folders read once, then empty
        // files in both of them, at offsets behind and beyond the blocks in hand.
        ReadingAgainCase{"EmptyFilesAnywhere",
                         [](CabinetBuilder& cab) {
                           ZeroFolder(cab, 2);
                           ZeroFolder(cab, 2);
                           cab.AddFile(Entry("first", 2, BlockSize - 1, 0));
                           cab.AddFile(Entry("second", 2, BlockSize - 1, 1));
                           for (uint32_t i = 0; i < 100; ++i)
                             cab.AddFile(Entry("dup", 0, i * 7919, static_cast<uint16_t>(i % 2)));
                         },
                         true, 102, 4, HeadBytes + 4 * (BlockSize + 8) + 102 * RecordBytes, ""},
        // 100 records of a 40000-byte file at the folder's start, each one read again from the
        // first block: every one pays for the two blocks it decodes again.
        ReadingAgainCase{"DuplicatesThatPayForThemselves",
                         [](CabinetBuilder& cab) {
                           Folder& folder = cab.AddFolder(TypeMszip);
                           const Bytes data = TextBytes(3 * BlockSize, 12);
                           for (uint32_t start = 0; start < data.size(); start += BlockSize)
                             folder.Mszip(Slice(data, start, start + BlockSize));
                           for (int i = 0; i < 100; ++i)
                             cab.AddFile(Entry("dup", 40000, 0));
                         },
                         true, 100, 2 * 100,
                         HeadBytes + 2 * 100 * (BlockSize + 8) + 100 * RecordBytes, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillo::test
