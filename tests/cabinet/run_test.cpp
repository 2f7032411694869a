// The extraction run: which files are offered, how the answers steer the run, what is reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cabinet/cabinet.h"
#include "tests/cabinet/extraction_client.h"

namespace quillo::test {
namespace {

// The two-cabinet set of the worked example: one.cab holds a (folder 0), b (folder 1) and c,
// which runs on; folder 1's second block is split between the cabinets. two.cab holds c's
// record again, e (the continued folder 0) and f (folder 1).
struct WorkedExample {
  // These initialisers run before the constructor's body, which cuts the folder into blocks and
  // builds both cabinets from them. The parts stay members because the tests compare sizes and
  // contents with them.
  Bytes a = TextBytes(1000, 1);
  Bytes folder = TextBytes(71000, 2);  // b [0, 20000), c [20000, 70000), e [70000, 71000)
  Bytes f = TextBytes(300, 4);
  Bytes block1, firstPart, secondPart, block3;
  Bytes one, two;

  WorkedExample() {
    // The folder's 71000 bytes fall into blocks of 32768, 32768 and 5464. File c, [20000, 70000),
    // needs all three: it begins inside the first and ends 4464 bytes into the third.
    const Bytes b1 = Slice(folder, 0, 32768);
    const Bytes b2 = Slice(folder, 32768, 65536);
    const Bytes b3 = Slice(folder, 65536, 71000);
    block1 = MszipBlockData(b1, {});
    // Each block after the first is packed with the plain bytes of the block before it as history,
    // so the blocks can be unpacked only in order.
    const Bytes split = MszipBlockData(b2, b1);
    // The packed block is cut in the middle, and neither half can be unpacked alone. The two
    // halves have to be joined again across the change of cabinet.
    firstPart = Slice(split, 0, split.size() / 2);
    secondPart = Slice(split, split.size() / 2, split.size());
    block3 = MszipBlockData(b3, b2);

    CabinetBuilder first;
    first.SetId(7).CabinetIndex(0).NextCabinet("two.cab", "disk 2");
    first.AddFolder(TypeMszip).Raw(MszipBlockData(a, {}), 1000);
    Folder& runsOn = first.AddFolder(TypeMszip);
    runsOn.Raw(block1, 32768);
    // An unpacked size of 0 marks a block whose rest lies in the next cabinet. The second part, in
    // two.cab, carries the full 32768.
    runsOn.Raw(firstPart, 0);
    first.AddFile(Entry("a", 1000, 0, 0));
    first.AddFile(Entry("b", 20000, 0, 1));
    // The folder index 0xFFFE says that the file runs on into the next cabinet; its second record
    // in two.cab has 0xFFFD, continued from the previous one. Size and offset are the same in both
    // records.
    first.AddFile(Entry("c", 50000, 20000, 0xFFFE));
    one = first.Build();

    CabinetBuilder second;
    second.SetId(7).CabinetIndex(1).PrevCabinet("one.cab", "disk 1");
    Folder& continued = second.AddFolder(TypeMszip);
    continued.Raw(secondPart, 32768);
    continued.Raw(block3, 5464);
    second.AddFolder(TypeMszip).Raw(MszipBlockData(f, {}), 300);
    second.AddFile(Entry("c", 50000, 20000, 0xFFFD));
    // The offset 70000 is counted from the folder's start in one.cab, although this record appears
    // in two.cab alone.
    second.AddFile(Entry("e", 1000, 70000, 0));
    second.AddFile(Entry("f", 300, 0, 1));
    two = second.Build();
  }

