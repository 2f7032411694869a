// Opening a cabinet, seen from outside: the opens it makes, what it announces, and how the run
// that follows reads the cabinet's records with what the opening learnt.
#include "cabinet/opening.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/cabinet/context_fixture.h"
#include "tests/support/cabinet_builder.h"

namespace quillo::test {
namespace {

// Checks an opening by its effects: a run, or OpenCabinet called directly, goes through the memory
// files, and the tests compare the opens, notifications and hook events recorded on the way. The
// next names show in CabinetInfo, but the previous ones show only in a PartialFile, so a test that
// wants to see them must add a file continued from an earlier cabinet.
class Opening : public ContextTest {
 protected:
  // A stored folder holding `content` as "file.txt", behind whatever `builder` carries; true
  // when a run over the cabinet extracts that file whole.
  bool ExtractsItsFile(CabinetBuilder builder, const std::string& content = "the file's bytes") {
    // The builder is a copy, so adding the folder here leaves the caller's own builder as it was.
    // The caller's files keep their place in front of this one.
    builder.AddFolderWithFiles(TypeStored, {{"file.txt", ToBytes(content)}});
    files.Put("a.cab", builder.Build());
    return Extract("a.cab") && files.Get("out/file.txt") == ToBytes(content);
  }

  // The texts of the one CabinetInfo the run sent.
  SeenNotification OnlyCabinetInfo() const {
    // A function that returns a value cannot use ASSERT, so a wrong count is noted with EXPECT and
    // the run goes on. With no CabinetInfo at all the caller gets an empty notification to compare
    // instead of an access past the end of the vector.
    const std::vector<SeenNotification> infos = NotificationsOf(CabinetInfo);
    EXPECT_EQ(infos.size(), 1u);
    return infos.empty() ? SeenNotification{} : infos[0];
  }

