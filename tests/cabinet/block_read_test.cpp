// Reading a folder's blocks, where the header of the next block comes with the data of the one
// before it: cabinets that end inside a header or its data, reads that deliver less than asked,
// reserves and what the hook is shown, folders read in turn, and the reads a block costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "cabinet/cabinet.h"
#include "tests/cabinet/extraction_client.h"

namespace quillo::test {
namespace {

constexpr size_t BlockSize = 32768;

// The folder's bytes: two full blocks and a short one.
const Bytes& FolderBytes() {
  static const Bytes bytes = TextBytes(2 * BlockSize + 1000, 31);
  return bytes;
}

// One stored folder of three blocks, each with its own reserve when `reserveSize` is not 0, and
// the files "a" (the first block), "b" (the second) and "c" (the third).
CabinetBuilder ThreeBlockCabinet(uint8_t reserveSize) {
  CabinetBuilder cab;
  if (reserveSize != 0) cab.DataReserveSize(reserveSize);
  Folder& folder = cab.AddFolder(TypeStored);
  for (size_t block = 0; block < 3; ++block) {
    const size_t from = block * BlockSize;
    const size_t to = std::min(FolderBytes().size(), from + BlockSize);
    DataBlock& written = folder.Stored(Slice(FolderBytes(), from, to));
    if (reserveSize != 0) written.reserve = RandomBytes(reserveSize, 40 + block);
  }
  cab.AddFile(Entry("a", BlockSize, 0));
  cab.AddFile(Entry("b", BlockSize, BlockSize));
  cab.AddFile(Entry("c", 1000, 2 * BlockSize));
  return cab;
}

// The handle the decoder reads the blocks on: the second one opened on `path`.
int32_t DataHandleOf(const std::string& path) {
  int opens = 0;
  for (const CallRecord& call : MemoryFiles::Instance().CallLog()) {
    if (call.callback == Callback::Open && call.path == path && ++opens == 2) return call.handle;
  }
  return -1;
}

// ---- A cabinet that ends early -------------------------------------------------------------

struct CutCase {
  const char* name;
  size_t block;     // the block inside whose record the cabinet ends
  size_t into;      // bytes of that record (header, reserve, data) still there
  int32_t codeOfB;  // the outcome of extracting "b" alone (0: extracted)
};

class CutCabinet : public ExtractionTest,
                   public ::testing::WithParamInterface<std::tuple<CutCase, uint8_t>> {};

// "a" lies wholly before the cut in every row: whatever was read ahead of it does not matter.
TEST_P(CutCabinet, FailsOnlyWhenABlockThatIsNotThereIsDue) {
  const CutCase& row = std::get<0>(GetParam());
  const uint8_t reserveSize = std::get<1>(GetParam());
  CabinetBuilder cab = ThreeBlockCabinet(reserveSize);
  cab.TruncateAt(cab.Layout().blocks[0][row.block] + row.into);
  Files().Put("cut.cab", cab.Build());

  Client().accept = [](const std::string& name) { return name == "a"; };
  {
    Decoder decoder;
    EXPECT_TRUE(decoder.Extract("cut.cab"));
    EXPECT_EQ(Output("a"), Slice(FolderBytes(), 0, BlockSize));
  }
  Client().accept = [](const std::string& name) { return name == "b"; };
  Decoder decoder;
  EXPECT_EQ(decoder.Extract("cut.cab"), row.codeOfB == 0);
  EXPECT_EQ(decoder.code(), row.codeOfB);
  if (row.codeOfB == 0) {
    EXPECT_EQ(Output("b"), Slice(FolderBytes(), BlockSize, 2 * BlockSize));
  }
  decoder.Destroy();
  Files().ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutCabinet,
    ::testing::Combine(
        ::testing::Values(CutCase{"RightBehindTheFirstBlock", 1, 0, CorruptCabinet},
                          CutCase{"InsideTheSecondHeader", 1, 3, CorruptCabinet},
                          CutCase{"InsideTheSecondData", 1, 8 + 255 + 100, CorruptCabinet},
                          CutCase{"InsideTheThirdHeader", 2, 5, 0},
                          CutCase{"RightBehindTheThirdHeader", 2, 8, 0}),
        ::testing::Values(uint8_t{0}, uint8_t{255})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_Reserve" +
             std::to_string(std::get<1>(info.param));
    });

// A cabinet that ends inside its first block header, whatever the client's allocator hands out
// (zeroed memory, as from calloc, or garbage): the run fails before the block is shown to the
// hook, and nothing of the header's missing bytes is taken from that memory. The first block
// has no checksum, so that missing bytes read as zeros would look like an empty block.
struct FirstHeaderCut {
  const char* name;
  size_t into;   // bytes of the first header still there
  uint8_t fill;  // what every block from the allocator holds
};

class CutFirstHeader : public ExtractionTest,
                       public ::testing::WithParamInterface<FirstHeaderCut> {};

TEST_P(CutFirstHeader, IsCorruptAndNeverShownAsABlock) {
  CabinetBuilder cab = ThreeBlockCabinet(0);
  cab.folders()[0].blocks[0].checksum = Checksum::Zero;
  cab.TruncateAt(cab.Layout().blocks[0][0] + GetParam().into);
  Files().Put("cut.cab", cab.Build());
  Files().SetAllocationFill(GetParam().fill);

  Client().accept = [](const std::string& name) { return name == "a"; };
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("cut.cab"));
  EXPECT_EQ(decoder.code(), CorruptCabinet);
  EXPECT_EQ(CountOf("DataBlock"), 0);
  EXPECT_TRUE(Output("a").empty());
  decoder.Destroy();
  Files().ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutFirstHeader,
                         ::testing::Values(FirstHeaderCut{"NoByteZeroedMemory", 0, 0x00},
                                           FirstHeaderCut{"ThreeBytesZeroedMemory", 3, 0x00},
                                           FirstHeaderCut{"SevenBytesZeroedMemory", 7, 0x00},
                                           FirstHeaderCut{"ThreeBytesGarbage", 3, GarbageByte}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Reads that deliver less than they were asked for ----------------------------------------

struct ShortReadCase {
  const char* name;
  int32_t lessThanAsked;  // bytes missing from the read of the first block's data
  int32_t code;
};

class ShortBlockRead : public ExtractionTest,
                       public ::testing::WithParamInterface<ShortReadCase> {};

// A read may answer fewer bytes than asked. The first block's data are read together with the
// second block's header: missing header bytes are read again when that block is due, missing
// data bytes are a damaged cabinet, as for any short read of a block's data.
TEST_P(ShortBlockRead, OfTheHeaderReadAheadIsCompletedOfTheDataIsCorrupt) {
  const ShortReadCase& row = GetParam();
  Files().Put("t.cab", ThreeBlockCabinet(0).Build());
  int firstDataRead = 0;
  int64_t asked = 0;
  {
    Decoder decoder;
    ASSERT_TRUE(decoder.Extract("t.cab"));
    int reads = 0;
    for (const CallRecord& call : Files().CallLog()) {
      if (call.callback != Callback::Read) continue;
      ++reads;
      if (call.count >= static_cast<int64_t>(BlockSize)) {
        firstDataRead = reads;
        asked = call.count;
        break;
      }
    }
  }
  ASSERT_NE(firstDataRead, 0);
  ASSERT_GT(asked, static_cast<int64_t>(BlockSize)) << "the next header comes with the data";

  Files().Reset();
  Client() = ClientState{};
  Files().Put("t.cab", ThreeBlockCabinet(0).Build());
  Files().ShortenCall(Callback::Read, firstDataRead, static_cast<int32_t>(asked) - row.lessThanAsked);
  Decoder decoder;
  EXPECT_EQ(decoder.Extract("t.cab"), row.code == 0);
  EXPECT_TRUE(Files().FaultFired());
  EXPECT_EQ(decoder.code(), row.code);
  if (row.code == 0) {
    EXPECT_EQ(Output("a"), Slice(FolderBytes(), 0, BlockSize));
    EXPECT_EQ(Output("b"), Slice(FolderBytes(), BlockSize, 2 * BlockSize));
    EXPECT_EQ(Output("c"), Slice(FolderBytes(), 2 * BlockSize, FolderBytes().size()));
  }
  decoder.Destroy();
  Files().ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortBlockRead,
                         ::testing::Values(ShortReadCase{"OneHeaderByteMissing", 1, 0},
                                           ShortReadCase{"TheWholeHeaderMissing", 8, 0},
                                           ShortReadCase{"OneDataByteMissing", 9, CorruptCabinet}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What the hook is shown ------------------------------------------------------------------

struct SeenBlock {
  Bytes reserve;
  Bytes data;
};
std::vector<SeenBlock>& SeenBlocks() {
  static std::vector<SeenBlock> seen;
  return seen;
}

int32_t RecordingHook(BlockHookEvent* event) {
  if (event->kind == BlockHookKind::DataBlock) {
    const uint32_t justRead = event->compressedSize - event->firstPartSize;
    SeenBlocks().push_back({Bytes(event->reserve, event->reserve + event->reserveSize),
                            Bytes(event->data, event->data + justRead)});
  }
  return 0;
}

TEST_F(ExtractionTest, EachBlockIsShownToTheHookWithItsOwnReserveAndTheBytesJustRead) {
  constexpr uint8_t ReserveSize = 255;
  Files().Put("t.cab", ThreeBlockCabinet(ReserveSize).Build());
  SeenBlocks().clear();
  Decoder decoder;
  ASSERT_TRUE(ExtractFiles(decoder.context(), "t.cab", "", 0, ClientNotify, RecordingHook, 0));
  ASSERT_EQ(SeenBlocks().size(), 3u);
  for (size_t block = 0; block < 3; ++block) {
    const size_t from = block * BlockSize;
    const size_t to = std::min(FolderBytes().size(), from + BlockSize);
    EXPECT_EQ(SeenBlocks()[block].reserve, RandomBytes(ReserveSize, 40 + block)) << block;
    EXPECT_EQ(SeenBlocks()[block].data, Slice(FolderBytes(), from, to)) << block;
  }
  EXPECT_EQ(Output("c"), Slice(FolderBytes(), 2 * BlockSize, FolderBytes().size()));
  decoder.Destroy();
  Files().ExpectClean();
}

// ---- A block split between two cabinets ----------------------------------------------------

TEST_F(ExtractionTest, TheHeaderBehindASecondPartIsReadAheadBehindTheJoinedBytes) {
  // The second part is read in behind the first part's bytes, and the header of the block after
  // it behind both; the hook sees the second part's bytes alone.
  const Bytes joined = TextBytes(BlockSize, 71);
  const Bytes after = RandomBytes(5000, 72);
  CabinetBuilder c1;
  c1.SetId(9).NextCabinet("s2.cab", "d2");
  c1.AddFolder(TypeStored).Raw(Slice(joined, 0, 20000), 0);
  c1.AddFile(Entry("f", BlockSize + 5000, 0, 0xFFFE));
  CabinetBuilder c2;
  c2.SetId(9).CabinetIndex(1).PrevCabinet("s1.cab", "d1");
  Folder& folder = c2.AddFolder(TypeStored);
  folder.Raw(Slice(joined, 20000, BlockSize), static_cast<uint16_t>(BlockSize));
  folder.Stored(after);
  c2.AddFile(Entry("f", BlockSize + 5000, 0, 0xFFFD));
  Files().Put("s1.cab", c1.Build());
  Files().Put("s2.cab", c2.Build());
  SeenBlocks().clear();
  Decoder decoder;
  ASSERT_TRUE(ExtractFiles(decoder.context(), "s1.cab", "", 0, ClientNotify, RecordingHook, 0));
  Bytes whole = joined;
  whole.insert(whole.end(), after.begin(), after.end());
  EXPECT_EQ(Output("f"), whole);
  ASSERT_EQ(SeenBlocks().size(), 3u);
  EXPECT_EQ(SeenBlocks()[1].data, Slice(joined, 20000, BlockSize));
  EXPECT_EQ(SeenBlocks()[2].data, after);
  decoder.Destroy();
  Files().ExpectClean();
}

// ---- Folders read in turn ------------------------------------------------------------------

TEST_F(ExtractionTest, AFolderReadInTurnWithAnotherStartsFromItsOwnBlocks) {
  // Each change of folder moves the data handle: a header read behind the other folder's data
  // belongs to that folder and must not be taken for this one's.
  const Bytes first = TextBytes(3 * BlockSize, 51);
  const Bytes second = RandomBytes(3 * BlockSize, 52);
  CabinetBuilder cab;
  for (const Bytes* bytes : {&first, &second}) {
    Folder& folder = cab.AddFolder(TypeStored);
    for (size_t from = 0; from < bytes->size(); from += BlockSize)
      folder.Stored(Slice(*bytes, from, from + BlockSize));
  }
  cab.AddFile(Entry("one", 100, 10, 0));
  cab.AddFile(Entry("two", 100, 10, 1));
  cab.AddFile(Entry("three", 2 * BlockSize, BlockSize, 0));  // long enough to go back for
  cab.AddFile(Entry("four", 2 * BlockSize, BlockSize, 1));
  Files().Put("t.cab", cab.Build());
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("t.cab"));
  EXPECT_EQ(Output("one"), Slice(first, 10, 110));
  EXPECT_EQ(Output("two"), Slice(second, 10, 110));
  EXPECT_EQ(Output("three"), Slice(first, BlockSize, 3 * BlockSize));
  EXPECT_EQ(Output("four"), Slice(second, BlockSize, 3 * BlockSize));
  decoder.Destroy();
  Files().ExpectClean();
}

// ---- The reads a block costs ---------------------------------------------------------------

struct ReadCountCase {
  const char* name;
  uint16_t type;
  uint8_t reserveSize;
};

class BlockReads : public ExtractionTest, public ::testing::WithParamInterface<ReadCountCase> {};

TEST_P(BlockReads, AreOnePerBlockBesidesTheFolderRecordAndTheFirstHeader) {
  constexpr size_t Blocks = 6;
  const Bytes data = TextBytes(Blocks * BlockSize - 500, 61);
  CabinetBuilder cab;
  if (GetParam().reserveSize != 0) cab.DataReserveSize(GetParam().reserveSize);
  cab.AddFolderWithFiles(GetParam().type, {{"f", data}});
  Files().Put("t.cab", cab.Build());
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("t.cab"));
  EXPECT_EQ(Output("f"), data);
  const int32_t dataHandle = DataHandleOf("t.cab");
  int reads = 0;
  for (const CallRecord& call : Files().CallLog()) {
    if (call.callback == Callback::Read && call.handle == dataHandle) ++reads;
  }
  EXPECT_EQ(reads, static_cast<int>(Blocks) + 2);
  decoder.Destroy();
  Files().ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(Folders, BlockReads,
                         ::testing::Values(ReadCountCase{"Stored", TypeStored, 0},
                                           ReadCountCase{"StoredWithReserve", TypeStored, 255},
                                           ReadCountCase{"Mszip", TypeMszip, 0},
                                           ReadCountCase{"MszipWithReserve", TypeMszip, 255}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillo::test