  // Packed sizes depend on the packer, so the expected events take them from the blocks instead of
  // naming fixed numbers.
  std::string Size(const Bytes& data) const { return std::to_string(data.size()); }
};

class WorkedExampleTest : public ExtractionTest {
 protected:
  // The base class is set up first, so that the files and the client's answers given here come on
  // top of what it prepares.
  void SetUp() override {
    ExtractionTest::SetUp();
    Files().Put("one.cab", set.one);
    Files().Put("two.cab", set.two);
    Client().accept = [](const std::string& name) { return name == "c"; };
  }
  // What one.cab announces and offers before any data is read.
  static std::vector<std::string> OneCabinetOffers() {
    return {"CabinetInfo next=two.cab set=7 index=0", "NewCabinet set=7 index=0",
            "CopyFile a size=1000", "CopyFile b size=20000", "CopyFile c size=50000"};
  }
  // GoogleTest makes a new fixture object for each test, so the set is built afresh and is
  // complete before SetUp puts it into the memory files.
  WorkedExample set;
};

TEST_F(WorkedExampleTest, ExtractingTheContinuedFileFollowsItIntoTheNextCabinet) {
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("one.cab"));
  std::vector<std::string> expected = OneCabinetOffers();
  // Reading starts with folder 1's first block because c begins inside it. The same folder is
  // number 0 in two.cab, hence the second NewFolder. The joined block is reported with its whole
  // size, and "first" tells how many of its bytes came from one.cab.
  expected.insert(
      expected.end(),
      {
          "NewFolder 1",
          "DataBlock size=" + set.Size(set.block1) + " split=0 first=0",
          "DataBlock size=" + set.Size(set.firstPart) + " split=1 first=0",
          "NextCabinet two.cab set=7 index=1 error=0",
          "CabinetInfo next= set=7 index=1",
          "NewCabinet set=7 index=1",
          "NewFolder 0",
          "DataBlock size=" + std::to_string(set.firstPart.size() + set.secondPart.size()) +
              " split=1 first=" + set.Size(set.firstPart),
          "DataBlock size=" + set.Size(set.block3) + " split=0 first=0",
          "CloseFileInfo c run=0 attributes=32",
      });
  // The whole list is compared, so the run must also end with c: e and f in two.cab are not
  // offered once the run has arrived there by following a folder.
  EXPECT_EQ(Events(), expected);
  EXPECT_EQ(Output("c"), Slice(set.folder, 20000, 70000));
  EXPECT_EQ(decoder.errors().isSet, 0);
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(WorkedExampleTest, DecliningTheContinuedFileNeverOpensTheNextCabinet) {
  // Without an accept function the fixed answer 0 declines each file. The expected events then
  // stop at the offers: no folder is selected and no block is read.
  Client().accept = nullptr;
  Client().copyAnswer = 0;
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("one.cab"));
  EXPECT_EQ(Events(), OneCabinetOffers());
  // The list covers handles already closed too, so even a brief open of two.cab would be found.
  for (int32_t handle : Files().HandlesHandedOut())
    EXPECT_EQ(Files().PathOf(handle), "one.cab");
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(WorkedExampleTest, AMissingNextCabinetIsAskedForAgainUntilTheClientAborts) {
  Files().Remove("two.cab");
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("one.cab"));
  EXPECT_EQ(decoder.code(), UserAbort);
  // The last three events show the sequence: the first part of the split block is read, the next
  // cabinet is asked for with error 0, and after the failed open it is asked for again with the
  // reason.
  const std::vector<std::string> tail(Events().end() - 3, Events().end());
  const std::vector<std::string> expected = {
      "DataBlock size=" + set.Size(set.firstPart) + " split=1 first=0",
      "NextCabinet two.cab set=7 index=1 error=0",
      "NextCabinet two.cab set=7 index=1 error=" + std::to_string(CabinetNotFound),
  };
  EXPECT_EQ(tail, expected);
  // The decoder closed c's target itself, exactly once.
  EXPECT_EQ(Files().TimesClosed(Client().targets.at("out/c")), 1);
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(WorkedExampleTest, ACabinetFoundOnRetrySucceedsAndTheFailedAttemptStaysRecorded) {
  const Bytes two = set.two;
  Files().Remove("two.cab");
  Client().retries = 1;
  // The file appears only when the client is asked with an error, that is at the second asking;
  // the first attempt has to fail. The lambda holds its own copy of the bytes.
  Client().onNextCabinet = [two](Notification* note) {
    if (note->errorCode != 0) MemoryFiles::Instance().Put("two.cab", two);
  };
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("one.cab"));
  EXPECT_EQ(Output("c"), Slice(set.folder, 20000, 70000));
  // The run returned true and the error record is still set. Success must therefore be read from
  // the return value, not from the record.
  EXPECT_EQ(decoder.errors().isSet, 1);
  EXPECT_EQ(decoder.errors().code, CabinetNotFound);
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(WorkedExampleTest, StartingAtTheContinuationCabinetPassesOverTheContinuedFile) {
  // f's folder begins in two.cab, so its offset 0 holds here. The offset 70000 of e would be
  // counted from this cabinet's first block, and the folder has only 32768 + 5464 = 38232 bytes
  // here.
  Client().accept = [](const std::string& name) { return name == "f"; };
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("two.cab"));
  EXPECT_EQ(
      EventsOf({"PartialFile", "CopyFile", "CloseFileInfo"}),
      (std::vector<std::string>{"PartialFile c size=50000", "CopyFile e size=1000",
                                "CopyFile f size=300", "CloseFileInfo f run=0 attributes=32"}));
  EXPECT_EQ(Output("f"), set.f);
}

// A folder that continues from an earlier cabinet serves its ordinary files with offsets
// counted from this cabinet's first block of the folder.
TEST_F(ExtractionTest, AContinuedFolderCountsOffsetsFromThisCabinetsFirstBlock) {
  const Bytes data = TextBytes(1000, 9);
  CabinetBuilder cab;
  cab.CabinetIndex(1).PrevCabinet("one.cab", "disk 1");
  cab.AddFolder(TypeStored).Stored(data);
  // This record marks the folder as continued from an earlier cabinet. It is not offered for
  // copying, so no target is written for it.
  cab.AddFile(Entry("h", 500, 0, 0xFFFD));
  // Offset 100 leads to byte 100 of this cabinet's own block, whatever amount of data the folder
  // had in the cabinet before.
  cab.AddFile(Entry("g", 50, 100, 0));
  Files().Put("two.cab", cab.Build());
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("two.cab"));
  EXPECT_EQ(Output("g"), Slice(data, 100, 150));
  EXPECT_FALSE(Written("h"));
}