  // The neighbour names as the run reported them: the next ones in the one CabinetInfo, the
  // previous ones in the one PartialFile (for the cabinet's file continued from an earlier one).
  void ExpectNeighbours(const std::string& next, const std::string& nextDisk,
                        const std::string& prev, const std::string& prevDisk) const {
    const SeenNotification info = OnlyCabinetInfo();
    EXPECT_EQ(info.text1, next);
    EXPECT_EQ(info.text2, nextDisk);
    const std::vector<SeenNotification> partial = NotificationsOf(PartialFile);
    // ASSERT leaves just this helper, not the calling test; it guards the two accesses to
    // partial[0] below.
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial[0].text2, prev);
    EXPECT_EQ(partial[0].text3, prevDisk);
  }
};

// ---- Paths --------------------------------------------------------------------------------

TEST_F(Opening, PathIsTheDirectoryFollowedByTheNameAndOpenedTwice) {
  files.Put("dir/a.cab", Plain());
  // The directory brings its own slash, since the two texts are joined as they are: "dir/" and
  // "a.cab" give "dir/a.cab".
  ASSERT_TRUE(Extract("a.cab", "dir/"));
  ASSERT_EQ(recorder.opens.size(), 2u);
  EXPECT_EQ(recorder.opens[0].path, "dir/a.cab");
  EXPECT_EQ(recorder.opens[0].flags, 0x8000);
  EXPECT_EQ(recorder.opens[0].permission, 0x180);
  EXPECT_EQ(recorder.opens[1].path, "dir/a.cab");
  // The two opens differ in the one flag bit 0x20; path and permission are the same.
  EXPECT_EQ(recorder.opens[1].flags, 0x8020);
  EXPECT_EQ(recorder.opens[1].permission, 0x180);
  const std::vector<int32_t> handles = files.HandlesHandedOut();
  ASSERT_EQ(handles.size(), 2u);
  // Two different handles on one path show that the file really was opened twice, rather than one
  // handle being used in both places.
  EXPECT_NE(handles[0], handles[1]);
  EXPECT_EQ(files.PathOf(handles[0]), "dir/a.cab");
  EXPECT_EQ(files.PathOf(handles[1]), "dir/a.cab");
}

TEST_F(Opening, JoinedPathOf256CharactersFitsAndOneMoreIsNotFound) {
  // 200 characters of directory and 56 of name make exactly 256, the longest path accepted; the 57
  // used further down make 257.
  const std::string directory(200, 'd');
  const std::string fits(56, 'f');
  files.Put(directory + fits, Plain());
  ASSERT_TRUE(Extract(fits, directory));
  ASSERT_FALSE(recorder.opens.empty());
  EXPECT_EQ(recorder.opens[0].path, directory + fits);

  const std::string tooLong(57, 'f');
  files.Put(directory + tooLong, Plain());  // even a file of that name is not reached
  // The run that fitted has already made opens, so the refusal is measured against this count and
  // not against zero.
  const int opensBefore = files.Calls(Callback::Open);
  EXPECT_FALSE(Extract(tooLong, directory));
  ExpectError(CabinetNotFound);
  EXPECT_EQ(files.Calls(Callback::Open), opensBefore);
}

// ---- What an open learns, as the run reads the records with it ----------------------------

TEST_F(Opening, PlainCabinetReadsNoOptionalBytesAndRecordsOf8Bytes) {
  // A run before it met neighbour names: none of them may show through in this cabinet's.
  files.Put("named.cab",
            CabinetBuilder().PrevCabinet("p.cab", "p disk").NextCabinet("n.cab", "n disk").Build());
  ASSERT_TRUE(Extract("named.cab"));
  // The first run sent a CabinetInfo of its own, and OnlyCabinetInfo accepts exactly one.
  recorder.Clear();

  CabinetBuilder builder;
  builder.SetId(0x4242).CabinetIndex(0);
  // Offered by PartialFile and not by CopyFile, this record makes the previous names visible to
  // ExpectNeighbours. It also stands first, so a wrong start of the file records would spoil it
  // and the two names behind it.
  builder.AddFile("earlier.txt", 10, 0, 0xFFFD);  // continued from a previous cabinet
  builder.AddFolderWithFiles(TypeStored,
                             {{"one.txt", ToBytes("first")}, {"two.txt", ToBytes("2")}});
  files.Put("a.cab", builder.Build());
  ASSERT_TRUE(Extract("a.cab"));

  ExpectNeighbours("", "", "", "");
  EXPECT_EQ(OnlyCabinetInfo().fields.setId, 0x4242);
  // Every file record is read, from the first one on, and the folder and its blocks are found
  // where records of 8 bytes put them.
  const std::vector<SeenNotification> offers = NotificationsOf(CopyFile);
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[0].text1, "one.txt");
  EXPECT_EQ(offers[1].text1, "two.txt");
  EXPECT_EQ(files.GetText("out/one.txt"), "first");
  EXPECT_EQ(files.GetText("out/two.txt"), "2");
  // Without this check the loop would pass over an empty list and prove nothing.
  ASSERT_FALSE(recorder.hookEvents.empty());
  for (const SeenHookEvent& event : recorder.hookEvents) {
    EXPECT_EQ(event.fields.reserveSize, 0);
    EXPECT_TRUE(event.reserve.empty());
  }
  EXPECT_EQ(HookEventsOf(BlockHookKind::NewCabinet).at(0).fields.reserve, nullptr);
}

TEST_F(Opening, FullOptionalPartIsReadInOrder) {
  CabinetBuilder builder;
  // The three reserves have different sizes and different byte values, so a size applied to the
  // wrong kind of record, or bytes taken from a neighbouring field, would show up in one of the
  // comparisons below.
  builder.HeaderReserve({9, 8, 7, 6, 5}).FolderReserveSize(3).DataReserveSize(2);
  builder.PrevCabinet("prev.cab", "disk 0").NextCabinet("next.cab", "disk 2");
  builder.AddFile("earlier.txt", 10, 0, 0xFFFD);
  Folder& folder = builder.AddFolderWithFiles(TypeStored, {{"file.txt", ToBytes("content")}});
  // AddFolderWithFiles hands out a reference into the builder, so the reserve bytes can still be
  // set here, as long as it happens before Build.
  folder.reserve = Bytes{0xF1, 0xF2, 0xF3};
  folder.blocks.front().reserve = Bytes{0xD1, 0xD2};
  files.Put("a.cab", builder.Build());
  ASSERT_TRUE(Extract("a.cab"));

  EXPECT_EQ(HookEventsOf(BlockHookKind::NewCabinet).at(0).reserve, (Bytes{9, 8, 7, 6, 5}));
  EXPECT_EQ(HookEventsOf(BlockHookKind::NewFolder).at(0).reserve, (Bytes{0xF1, 0xF2, 0xF3}));
  EXPECT_EQ(HookEventsOf(BlockHookKind::DataBlock).at(0).reserve, (Bytes{0xD1, 0xD2}));
  ExpectNeighbours("next.cab", "disk 2", "prev.cab", "disk 0");
  EXPECT_EQ(files.GetText("out/file.txt"), "content");
}

