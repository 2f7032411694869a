// Folders and data blocks: checksums, sizes, split blocks, set-ups by type word, changes of
// cabinet and the block in hand.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cabinet/cabinet.h"
#include "cabinet/context.h"
#include "tests/cabinet/extraction_client.h"

namespace quillo::test {
namespace {

Bytes Join(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The number of reads of exactly `count` bytes in the call log.
int ReadsOf(int64_t count) {
  // Reads are matched by the size asked for, not by what they returned. A test using this needs a
  // size that no other read in its run asks for.
  int reads = 0;
  for (const CallRecord& call : MemoryFiles::Instance().CallLog()) {
    if (call.callback == Callback::Read && call.count == count) ++reads;
  }
  return reads;
}

// ---- One cabinet, one file "f" ------------------------------------------------------------

const Bytes& Content() {
  static const Bytes content = TextBytes(3000, 21);
  return content;
}

// A row supplies the folder and its blocks; the test itself adds the record of f, 3000 bytes at
// offset 0, so the folder's data must begin with Content().
struct BlockCase {
  const char* name;
  std::function<void(CabinetBuilder&)> build;  // adds the folder(s) holding f's data
  int32_t code;                                // 0: f is extracted as Content()
  int abortAt = 0;
};

// Bytes of "CK" + a deflate stream that stores `data` uncompressed, padded with zeros to `size`.
Bytes PaddedStoredMszip(const Bytes& data, size_t size) {
  // Deflate data mark their own end, so the zeros behind them change the size of the block but not
  // what it decodes to.
  Bytes block = MszipBlockData(data, {}, 0);
  // With a smaller size the resize below would cut the stream short instead of padding it.
  EXPECT_LE(block.size(), size);
  block.resize(size, 0);
  return block;
}

class SingleBlock : public ExtractionTest, public ::testing::WithParamInterface<BlockCase> {};

// Every row takes the same path: build the cabinet, extract it, compare the result code, and
// compare the output only where success is expected. Destroy and the final check run for refused
// blocks too, so a failure must also give back what it holds.
TEST_P(SingleBlock, IsReadVerifiedAndDecodedOrRefused) {
  const BlockCase& row = GetParam();
  CabinetBuilder cab;
  row.build(cab);
  cab.AddFile(Entry("f", static_cast<uint32_t>(Content().size()), 0));
  Files().Put("t.cab", cab.Build());
  Client().abortAt = row.abortAt;
  Decoder decoder;
  EXPECT_EQ(decoder.Extract("t.cab"), row.code == 0);
  EXPECT_EQ(decoder.code(), row.code);
  // Only UnsupportedVersion carries a detail (the version word).
  EXPECT_EQ(decoder.errors().detail, 0);
  if (row.code == 0) {
    EXPECT_EQ(Output("f"), Content());
  }
  decoder.Destroy();
  Files().ExpectClean();
}

// 32700 bytes beginning with Content(), stored in one MSZIP block of exactly `size` bytes.
Bytes FullMszipBlock(size_t size) {
  // The block decodes to 32700 bytes, below the limit of 32768, while its stored form may be
  // larger than that. Rows that differ by one byte in size differ only in padding, so the size
  // alone decides between success and refusal.
  return PaddedStoredMszip(Join(Content(), RandomBytes(32700 - 3000, 5)), size);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleBlock,
    ::testing::Values(
        BlockCase{"CorrectChecksum",
                  [](CabinetBuilder& cab) { cab.AddFolder(TypeStored).Stored(Content()); }, 0},
        BlockCase{"ChecksumZeroIsNotVerified",
                  [](CabinetBuilder& cab) {
                    cab.AddFolder(TypeStored).Stored(Content()).checksum = Checksum::Zero;
                  },
                  0},
        BlockCase{"ChecksumOffByOneBitIsCorrupt",
                  [](CabinetBuilder& cab) {
                    cab.AddFolder(TypeStored).Stored(Content()).checksum = Checksum::Wrong;
                  },
                  CorruptCabinet},
        BlockCase{"DataReserveIsCoveredByTheChecksum",
                  [](CabinetBuilder& cab) {
                    // The block carries the reserve bytes 1, 2, 3, 4, but its checksum is computed
                    // over 1, 2, 3, 5. The data themselves match, so the block can be refused only
                    // if the reserve is part of the sum.
                    cab.DataReserveSize(4);
                    DataBlock& block = cab.AddFolder(TypeStored).Stored(Content());
                    block.reserve = Bytes{1, 2, 3, 4};
                    block.checksumValue = BlockChecksum(3000, 3000, Bytes{1, 2, 3, 5}, Content());
                  },
                  CorruptCabinet},
        BlockCase{"DataReserveWithItsOwnChecksum",
                  [](CabinetBuilder& cab) {
                    // Reserve areas of 4 bytes per block and 3 per folder record must be stepped
                    // over, or the data would be read from the wrong place.
                    cab.DataReserveSize(4).FolderReserveSize(3);
                    cab.AddFolder(TypeStored).Stored(Content());
                  },
                  0},
        BlockCase{"StoredBlockOf32769BytesIsCorrupt",
                  [](CabinetBuilder& cab) {
                    // Both sizes say 32769, one more than a block may hold, so the refusal comes
                    // from the limit and not from sizes that differ.
                    cab.AddFolder(TypeStored).Raw(RandomBytes(32769, 3), 32769);
                  },
                  CorruptCabinet},
        BlockCase{"StoredSizesThatDifferFailToDecompress",
                  [](CabinetBuilder& cab) { cab.AddFolder(TypeStored).Raw(Content(), 2999); },
                  DecompressFailed},
        BlockCase{"MszipBlock",
                  [](CabinetBuilder& cab) { cab.AddFolder(TypeMszip).Mszip(Content()); }, 0},
        BlockCase{"TypeWord0x0011IsMszip",
                  [](CabinetBuilder& cab) { cab.AddFolder(0x0011).Mszip(Content()); }, 0},
        BlockCase{"MszipDecodedSizeThatDiffersFails",
                  [](CabinetBuilder& cab) {
                    // The data decode to 3000 bytes while the block claims 3001: a decoder that
                    // stops one byte short of the claim has failed.
                    cab.AddFolder(TypeMszip).Raw(MszipBlockData(Content(), {}), 3001);
                  },
                  DecompressFailed},
        BlockCase{"MszipDataThatDoNotDecode",
                  [](CabinetBuilder& cab) {
                    // The signature is good, but the low three bits of the first 0xFF announce a
                    // final block of type 3, which deflate reserves, so inflating fails at once.
                    cab.AddFolder(TypeMszip).Raw(Bytes{'C', 'K', 0xFF, 0xFF, 0xFF}, 3000);
                  },
                  DecompressFailed},
        BlockCase{"MszipBlockFillingTheInputBufferExactly",
                  [](CabinetBuilder& cab) {
                    // The stored deflate data and the padding behind them take 32780 bytes.
                    cab.AddFolder(TypeMszip).Raw(FullMszipBlock(32780), 32700);
                  },
                  0},
        BlockCase{
            "MszipBlockOneByteLargerThanTheInputBufferIsCorrupt",
            [](CabinetBuilder& cab) { cab.AddFolder(TypeMszip).Raw(FullMszipBlock(32781), 32700); },
            CorruptCabinet},
        BlockCase{"TypeWord2IsRefused",
                  [](CabinetBuilder& cab) { cab.AddFolder(2).Stored(Content()); },
                  BadCompressionType},
        BlockCase{"TypeWord3IsRefused",
                  [](CabinetBuilder& cab) { cab.AddFolder(3).Stored(Content()); },
                  BadCompressionType},
        BlockCase{"HookAbortAtNewFolder",
                  [](CabinetBuilder& cab) { cab.AddFolder(TypeStored).Stored(Content()); },
                  UserAbort, 4},
        BlockCase{"HookAbortAtDataBlock",
                  [](CabinetBuilder& cab) { cab.AddFolder(TypeStored).Stored(Content()); },
                  UserAbort, 5}),
    [](const auto& info) { return std::string(info.param.name); });

class UnsetTypeWord : public ExtractionTest, public ::testing::WithParamInterface<uint16_t> {};

// The two words share the low four bits 0xF and differ above them. The folder is announced and its
// word recorded in the context before the type is refused, and the refusal comes before any block
// header is read.
TEST_P(UnsetTypeWord, IsMadeCurrentButItsFirstBlockIsNeverRead) {
  CabinetBuilder cab;
  cab.FolderReserveSize(3);  // a folder record of 11 bytes, so that 8-byte reads are blocks
  cab.AddFolder(GetParam()).Stored(Content());
  cab.AddFile(Entry("f", 3000, 0));
  Files().Put("t.cab", cab.Build());
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("t.cab"));
  EXPECT_EQ(decoder.code(), BadCompressionType);
  EXPECT_EQ(CountOf("NewFolder"), 1);
  EXPECT_EQ(ReadsOf(8), 0);
  EXPECT_EQ(decoder.context()->compressionType, GetParam());
  decoder.Destroy();
  Files().ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(Words, UnsetTypeWord, ::testing::Values(0x000F, 0x001F));

TEST_F(ExtractionTest, AFolderIndexBeyondACabinetWithoutFoldersIsCorrupt) {
  CabinetBuilder cab;
  // The index 0xFFFE marks a file that runs on into the next cabinet and so belongs to the last
  // folder of this one. With no folders there is no last one to take.
  cab.AddFile(Entry("f", 10, 0, 0xFFFE));
  Files().Put("t.cab", cab.Build());
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("t.cab"));
  EXPECT_EQ(decoder.code(), CorruptCabinet);
  decoder.Destroy();
  Files().ExpectClean();
}

// A back-reference into bytes that no block has written reads zeros, never stale memory.
TEST_F(ExtractionTest, ABackReferenceBeforeTheFolderStartReadsZeros) {
  // The data begin with 1000 bytes copied from the dictionary. Compressed with that dictionary
  // they become references to bytes before the start of the block, which the decoder does not
  // have.
  const Bytes dictionary = RandomBytes(2000, 8);
  const Bytes data = Join(Slice(dictionary, 500, 1500), TextBytes(200, 3));
  const Bytes deflated = Deflate(data, dictionary, 9, 0);

  // What the block decodes to when the history before it is all zeros.
  Bytes expected(data.size());
  z_stream stream{};
  // Negative window bits select raw deflate without a zlib header, with the full window of 32768
  // bytes that MSZIP blocks use.
  ASSERT_EQ(inflateInit2(&stream, -15), Z_OK);
  const Bytes zeros(32768, 0);
  // zlib itself works out the expected bytes: a dictionary of 32768 zeros stands for a history in
  // which nothing was written.
  ASSERT_EQ(inflateSetDictionary(&stream, zeros.data(), static_cast<uInt>(zeros.size())), Z_OK);
  stream.next_in = const_cast<Bytef*>(deflated.data());
  stream.avail_in = static_cast<uInt>(deflated.size());
  stream.next_out = expected.data();
  stream.avail_out = static_cast<uInt>(expected.size());
  inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  // The result of inflate is not looked at; the count of bytes produced tells that the whole block
  // was decoded. It stays readable in the stream after inflateEnd.
  ASSERT_EQ(stream.total_out, data.size());
  // If the compressor had made no references to the dictionary, both results would be equal and
  // the test would prove nothing.
  ASSERT_NE(expected, data);

  CabinetBuilder cab;
  // Deflate returns the bare stream, so the two signature bytes of an MSZIP block are put in front
  // by hand.
  cab.AddFolder(TypeMszip).Raw(Join(ToBytes("CK"), deflated), static_cast<uint16_t>(data.size()));
  cab.AddFile(Entry("f", static_cast<uint32_t>(data.size()), 0));
  Files().Put("t.cab", cab.Build());
  // The second run uses a new decoder, which may be given memory that the first one filled. Its
  // output must not depend on what was left there.
  for (int run = 0; run < 2; ++run) {
    Decoder decoder;
    ASSERT_TRUE(decoder.Extract("t.cab"));
    EXPECT_EQ(Output("f"), expected) << "run " << run;
  }
}

// ---- Set-ups kept or replaced by the whole type word --------------------------------------

struct TypePair {
  const char* name;
  uint16_t first;
  uint16_t second;
  // Allocations that folder 1 adds to a run which already set up folder 0: none when the word is
  // the same, otherwise those of a whole new set-up, 3 for MSZIP and 2 for stored data.
  size_t allocationsForTheSecond;
};

// The cost of the second folder is measured as a difference. The same cabinet is extracted twice,
// once with folder 1 left alone, so whatever both runs allocate cancels out.
class TypeWordChange : public ExtractionTest, public ::testing::WithParamInterface<TypePair> {
 protected:
  // Extracts f0 (folder 0) and, when asked, f1 (folder 1); answers the allocations made.
  size_t Run(bool both) {
    // Run is called twice within one test. Without the reset the second count would include the
    // first run's allocations, and the filter that declines f1 would still be in place.
    MemoryFiles::Instance().Reset();
    Client() = ClientState{};
    CabinetBuilder cab;
    AddBlock(cab.AddFolder(GetParam().first), TextBytes(1000, 1));
    AddBlock(cab.AddFolder(GetParam().second), TextBytes(2000, 2));
    cab.AddFile(Entry("f0", 1000, 0, 0));
    cab.AddFile(Entry("f1", 2000, 0, 1));
    Files().Put("t.cab", cab.Build());
    // Declining f1 leaves folder 1 unused while the cabinet keeps the same records, so reading it
    // costs the same in both runs.
    if (!both) Client().accept = [](const std::string& name) { return name == "f0"; };
    Decoder decoder;
    EXPECT_TRUE(decoder.Extract("t.cab"));
    EXPECT_EQ(Output("f0"), TextBytes(1000, 1));
    if (both) {
      EXPECT_EQ(Output("f1"), TextBytes(2000, 2));
      EXPECT_EQ(decoder.context()->compressionType, GetParam().second);
      EXPECT_EQ(CountOf("NewFolder"), 2);
    }
    const size_t allocations = Files().TotalAllocations();
    decoder.Destroy();
    Files().ExpectClean();
    return allocations;
  }
  static void AddBlock(Folder& folder, const Bytes& data) {
    // The low four bits choose the method, so 0x11 gets MSZIP blocks just as 1 does, although the
    // decoder compares the whole word when it decides whether to keep its set-up.
    if ((folder.compressionType & 0xF) == TypeMszip) {
      folder.Mszip(data);
    } else {
      folder.Stored(data);
    }
  }
};

TEST_P(TypeWordChange, KeepsTheSetUpOnlyForTheSameWord) {
  const size_t firstOnly = Run(false);
  const size_t both = Run(true);
  EXPECT_EQ(both - firstOnly, GetParam().allocationsForTheSecond);
}

INSTANTIATE_TEST_SUITE_P(Pairs, TypeWordChange,
                         ::testing::Values(TypePair{"MszipThenMszip", 1, 1, 0},
                                           TypePair{"MszipThenMszipWithOtherHighBits", 1, 0x11, 3},
                                           TypePair{"StoredThenStored", 0, 0, 0},
                                           TypePair{"MszipThenStored", 1, 0, 2},
                                           TypePair{"StoredThenMszip", 0, 1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The block in hand ---------------------------------------------------------------------

// c1 holds the folder's first block and names c2 as next; c2 is absent unless a test puts it.
class BlockInHandTest : public ExtractionTest {
 protected:
  // The folder holds 33768 bytes. File a is the whole first block, z is empty and lies at 32768,
  // just where that block ends, and b is the 1000 bytes left over, which would need c2.
  void SetUp() override {
    ExtractionTest::SetUp();
    CabinetBuilder c1;
    c1.SetId(5).NextCabinet("c2.cab", "d2");
    c1.AddFolder(TypeMszip).Mszip(Slice(data, 0, 32768));
    c1.AddFile(Entry("a", 32768, 0));
    c1.AddFile(Entry("z", 0, 32768));
    c1.AddFile(Entry("b", 1000, 32768, 0xFFFE));
    Files().Put("c1.cab", c1.Build());
    Client().retries = 0;
  }
  Bytes data = TextBytes(33768, 4);
};

// Offset 32768 is both the end of the first block and the start of the second. The block in hand
// must serve z there, since going on to the second would ask for c2, which is absent.
TEST_F(BlockInHandTest, AFileEndingAtTheBlockEndReadsNoFurtherBlockAndOpensNoCabinet) {
  Client().accept = [](const std::string& name) { return name == "a" || name == "z"; };
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("c1.cab"));
  EXPECT_EQ(Output("a"), Slice(data, 0, 32768));
  EXPECT_TRUE(Written("z"));
  EXPECT_TRUE(Output("z").empty());
  EXPECT_EQ(CountOf("DataBlock"), 1);
  EXPECT_EQ(CountOf("NextCabinet"), 0);
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(BlockInHandTest, AnEmptyFileAloneStillSelectsItsFolderAndReadsItsFirstBlock) {
  Client().accept = [](const std::string& name) { return name == "z"; };
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("c1.cab"));
  EXPECT_EQ(CountOf("NewFolder"), 1);
  // One block is decoded although nothing is written from it; the empty file goes through the same
  // selection of folder and block as any other.
  EXPECT_EQ(CountOf("DataBlock"), 1);
  EXPECT_EQ(EventsOf({"CloseFileInfo"}),
            (std::vector<std::string>{"CloseFileInfo z run=0 attributes=32"}));
  EXPECT_TRUE(Output("z").empty());
}

TEST_F(ExtractionTest, AnEmptyFileOfAFolderWithoutBlocksNeedsNoCabinetChange) {
  CabinetBuilder c1;
  c1.SetId(5).NextCabinet("c2.cab", "d2");
  // The folder is declared here without a block, so its data begin in c2. File g therefore starts
  // at offset 0 but has none of its bytes in c1.
  c1.AddFolder(TypeMszip);
  c1.AddFile(Entry("e", 0, 0, 0xFFFE));
  c1.AddFile(Entry("g", 10, 0, 0xFFFE));
  CabinetBuilder c2;
  c2.SetId(5).CabinetIndex(1).PrevCabinet("c1.cab", "d1");
  const Bytes g = TextBytes(10, 3);
  c2.AddFolder(TypeMszip).Mszip(g);
  // The index 0xFFFD marks a file continued from the previous cabinet. It is the counterpart of
  // the 0xFFFE that c1 gives the same file.
  c2.AddFile(Entry("g", 10, 0, 0xFFFD));
  Files().Put("c1.cab", c1.Build());
  Files().Put("c2.cab", c2.Build());

  // With g declined, nothing in the run needs data, so c2 must not be asked for even though it is
  // there.
  Client().accept = [](const std::string& name) { return name == "e"; };
  {
    Decoder decoder;
    ASSERT_TRUE(decoder.Extract("c1.cab"));
    EXPECT_EQ(EventsOf({"CloseFileInfo", "NextCabinet", "DataBlock"}),
              (std::vector<std::string>{"CloseFileInfo e run=0 attributes=32"}));
    EXPECT_TRUE(Written("e"));
  }
  // A later file of the folder reads forward from the empty block, into the next cabinet.
  Client() = ClientState{};
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("c1.cab"));
  // The order matters: e is closed before the request for c2, so the change of cabinet is made for
  // g and not for the empty file.
  EXPECT_EQ(EventsOf({"CloseFileInfo", "NextCabinet"}),
            (std::vector<std::string>{"CloseFileInfo e run=0 attributes=32",
                                      "NextCabinet c2.cab set=5 index=1 error=0",
                                      "CloseFileInfo g run=0 attributes=32"}));
  EXPECT_EQ(Output("g"), g);
  decoder.Destroy();
  Files().ExpectClean();
}

// A folder whose first block is split: an empty file at its start needs none of it.
TEST_F(ExtractionTest, AnEmptyFileNeverLeadsTheRunIntoTheNextCabinet) {
  const Bytes joined = TextBytes(1600, 2);
  CabinetBuilder c1;
  c1.SetId(5).NextCabinet("c2.cab", "d2");
  // A decoded size of 0 marks the first part of a split block. The part in c2 holds the other 900
  // bytes and gives the joined size, 1600.
  c1.AddFolder(TypeStored).Raw(Slice(joined, 0, 700), 0);
  c1.AddFile(Entry("z", 0, 0, 0));
  c1.AddFile(Entry("f", 1600, 0, 0xFFFE));
  CabinetBuilder c2;
  c2.SetId(5).CabinetIndex(1).PrevCabinet("c1.cab", "d1");
  c2.AddFolder(TypeStored).Raw(Slice(joined, 700, 1600), 1600);
  c2.AddFile(Entry("f", 1600, 0, 0xFFFD));
  Files().Put("c1.cab", c1.Build());
  Files().Put("c2.cab", c2.Build());
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("c1.cab"));
  // Folder 0 is announced three times: before z, again before f, and once more when it goes on in
  // c2. The close of z must come before the request for the next cabinet.
  EXPECT_EQ(EventsOf({"CloseFileInfo", "NextCabinet", "NewFolder"}),
            (std::vector<std::string>{"NewFolder 0", "CloseFileInfo z run=0 attributes=32",
                                      "NewFolder 0", "NextCabinet c2.cab set=5 index=1 error=0",
                                      "NewFolder 0", "CloseFileInfo f run=0 attributes=32"}));
  EXPECT_TRUE(Output("z").empty());
  EXPECT_EQ(Output("f"), joined);
  decoder.Destroy();
  Files().ExpectClean();
}

// ---- Split blocks --------------------------------------------------------------------------

struct SplitCase {
  const char* name;
  Checksum first;
  Checksum second;
  size_t firstPartSize;
  size_t secondPartSize;
  int32_t code;
  // Tells when a bad part is noticed. A wrong first part gives 0, as it is verified before the
  // cabinet is left; a wrong second part gives 1, as c2 has to be open to read it.
  int nextCabinetRequests;
};

class SplitBlock : public ExtractionTest, public ::testing::WithParamInterface<SplitCase> {};

// The folder starts with a whole block of 1000 bytes, so the split block is its second one. For
// parts of 700 and 900 bytes f is 2600 bytes long and needs the head, the first part from c1 and
// the second from c2.
TEST_P(SplitBlock, HasEachPartVerifiedAndBothTogetherBounded) {
  const SplitCase& row = GetParam();
  const Bytes head = TextBytes(1000, 1);
  const Bytes joined = TextBytes(row.firstPartSize + row.secondPartSize, 2);
  CabinetBuilder c1;
  c1.SetId(5).NextCabinet("c2.cab", "d2");
  Folder& folder = c1.AddFolder(TypeStored);
  folder.Stored(head);
  // The part is stored with decoded size 0 and with the row's own kind of checksum, so that each
  // part can be right, wrong or unchecked independently of the other.
  folder.Raw(Slice(joined, 0, row.firstPartSize), 0).checksum = row.first;
  c1.AddFile(Entry("f", static_cast<uint32_t>(1000 + joined.size()), 0, 0xFFFE));
  CabinetBuilder c2;
  c2.SetId(5).CabinetIndex(1).PrevCabinet("c1.cab", "d1");
  // The second part declares the size of both together. Even the oversized 40001 fits the 16-bit
  // field, so it is stored as it is and the decoder has to refuse it.
  c2.AddFolder(TypeStored)
      .Raw(Slice(joined, row.firstPartSize, joined.size()), static_cast<uint16_t>(joined.size()))
      .checksum = row.second;
  c2.AddFile(Entry("f", static_cast<uint32_t>(1000 + joined.size()), 0, 0xFFFD));
  Files().Put("c1.cab", c1.Build());
  Files().Put("c2.cab", c2.Build());

  Decoder decoder;
  EXPECT_EQ(decoder.Extract("c1.cab"), row.code == 0);
  EXPECT_EQ(decoder.code(), row.code);
  EXPECT_EQ(CountOf("NextCabinet"), row.nextCabinetRequests);
  if (row.code == 0) {
    EXPECT_EQ(Output("f"), Join(head, joined));
  }
  // A joined block too large is refused before the second part's data are read.
  if (row.firstPartSize + row.secondPartSize > 32768) {
    // The oversized row has parts of 20000 and 20001 bytes. Because the sizes differ, a read of
    // 20001 bytes could only be that of the second part.
    EXPECT_EQ(ReadsOf(static_cast<int64_t>(row.secondPartSize)), 0);
  }
  decoder.Destroy();
  Files().ExpectClean();
}

// Two parts of 16384 bytes make exactly 32768 and are accepted, while 40001 bytes are refused. A
// part whose checksum field is zero is taken unverified.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitBlock,
    ::testing::Values(
        SplitCase{"BothPartsCorrect", Checksum::Correct, Checksum::Correct, 700, 900, 0, 1},
        SplitCase{"FirstPartWithoutChecksum", Checksum::Zero, Checksum::Correct, 700, 900, 0, 1},
        SplitCase{"FirstPartWrong", Checksum::Wrong, Checksum::Correct, 700, 900, CorruptCabinet,
                  0},
        SplitCase{"SecondPartWrong", Checksum::Correct, Checksum::Wrong, 700, 900, CorruptCabinet,
                  1},
        SplitCase{"PartsFillingTheInputBuffer", Checksum::Correct, Checksum::Correct, 16384, 16384,
                  0, 1},
        SplitCase{"PartsTogetherTooLarge", Checksum::Correct, Checksum::Correct, 20000, 20001,
                  CorruptCabinet, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Changing cabinet ----------------------------------------------------------------------

// c1 holds the first block of a stored folder and names n2.cab; f runs on into it there.
class ChangeOfCabinetTest : public ExtractionTest {
 protected:
  // File f takes bytes 30000 to 40000 of the folder. The first 2768 of them end the block in c1
  // and the other 7232 are the whole block in c2, so no extraction of f can do without the change
  // of cabinet.
  void SetUp() override {
    ExtractionTest::SetUp();
    c1.SetId(5).NextCabinet("n2.cab", "d2");
    c1.AddFolder(TypeStored).Stored(Slice(data, 0, 32768));
    c1.AddFile(Entry("f", 10000, 30000, 0xFFFE));
    c2.SetId(5).CabinetIndex(1).PrevCabinet("c1.cab", "d1");
    c2.AddFolder(TypeStored).Stored(Slice(data, 32768, 40000));
    c2.AddFile(Entry("f", 10000, 30000, 0xFFFD));
  }
  // The builders are turned into bytes here, so a test has to make its changes to c1 and c2 before
  // it calls this.
  void Put(bool second = true, const std::string& secondName = "n2.cab") {
    Files().Put("c1.cab", c1.Build());
    if (second) Files().Put(secondName, c2.Build());
  }
  Bytes data = TextBytes(40000, 6);
  CabinetBuilder c1, c2;
};

TEST_F(ChangeOfCabinetTest, FollowsTheFolderIntoTheNextCabinet) {
  Put();
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("c1.cab"));
  EXPECT_EQ(Output("f"), Slice(data, 30000, 40000));
  EXPECT_EQ(decoder.errors().isSet, 0);
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(ChangeOfCabinetTest, OpensTheNameTheClientWroteIntoTheRequest) {
  Put(true, "other.cab");
  // The client writes the new name into the request's own buffer. The cabinet exists under
  // other.cab alone while c1 still records n2.cab, so success shows that the decoder reads the
  // name back after the callback.
  Client().onNextCabinet = [](Notification* note) { std::strcpy(note->text1, "other.cab"); };
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("c1.cab"));
  EXPECT_EQ(Output("f"), Slice(data, 30000, 40000));
}

TEST_F(ChangeOfCabinetTest, AFailedCloseOfTheCabinetBeingLeftIsCorrupt) {
  Put();
  Files().FailCall(Callback::Close, 1);
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("c1.cab"));
  EXPECT_EQ(decoder.code(), CorruptCabinet);
  // The failed close ends the run before the client is asked for another cabinet, although n2.cab
  // is there and good.
  EXPECT_EQ(CountOf("NextCabinet"), 0);
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(ChangeOfCabinetTest, MoreRecordsToPassOverThanTheNextCabinetHoldsIsCorrupt) {
  // d runs on and is declined: with f, two records would have to be passed over in n2.cab.
  c1.files().insert(c1.files().begin(), Entry("d", 100, 30000, 0xFFFE));
  // The extra record must be in c1 before it is built. In c2 only f is listed, so the count of
  // records to pass over, 2, is more than the 1 it has.
  Put();
  Client().accept = [](const std::string& name) { return name == "f"; };
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("c1.cab"));
  EXPECT_EQ(decoder.code(), CorruptCabinet);
  EXPECT_EQ(CountOf("CloseFileInfo"), 0);
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(ChangeOfCabinetTest, AContinuedFolderWithoutBlocksInTheNextCabinetIsCorrupt) {
  // The record of f still says that it is continued here, but the folder it belongs to has no
  // block to go on with.
  c2.folders()[0].blocks.clear();
  Put();
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("c1.cab"));
  EXPECT_EQ(decoder.code(), CorruptCabinet);
  EXPECT_EQ(CountOf("NextCabinet"), 1);
  decoder.Destroy();
  Files().ExpectClean();
}

// A file that crosses cabinets must be marked on both sides: as running on in the cabinet being
// left, and as continued in the one entered. A row breaks one of the two marks.
struct MarkingCase {
  const char* name;
  std::function<void(CabinetBuilder& c1, CabinetBuilder& c2)> change;
  // 0 when the fault is in c1 and is found before it is left, 1 when it is in the record of the
  // cabinet asked for.
  int nextCabinetRequests;
};

class RunningOnMarks : public ChangeOfCabinetTest,
                       public ::testing::WithParamInterface<MarkingCase> {};

TEST_P(RunningOnMarks, ThatAreMissingMakeTheChangeOfCabinetCorrupt) {
  const MarkingCase& row = GetParam();
  row.change(c1, c2);
  Put();
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("c1.cab"));
  EXPECT_EQ(decoder.code(), CorruptCabinet);
  EXPECT_EQ(CountOf("NextCabinet"), row.nextCabinetRequests);
  EXPECT_EQ(CountOf("CloseFileInfo"), 0);
  // Nothing beyond the bytes of f that the first cabinet holds.
  EXPECT_EQ(Output("f"), Slice(data, 30000, 32768));
  EXPECT_EQ(Files().TimesClosed(Client().targets.at("out/f")), 1);
  decoder.Destroy();
  Files().ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunningOnMarks,
    ::testing::Values(
        MarkingCase{"AnOrdinaryFileReachingTheEndOfItsCabinet",
                    [](CabinetBuilder& c1, CabinetBuilder&) { c1.files()[0].folderIndex = 0; }, 0},
        MarkingCase{"ANextCabinetWhoseRecordIsOrdinary",
                    [](CabinetBuilder&, CabinetBuilder& c2) { c2.files()[0].folderIndex = 0; }, 1},
        MarkingCase{"ANextCabinetWhoseRecordRunsOnOnly",
                    [](CabinetBuilder&, CabinetBuilder& c2) { c2.files()[0].folderIndex = 0xFFFE; },
                    1},
        MarkingCase{"ANextCabinetListingAnotherFileInItsPlace",
                    [](CabinetBuilder&, CabinetBuilder& c2) {
                      // The record is an ordinary one under another name, so the cabinet belongs
                      // to the set and has the right index, yet does not hold the rest of f.
                      c2.files()[0] = Entry("other", 60000, 0, 0);
                    },
                    1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChangeOfCabinetTest, AFileContinuedBothWaysFollowsItsFolderOnward) {
  // In a middle cabinet the file's record runs on both ways, and the third cabinet follows.
  c2.NextCabinet("n3.cab", "d3");
  // The index 0xFFFF joins both marks: the file comes from the previous cabinet and runs on into
  // the next.
  c2.files()[0].folderIndex = 0xFFFF;
  // SetUp gave this folder the whole rest of the file. It is replaced by 3232 bytes, so that f is
  // put together from 2768, 3232 and 4000 bytes out of three cabinets.
  c2.folders()[0].blocks.clear();
  c2.folders()[0].Stored(Slice(data, 32768, 36000));
  CabinetBuilder c3;
  c3.SetId(5).CabinetIndex(2).PrevCabinet("n2.cab", "d2");
  c3.AddFolder(TypeStored).Stored(Slice(data, 36000, 40000));
  c3.AddFile(Entry("f", 10000, 30000, 0xFFFD));
  Put();
  Files().Put("n3.cab", c3.Build());
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("c1.cab"));
  EXPECT_EQ(Output("f"), Slice(data, 30000, 40000));
  EXPECT_EQ(CountOf("NextCabinet"), 2);
  decoder.Destroy();
  Files().ExpectClean();
}

// An attempt that fails before the new cabinet is accepted does not end the run by itself. The
// request is repeated with the reason in its error code, and the client's answer decides.
struct NextCabinetCase {
  const char* name;
  std::function<void(CabinetBuilder& c1, CabinetBuilder& c2)> change;
  bool putSecond;
  const char* offeredName;  // text1 of both requests
  int32_t attemptCode;      // errorCode of the repeated request
};

class NextCabinetAttempt : public ChangeOfCabinetTest,
                           public ::testing::WithParamInterface<NextCabinetCase> {};

// The run ends with UserAbort in every row, because the client refuses the second request; the
// cause itself is seen only in that request.
TEST_P(NextCabinetAttempt, FailsAndIsRequestedAgainWithItsCode) {
  const NextCabinetCase& row = GetParam();
  row.change(c1, c2);
  Put(row.putSecond);

  size_t liveAtFirstRequest = 0;
  Client().onNextCabinet = [&](Notification* note) {
    // The first request carries no error and gives the number of live allocations to compare with.
    // The repeated one follows the failed attempt, which must have left that number unchanged.
    if (note->errorCode == 0) {
      liveAtFirstRequest = Files().LiveAllocations();
    } else {
      // A failed attempt has released nothing the continued folder holds.
      EXPECT_EQ(Files().LiveAllocations(), liveAtFirstRequest);
    }
  };
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("c1.cab"));
  EXPECT_EQ(decoder.code(), UserAbort);
  const std::string request = "NextCabinet " + std::string(row.offeredName) + " set=5 index=1";
  EXPECT_EQ(EventsOf({"NextCabinet"}),
            (std::vector<std::string>{request + " error=0",
                                      request + " error=" + std::to_string(row.attemptCode)}));
  // The type word still belongs to the folder of c1. In the row where c2 gives 0x0100, which has
  // the same low four bits as a stored folder, the attempt fails on the whole word without
  // replacing the old one.
  EXPECT_EQ(decoder.context()->compressionType, TypeStored);
  EXPECT_EQ(Files().TimesClosed(Client().targets.at("out/f")), 1);
  decoder.Destroy();
  Files().ExpectClean();
}

// The rows fail at different depths: no file to open, a wrong signature, set or index, other
// reserve sizes, and last a continued folder whose type word differs. All must leave the state of
// the current folder as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, NextCabinetAttempt,
    ::testing::Values(
        NextCabinetCase{"Missing", [](CabinetBuilder&, CabinetBuilder&) {}, false, "n2.cab",
                        CabinetNotFound},
        NextCabinetCase{"OfAnotherSet", [](CabinetBuilder&, CabinetBuilder& c2) { c2.SetId(6); },
                        true, "n2.cab", WrongCabinet},
        NextCabinetCase{"WithTheWrongIndex",
                        [](CabinetBuilder&, CabinetBuilder& c2) { c2.CabinetIndex(2); }, true,
                        "n2.cab", WrongCabinet},
        NextCabinetCase{"NotACabinet",
                        [](CabinetBuilder&, CabinetBuilder& c2) { c2.Signature(0x12345678); }, true,
                        "n2.cab", NotACabinet},
        NextCabinetCase{"WithOtherReserveSizes",
                        [](CabinetBuilder&, CabinetBuilder& c2) { c2.DataReserveSize(2); }, true,
                        "n2.cab", ReserveMismatch},
        NextCabinetCase{
            "WhoseContinuedFolderHasAnotherTypeWord",
            [](CabinetBuilder&, CabinetBuilder& c2) { c2.folders()[0].compressionType = 0x0100; },
            true, "n2.cab", CorruptCabinet},
        NextCabinetCase{"NamedByACabinetWithoutNext",
                        [](CabinetBuilder& c1, CabinetBuilder&) { c1.Flags(0); }, true, "",
                        CabinetNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

struct RecordedNameCase {
  const char* name;
  const char* recorded;  // the next-cabinet name c1 records; the next cabinet is stored under it
};

class RecordedNextName : public ChangeOfCabinetTest,
                         public ::testing::WithParamInterface<RecordedNameCase> {};

TEST_P(RecordedNextName, ThatLeavesTheDirectoryIsACabinetNotFound) {
  const RecordedNameCase& row = GetParam();
  c1.NextCabinet(row.recorded, "d2");
  Files().Put("dir/c1.cab", c1.Build());
  // The next cabinet is stored under exactly the path that joining directory and name would give.
  // Not being found is therefore the refusal of the name and not a missing file.
  Files().Put(std::string("dir/") + row.recorded, c2.Build());
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("c1.cab", "dir/"));
  EXPECT_EQ(decoder.code(), UserAbort);
  const std::string request = "NextCabinet " + std::string(row.recorded) + " set=5 index=1";
  // The recorded name is still shown to the client unchanged, in both requests; it is the attempt
  // to open it that is refused.
  EXPECT_EQ(EventsOf({"NextCabinet"}),
            (std::vector<std::string>{request + " error=0",
                                      request + " error=" + std::to_string(CabinetNotFound)}));
  // The one report is that of c1, so no header of a second cabinet was accepted.
  EXPECT_EQ(CountOf("CabinetInfo"), 1);
  decoder.Destroy();
  Files().ExpectClean();
}

// Both kinds of slash count as leaving the directory, downwards as well as upwards, and so do the
// bare names of the directory itself and its parent.
INSTANTIATE_TEST_SUITE_P(Names, RecordedNextName,
                         ::testing::Values(RecordedNameCase{"Up", "../n2.cab"},
                                           RecordedNameCase{"Down", "sub/n2.cab"},
                                           RecordedNameCase{"DownWithABackslash", "sub\\n2.cab"},
                                           RecordedNameCase{"Dot", "."},
                                           RecordedNameCase{"DotDot", ".."}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillo::test