// ---- Answers of the client ---------------------------------------------------------------

// One stored folder of two blocks holding three files.
Bytes ThreeFileCabinet(const Bytes& data, uint16_t attributes = 0x20) {
  CabinetBuilder cab;
  Folder& folder = cab.AddFolder(TypeStored);
  // The data must hold at least 40100 bytes, where z ends. That gives blocks of 32768 and 7332
  // bytes, and y, [30000, 40000), lies across their border.
  folder.Stored(Slice(data, 0, 32768));
  folder.Stored(Slice(data, 32768, data.size()));
  cab.AddFile(Entry("x", 30000, 0, 0, attributes));
  cab.AddFile(Entry("y", 10000, 30000, 0, attributes));
  cab.AddFile(Entry("z", 100, 40000, 0, attributes));
  return cab.Build();
}

TEST_F(ExtractionTest, ACabinetWithoutFilesIsAnnouncedAndSucceeds) {
  CabinetBuilder cab;
  cab.SetId(3).CabinetIndex(4);
  Files().Put("empty.cab", cab.Build());
  Decoder decoder;
  EXPECT_TRUE(decoder.Extract("empty.cab"));
  // Both announcements are made before the file records are looked at, so they come even when
  // there are none.
  EXPECT_EQ(Events(), (std::vector<std::string>{"CabinetInfo next= set=3 index=4",
                                                "NewCabinet set=3 index=4"}));
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(ExtractionTest, EveryAcceptedFileOfOneFolderIsServedInOrderWithOneFolderSelection) {
  const Bytes data = TextBytes(40100, 5);
  Files().Put("three.cab", ThreeFileCabinet(data));
  Client().hookInstalled = true;
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("three.cab"));
  EXPECT_EQ(Output("x"), Slice(data, 0, 30000));
  EXPECT_EQ(Output("y"), Slice(data, 30000, 40000));
  EXPECT_EQ(Output("z"), Slice(data, 40000, 40100));
  // The files follow one another without going back, so the folder is selected once and each block
  // is read once, although y needs both blocks and z the second one again.
  EXPECT_EQ(CountOf("NewFolder"), 1);
  EXPECT_EQ(CountOf("DataBlock"), 2);
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(ExtractionTest, ACopyFileAnswerOfMinusOneEndsTheRunBeforeAnythingMoreIsRead) {
  Files().Put("three.cab", ThreeFileCabinet(TextBytes(40100, 5)));
  // The answer ends the run at x, the first record: y and z are not offered, and no folder is
  // selected for x.
  Client().copyAnswer = -1;
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("three.cab"));
  EXPECT_EQ(decoder.code(), UserAbort);
  EXPECT_EQ(CountOf("CopyFile"), 1);
  EXPECT_EQ(CountOf("NewFolder"), 0);
  decoder.Destroy();
  Files().ExpectClean();
}

// One answer to CloseFileInfo, with the result and error code it leads to and the number of times
// the decoder itself closes the target.
struct CloseAnswerCase {
  const char* name;
  int32_t answer;
  bool result;
  int32_t code;
  int timesTheDecoderCloses;
};

class CloseFileInfoAnswer : public ExtractionTest,
                            public ::testing::WithParamInterface<CloseAnswerCase> {};