TEST_F(Opening, UnknownFlagBitsReadLikeClearOnes) {
  // 0xFFF8 sets all the bits above the lowest three, which are the known flags. The next names are
  // present as well: if an unknown bit caused extra bytes to be read, these names would come out
  // shifted.
  ASSERT_TRUE(ExtractsItsFile(CabinetBuilder().NextCabinet("n.cab", "d").ExtraFlags(0xFFF8)));
  const SeenNotification info = OnlyCabinetInfo();
  EXPECT_EQ(info.text1, "n.cab");
  EXPECT_EQ(info.text2, "d");
  for (const SeenHookEvent& event : recorder.hookEvents)
    EXPECT_EQ(event.fields.reserveSize, 0) << "no reserve is read";
}

TEST_F(Opening, LaterCabinetsAreReadWithTheLearntHeaderReserveSize) {
  // The first cabinet opened in the context settles the header reserve size, here 4, for all those
  // opened after it.
  files.Put("a.cab", CabinetBuilder().HeaderReserve(ToBytes("ABCD")).Build());
  // Says 9, carries 4: only the learnt 4 are read, and the names follow them.
  files.Put("b.cab", CabinetBuilder()
                         .SetId(0)
                         .CabinetIndex(1)
                         .HeaderReserve(ToBytes("WXYZ"))
                         .HeaderReserveSizeField(9)
                         .NextCabinet("c.cab", "disk 3")
                         .Build());
  files.Put("c.cab", CabinetBuilder().CabinetIndex(2).Build());
  context->blockHook = Recorder::Hook;

  // The cabinets must be opened in this order and in one context, because the size under test is
  // carried from one opening to the next. Each is closed before the next is opened.
  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  CloseCabinet();
  ASSERT_TRUE(OpenCabinet(context, "b.cab", 0, 1));
  CloseCabinet();
  // Without HasReserve the last reserve read is reported again.
  ASSERT_TRUE(OpenCabinet(context, "c.cab", 0, 2));

  const std::vector<SeenNotification> infos = NotificationsOf(CabinetInfo);
  ASSERT_EQ(infos.size(), 3u);
  // Had b.cab's own 9 been believed, the reserve would have swallowed "WXYZc.cab", and the next
  // name would have started at its closing zero and come out empty.
  EXPECT_EQ(infos[1].text1, "c.cab");
  EXPECT_EQ(infos[1].text2, "disk 3");
  ASSERT_EQ(recorder.hookEvents.size(), 3u);
  EXPECT_EQ(ToText(recorder.hookEvents[0].reserve), "ABCD");
  EXPECT_EQ(ToText(recorder.hookEvents[1].reserve), "WXYZ");
  EXPECT_EQ(ToText(recorder.hookEvents[2].reserve), "WXYZ");
  for (const SeenHookEvent& event : recorder.hookEvents)
    EXPECT_EQ(event.fields.reserveSize, 4);
}

// A header reserve of any size is passed over whole: the names and records behind it are read
// from their own first byte, and the hook is shown exactly its bytes.
class HeaderReserveSize : public Opening, public ::testing::WithParamInterface<size_t> {};

TEST_P(HeaderReserveSize, IsSkippedBeforeTheNamesAndRecords) {
  // The bytes run through the alphabet and start again at index 26, so a reserve read from one
  // byte too early or too late differs from the expected one. None of them is zero.
  Bytes reserve(GetParam());
  for (size_t i = 0; i < reserve.size(); ++i)
    reserve[i] = static_cast<uint8_t>('a' + i % 26);
  ASSERT_TRUE(ExtractsItsFile(CabinetBuilder().HeaderReserve(reserve).NextCabinet("n.cab", "d")));
  EXPECT_EQ(OnlyCabinetInfo().text1, "n.cab");
  EXPECT_EQ(OnlyCabinetInfo().text2, "d");
  const std::vector<SeenHookEvent> cabinets = HookEventsOf(BlockHookKind::NewCabinet);
  ASSERT_EQ(cabinets.size(), 1u);
  EXPECT_EQ(cabinets[0].reserve, reserve);
}

// 255 and 256 lie on either side of what one byte can hold: a size cut to its low byte would turn
// 256 and 4096 into 0. The lambda yields test names such as "Bytes255".
INSTANTIATE_TEST_SUITE_P(Sizes, HeaderReserveSize, ::testing::Values(1, 2, 255, 256, 4096),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST_F(Opening, FirstHeaderReserveSizeOfZeroMeansNoLaterReserveIsRead) {
  // The reserve is declared but has size 0, and that zero is kept like any other learnt size, not
  // taken as "still unknown".
  files.Put("a.cab", CabinetBuilder().EmptyReserve().Build());
  // This cabinet's reserve bytes "R1\0" are taken for its first name, since none are read.
  Bytes reserve = ToBytes("R1");
  // The zero ends "R1" as a string, so the optional part of b.cab reads "R1", "n.cab", "d". The
  // two next texts take the first two, and "d" is left over.
  reserve.push_back(0);
  files.Put("b.cab", CabinetBuilder().HeaderReserve(reserve).NextCabinet("n.cab", "d").Build());
  context->blockHook = Recorder::Hook;

  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  CloseCabinet();
  ASSERT_TRUE(OpenCabinet(context, "b.cab", AnySet, AnyIndex));
  const std::vector<SeenNotification> infos = NotificationsOf(CabinetInfo);
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[1].text1, "R1");
  EXPECT_EQ(infos[1].text2, "n.cab");
  ASSERT_EQ(recorder.hookEvents.size(), 2u);
  for (const SeenHookEvent& event : recorder.hookEvents) {
    EXPECT_EQ(event.fields.reserveSize, 0);
    EXPECT_EQ(event.fields.reserve, nullptr);
  }
}

TEST_F(Opening, RecordBuffersAreAllocatedOnceForAllCabinets) {
  files.Put("a.cab", CabinetBuilder().FolderReserveSize(4).DataReserveSize(1).Build());
  files.Put("b.cab", CabinetBuilder().FolderReserveSize(4).DataReserveSize(1).Build());
  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  // The count is a running total, so an equal value after the second opening means that nothing
  // was allocated in between, not even something freed again. Both cabinets declare the same
  // reserve sizes, so the buffers of the first suit the second.
  const size_t allocations = files.TotalAllocations();
  EXPECT_GT(allocations, 1u) << "the record buffers beside the context";
  CloseCabinet();
  ASSERT_TRUE(OpenCabinet(context, "b.cab", AnySet, AnyIndex));
  EXPECT_EQ(files.TotalAllocations(), allocations);
}

TEST_F(Opening, AnyIndexAcceptsAnySetAndIndex) {
  files.Put("a.cab", InSet(0x9999, 41));
  // Set 1 is asked for and the cabinet belongs to set 0x9999: AnyIndex alone switches off the
  // comparison of the set as well as that of the index.
  EXPECT_TRUE(OpenCabinet(context, "a.cab", 1, AnyIndex));
  const SeenNotification info = OnlyCabinetInfo();
  EXPECT_EQ(info.fields.setId, 0x9999);
  EXPECT_EQ(info.fields.cabinetIndex, 41);
}

// ---- Strings -------------------------------------------------------------------------------

TEST_F(Opening, NamesOf255CharactersAreAccepted) {
  // With its closing zero such a name takes 256 bytes.
  const std::string longest(255, 'n');
  const std::string longestDisk(255, 'd');
  ASSERT_TRUE(ExtractsItsFile(CabinetBuilder().NextCabinet(longest, longestDisk)));
  const SeenNotification info = OnlyCabinetInfo();
  EXPECT_EQ(info.text1, longest);
  EXPECT_EQ(info.text2, longestDisk);
}

TEST_F(Opening, EmptyNamesMoveOnByOneByteEach) {
  CabinetBuilder builder;
  // The optional part consists of three lone zero bytes followed by "x". The "x" arrives as the
  // next disk only if each empty name before it was passed over by exactly its one zero byte.
  builder.PrevCabinet("", "").NextCabinet("", "x").AddFile("earlier.txt", 10, 0, 0xFFFD);
  ASSERT_TRUE(ExtractsItsFile(builder));
  ExpectNeighbours("", "x", "", "");
}