TEST_P(CloseFileInfoAnswer, DecidesTheResultAndWhoClosesTheTarget) {
  const CloseAnswerCase& row = GetParam();
  Files().Put("three.cab", ThreeFileCabinet(TextBytes(40100, 5)));
  Client().accept = [](const std::string& name) { return name == "y"; };
  // The client leaves its targets open here, so a close that is counted below was made by the
  // decoder.
  Client().closeTargets = false;
  Client().closeAnswer = row.answer;
  Decoder decoder;
  EXPECT_EQ(decoder.Extract("three.cab"), row.result);
  EXPECT_EQ(decoder.code(), row.code);
  const int32_t target = Client().targets.at("out/y");
  EXPECT_EQ(Files().TimesClosed(target), row.timesTheDecoderCloses);
  // A successful file is followed by the remaining records; a failed one ends the run.
  EXPECT_EQ(CountOf("CopyFile"), row.result ? 3 : 2);
  // After any answer but -1 the handle is still open at this point. The test closes it as the
  // client would, because ExpectClean comes next.
  if (Files().IsOpen(target)) Files().Close(target);
  decoder.Destroy();
  Files().ExpectClean();
}

// 0 and -1 both fail the run, but they differ in who owns the handle afterwards: after 0 it stays
// with the client, after -1 the decoder has closed it. Any other value counts as success.
INSTANTIATE_TEST_SUITE_P(
    Answers, CloseFileInfoAnswer,
    ::testing::Values(CloseAnswerCase{"OneIsSuccess", 1, true, 0, 0},
                      CloseAnswerCase{"AnyOtherValueIsSuccess", 77, true, 0, 0},
                      CloseAnswerCase{"ZeroIsTargetFailureWithTheHandleLeftToTheClient", 0, false,
                                      TargetFileFailed, 0},
                      CloseAnswerCase{"MinusOneAbortsAndTheDecoderCloses", -1, false, UserAbort,
                                      1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtractionTest, AShortWriteFailsTheTargetAndTheDecoderClosesIt) {
  Files().Put("three.cab", ThreeFileCabinet(TextBytes(40100, 5)));
  Client().accept = [](const std::string& name) { return name == "y"; };
  Files().ShortenCall(Callback::Write, 1);
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("three.cab"));
  EXPECT_EQ(decoder.code(), TargetFileFailed);
  // The file was not finished, so the client is not asked to close it. The handle is still the
  // decoder's to close, and it does so once.
  EXPECT_EQ(CountOf("CloseFileInfo"), 0);
  EXPECT_EQ(Files().TimesClosed(Client().targets.at("out/y")), 1);
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(ExtractionTest, TheRunAfterExtractBitIsReportedApartFromTheAttributes) {
  Files().Put("three.cab", ThreeFileCabinet(TextBytes(40100, 5), 0x61));
  Client().accept = [](const std::string& name) { return name == "z"; };
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("three.cab"));
  // 0x61 is made up of 0x40, reported as run=1, and 0x21, reported as attributes=33. The file
  // record keeps the full 0x61; the bit is taken out of the reported value only.
  EXPECT_EQ(EventsOf({"CloseFileInfo"}),
            (std::vector<std::string>{"CloseFileInfo z run=1 attributes=33"}));
  EXPECT_EQ(decoder.context()->fileRecord.attributes, 0x61);
}

class PartialFileAnswer : public ExtractionTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(PartialFileAnswer, PassesTheContinuedFilesOverAlike) {
  const Bytes data = TextBytes(2000, 6);
  CabinetBuilder cab;
  cab.CabinetIndex(1).PrevCabinet("one.cab", "disk 1");
  cab.AddFolder(TypeStored).Stored(data);
  cab.AddFile(Entry("p", 500, 0, 0xFFFD));
  // 0xFFFF marks a file that comes from the previous cabinet and also runs on into the next one.
  // It is passed over here just like p with 0xFFFD.
  cab.AddFile(Entry("q", 500, 500, 0xFFFF));
  cab.AddFile(Entry("r", 1000, 1000, 0));
  Files().Put("two.cab", cab.Build());
  Client().partialAnswer = GetParam();
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("two.cab"));
  // NewFolder comes last and once: the two continued files cause no reading, and the folder is
  // selected only for r.
  EXPECT_EQ(EventsOf({"PartialFile", "CopyFile", "NewFolder"}),
            (std::vector<std::string>{"PartialFile p size=500", "PartialFile q size=500",
                                      "CopyFile r size=1000", "NewFolder 0"}));
  EXPECT_EQ(Output("r"), Slice(data, 1000, 2000));
}

INSTANTIATE_TEST_SUITE_P(Answers, PartialFileAnswer, ::testing::Values(0, 1, 9));

TEST_F(ExtractionTest, APartialFileAnswerOfMinusOneAborts) {
  CabinetBuilder cab;
  cab.CabinetIndex(1).PrevCabinet("one.cab", "disk 1");
  cab.AddFolder(TypeStored).Stored(TextBytes(100, 1));
  cab.AddFile(Entry("p", 100, 0, 0xFFFD));
  Files().Put("two.cab", cab.Build());
  // Unlike the other answers tried for PartialFile, -1 ends the run.
  Client().partialAnswer = -1;
  Decoder decoder;
  EXPECT_FALSE(decoder.Extract("two.cab"));
  EXPECT_EQ(decoder.code(), UserAbort);
}

// ---- Records passed over after a change of cabinet ---------------------------------------

// One stored folder of three blocks, one block in each of three cabinets. Records by offset:
// in c1 z (ordinary), q and p (run on); in c2 q, p (continued), r (continued), s and u (run on
// again), w (ordinary); in c3 s, u (continued), v (ordinary).
class ThreeCabinetSetTest : public ExtractionTest {
 protected:
  void SetUp() override {
    ExtractionTest::SetUp();
    CabinetBuilder c1, c2, c3;
    c1.SetId(9).CabinetIndex(0).NextCabinet("c2.cab", "d2");
    c2.SetId(9).CabinetIndex(1).PrevCabinet("c1.cab", "d1").NextCabinet("c3.cab", "d3");
    c3.SetId(9).CabinetIndex(2).PrevCabinet("c2.cab", "d2");
    // The blocks cover [0, 32768), [32768, 65536) and [65536, 90000) of the folder. The offsets in
    // all three cabinets are counted from the folder's start in c1.
    c1.AddFolder(TypeStored).Stored(Slice(data, 0, 32768));
    c2.AddFolder(TypeStored).Stored(Slice(data, 32768, 65536));
    c3.AddFolder(TypeStored).Stored(Slice(data, 65536, data.size()));
    c1.AddFile(Entry("z", 10, 0, 0));
    c1.AddFile(Entry("q", 39990, 10, 0xFFFE));
    c1.AddFile(Entry("p", 30000, 20000, 0xFFFE));
    c2.AddFile(Entry("q", 39990, 10, 0xFFFD));
    // p's record has other attributes here than in c1, and so has u's in c3. The attributes
    // reported at the end thus tell which of a file's records was in hand.
    c2.AddFile(Entry("p", 30000, 20000, 0xFFFD, 0x21));
    // r is continued from c1 by its index, yet c1 has no record of it. It does not run on into c3
    // either, which makes it a declined file that must not be counted.
    c2.AddFile(Entry("r", 20000, 25000, 0xFFFD));
    c2.AddFile(Entry("s", 40000, 30000, 0xFFFF));
    c2.AddFile(Entry("u", 45000, 35000, 0xFFFF));
    c2.AddFile(Entry("w", 100, 60000, 0));
    c3.AddFile(Entry("s", 40000, 30000, 0xFFFD));
    c3.AddFile(Entry("u", 45000, 35000, 0xFFFD, 0x22));
    c3.AddFile(Entry("v", 100, 80000, 0));
    Files().Put("c1.cab", c1.Build());
    Files().Put("c2.cab", c2.Build());
    Files().Put("c3.cab", c3.Build());
  }
  Bytes data = TextBytes(90000, 8);
};

TEST_F(ThreeCabinetSetTest, DeclinedFilesThatRunOnAreCountedAndPassedOverByCount) {
  // In c1 the declined q runs on, so one record is passed over in c2 before p's. z is ordinary and
  // is not counted.
  Client().accept = [](const std::string& name) { return name == "p" || name == "u"; };
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("c1.cab"));
  EXPECT_EQ(
      EventsOf({"CopyFile", "PartialFile", "CloseFileInfo", "NextCabinet"}),
      (std::vector<std::string>{
          "CopyFile z size=10", "CopyFile q size=39990", "CopyFile p size=30000",
          "NextCabinet c2.cab set=9 index=1 error=0",
          // p's own record in c2 (after q's) is reported when p is finished.
          "CloseFileInfo p run=0 attributes=33", "CopyFile r size=20000", "CopyFile s size=40000",
          "CopyFile u size=45000", "NextCabinet c3.cab set=9 index=2 error=0",
          // s was counted, r was not: two records are passed over, u's is the second.
          "CloseFileInfo u run=0 attributes=34"}));
  EXPECT_EQ(Output("p"), Slice(data, 20000, 50000));
  // u starts at 35000, before p's end at 50000 but still inside c2's block, which begins at 32768.
  // It can therefore be served from the block in hand, and its rest comes from c3.
  EXPECT_EQ(Output("u"), Slice(data, 35000, 80000));
  decoder.Destroy();
  Files().ExpectClean();
}