TEST_F(Opening, NameInTheLastBytesOfTheFileIsAccepted) {
  // With no folder and no file behind the names, the zero that ends "last disk" is the last byte
  // of the file. Running into the end of the file while looking for a name must therefore not
  // count as an error.
  files.Put("a.cab", CabinetBuilder().NextCabinet("last.cab", "last disk").Build());
  ASSERT_TRUE(Extract("a.cab"));
  EXPECT_EQ(OnlyCabinetInfo().text2, "last disk");
  EXPECT_EQ(errors.isSet, 0);
}

// ---- Announcing -------------------------------------------------------------------------

TEST_F(Opening, CabinetInfoCarriesTheNextNamesDirectoryAndSetAndLeavesOtherFields) {
  // OpenCabinet takes the directory from the context, so a test that calls it directly has to set
  // it first. It goes into the path and is reported again as the third text.
  CopyText(context->cabinetDir, TextBufferSize, "cabs/");
  files.Put("cabs/a.cab",
            CabinetBuilder().SetId(0x0BAD).CabinetIndex(6).NextCabinet("b.cab", "two").Build());
  // What an earlier notification would have left in the fields CabinetInfo does not fill.
  std::memset(&context->notification, 0x33, sizeof context->notification);

  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  ASSERT_EQ(recorder.notifications.size(), 1u);
  const SeenNotification& seen = recorder.notifications[0];
  EXPECT_EQ(seen.kind, CabinetInfo);
  EXPECT_EQ(seen.text1, "b.cab");
  EXPECT_EQ(seen.text2, "two");
  EXPECT_EQ(seen.text3, "cabs/");
  // The fill pattern has overwritten the user value too, so the opening must have put it in anew.
  // The fields still showing 0x33 in every byte are those it does not touch.
  EXPECT_EQ(seen.fields.userValue, UserValue);
  EXPECT_EQ(seen.fields.setId, 0x0BAD);
  EXPECT_EQ(seen.fields.cabinetIndex, 6);
  EXPECT_EQ(seen.fields.size, 0x33333333u);
  EXPECT_EQ(seen.fields.handle, 0x33333333);
  EXPECT_EQ(seen.fields.date, 0x3333);
  EXPECT_EQ(seen.fields.errorCode, 0x33333333);
}

TEST_F(Opening, CabinetInfoAnswersZeroAndOneBothGoOn) {
  files.Put("a.cab", Plain());
  // The one context serves both rounds, so the cabinet has to be closed before it is opened again.
  for (int32_t answer : {0, 1}) {
    recorder.notifyAnswer = answer;
    EXPECT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex)) << "answer " << answer;
    CloseCabinet();
  }
  EXPECT_EQ(errors.isSet, 0);
}

TEST_F(Opening, NewCabinetFollowsCabinetInfoWithTheHeaderReserveAndWidenedIndex) {
  files.Put("a.cab",
            CabinetBuilder().SetId(0xFEDC).CabinetIndex(0xFFFE).HeaderReserve({5, 6}).Build());
  // OpenCabinet is called without a run around it, so the test installs the hook itself.
  context->blockHook = Recorder::Hook;
  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  // The client hears of the cabinet through the notification first; the hook comes second.
  EXPECT_EQ(recorder.sequence, (std::vector<std::string>{"notify", "hook"}));
  ASSERT_EQ(recorder.hookEvents.size(), 1u);
  const BlockHookEvent& event = recorder.hookEvents[0].fields;
  EXPECT_EQ(event.kind, NewCabinet);
  EXPECT_EQ(event.userValue, UserValue);
  EXPECT_EQ(event.reserveSize, 2);
  EXPECT_EQ(recorder.hookEvents[0].reserve, (Bytes{5, 6}));
  EXPECT_EQ(event.setId, 0xFEDC);
  // 0xFFFE has its top bit set: widened as a signed number it would become 0xFFFFFFFE, so this
  // pins the unsigned reading.
  EXPECT_EQ(event.cabinetIndex, 0xFFFEu);
}

TEST_F(Opening, NewCabinetWithoutAnyReserveReportsSizeZeroAndNoBytes) {
  files.Put("a.cab", Plain());
  context->blockHook = Recorder::Hook;
  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  // The hook is called even though there are no bytes to show it.
  ASSERT_EQ(recorder.hookEvents.size(), 1u);
  EXPECT_EQ(recorder.hookEvents[0].fields.reserve, nullptr);
  EXPECT_EQ(recorder.hookEvents[0].fields.reserveSize, 0);
}

}  // namespace
}  // namespace quillo::test