TEST_F(ThreeCabinetSetTest, AContinuedFileThatStartsBeforeTheBlockInHandIsCorrupt) {
  // p starts in the range of c2's block already passed: after a change of cabinet there is no way
  // back to it.
  Client().accept = [](const std::string& name) { return name == "p" || name == "q"; };
  Decoder decoder;
  // The run leaves c1 at q, the first accepted file that runs on, so p is first offered in c2.
  EXPECT_FALSE(decoder.Extract("c1.cab"));
  EXPECT_EQ(decoder.code(), CorruptCabinet);
  // q was finished before p failed, and its output stays complete.
  EXPECT_EQ(Output("q"), Slice(data, 10, 40000));
  // p's record in c2 follows q's; p starts at 20000, before c2's block (32768).
  EXPECT_EQ(Files().TimesClosed(Client().targets.at("out/p")), 1);
  decoder.Destroy();
  Files().ExpectClean();
}

// ---- Directory and records out of order ---------------------------------------------------

TEST_F(ExtractionTest, ADirectoryThatDoesNotFitIsRefusedBeforeAnythingIsOpened) {
  Files().Put("three.cab", ThreeFileCabinet(TextBytes(40100, 5)));
  Decoder decoder;
  // 257 characters are one more than a directory may have, so the name is not even joined to it.
  EXPECT_FALSE(decoder.Extract("three.cab", std::string(257, 'd')));
  EXPECT_EQ(decoder.code(), CabinetNotFound);
  EXPECT_EQ(Files().Calls(Callback::Open), 0);
  EXPECT_EQ(Files().Calls(Callback::Close), 0);
  EXPECT_TRUE(Events().empty());
}

TEST_F(ExtractionTest, ADirectoryOf256CharactersIsJoinedWithTheName) {
  const std::string directory(255, 'd');
  // The stored file's name is the directory itself, so that an empty cabinet name, as in the last
  // call, leads to it.
  Files().Put(directory + "/", ThreeFileCabinet(TextBytes(40100, 5)));
  Decoder decoder;
  // 256 characters fit the directory; with the name the path does not.
  EXPECT_FALSE(decoder.Extract("x.cab", directory + "/"));
  EXPECT_EQ(decoder.code(), CabinetNotFound);
  EXPECT_EQ(Files().Calls(Callback::Open), 0);
  // With an empty name the path has exactly 256 characters and fits, which shows that the earlier
  // refusal was due to the 5 characters of "x.cab".
  EXPECT_TRUE(decoder.Extract("", directory + "/"));
}

TEST_F(ExtractionTest, AFileBeforeTheBlockInHandIsServedFromTheFolderStartAgain) {
  const Bytes data = TextBytes(50000, 11);
  CabinetBuilder cab;
  Folder& folder = cab.AddFolder(TypeMszip);
  folder.Mszip(Slice(data, 0, 32768));
  folder.Mszip(Slice(data, 32768, 50000));
  // The record order goes back once: late lies in the second block, which starts at 32768, early
  // at 100 in the first, and late2 in the second again.
  cab.AddFile(Entry("late", 1000, 40000, 0));
  cab.AddFile(Entry("early", 1000, 100, 0));
  cab.AddFile(Entry("late2", 9000, 41000, 0));
  Files().Put("order.cab", cab.Build());
  Decoder decoder;
  ASSERT_TRUE(decoder.Extract("order.cab"));
  EXPECT_EQ(Output("late"), Slice(data, 40000, 41000));
  EXPECT_EQ(Output("early"), Slice(data, 100, 1100));
  EXPECT_EQ(Output("late2"), Slice(data, 41000, 50000));
  // The first selection serves late; early lies before the block in hand, so the folder is
  // selected again and unpacked from its start. late2 lies ahead of early and needs no third
  // selection.
  EXPECT_EQ(CountOf("NewFolder"), 2);
  decoder.Destroy();
  Files().ExpectClean();
}

}  // namespace
}  // namespace quillo::test
