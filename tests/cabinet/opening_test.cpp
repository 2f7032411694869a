#include "cabinet/opening.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/cabinet/context_fixture.h"
#include "tests/support/cabinet_builder.h"

namespace quillo::test {
namespace {

using Opening = ContextTest;

// ---- Paths --------------------------------------------------------------------------------

TEST_F(Opening, PathIsTheDirectoryFollowedByTheNameAndOpenedTwice) {
  CopyText(context->cabinetDir, TextBufferSize, "dir/");
  files.Put("dir/a.cab", Plain());
  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  EXPECT_STREQ(context->cabinetPath, "dir/a.cab");
  ASSERT_EQ(recorder.opens.size(), 2u);
  EXPECT_EQ(recorder.opens[0].path, "dir/a.cab");
  EXPECT_EQ(recorder.opens[0].flags, 0x8000);
  EXPECT_EQ(recorder.opens[0].permission, 0x180);
  EXPECT_EQ(recorder.opens[1].path, "dir/a.cab");
  EXPECT_EQ(recorder.opens[1].flags, 0x8020);
  EXPECT_EQ(recorder.opens[1].permission, 0x180);
  EXPECT_NE(context->headerHandle, context->dataHandle);
  EXPECT_EQ(files.PathOf(context->headerHandle), "dir/a.cab");
  EXPECT_EQ(files.PathOf(context->dataHandle), "dir/a.cab");
}

TEST_F(Opening, JoinedPathOf256CharactersFitsAndOneMoreIsNotFound) {
  const std::string directory(200, 'd');
  CopyText(context->cabinetDir, TextBufferSize, directory.c_str());
  const std::string fits(56, 'f');
  files.Put(directory + fits, Plain());
  ASSERT_TRUE(OpenCabinet(context, fits.c_str(), AnySet, AnyIndex));
  EXPECT_EQ(std::string(context->cabinetPath), directory + fits);
  CloseCabinet();

  const std::string tooLong(57, 'f');
  files.Put(directory + tooLong, Plain());  // even a file of that name is not reached
  const int opensBefore = files.Calls(Callback::Open);
  EXPECT_FALSE(OpenCabinet(context, tooLong.c_str(), AnySet, AnyIndex));
  ExpectError(CabinetNotFound);
  EXPECT_EQ(files.Calls(Callback::Open), opensBefore);
  EXPECT_LT(std::strlen(context->cabinetPath), TextBufferSize);
}

// ---- What an open learns and leaves behind ----------------------------------------------

TEST_F(Opening, PlainCabinetReadsNoOptionalBytesAndFixesRecordSizesAt8) {
  std::memset(context->prevCabinet, 'x', TextBufferSize);
  std::memset(context->nextDisk, 'x', TextBufferSize);
  CabinetBuilder builder;
  builder.SetId(0x4242).CabinetIndex(0).AddFolder();
  builder.AddFile("one.txt", 0, 0, 0);
  builder.AddFile("two.txt", 0, 0, 0);
  const CabinetLayout layout = builder.Layout();
  files.Put("a.cab", builder.Build());

  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  EXPECT_STREQ(context->prevCabinet, "");
  EXPECT_STREQ(context->prevDisk, "");
  EXPECT_STREQ(context->nextCabinet, "");
  EXPECT_STREQ(context->nextDisk, "");
  EXPECT_EQ(context->folderRecordSize, 8u);
  EXPECT_EQ(context->dataRecordSize, 8u);
  EXPECT_NE(context->folderRecord, nullptr);
  EXPECT_NE(context->dataRecord, nullptr);
  EXPECT_EQ(context->headerReserveSize, NotLearnt);
  EXPECT_EQ(context->headerReserve, nullptr);
  EXPECT_EQ(context->folderTableStart, 36);
  EXPECT_EQ(context->filesLeft, 2);
  EXPECT_EQ(context->header.setId, 0x4242);
  EXPECT_EQ(context->header.firstFileOffset, layout.firstFile);
  EXPECT_EQ(PositionOf(context->headerHandle), static_cast<int32_t>(layout.firstFile));
}

TEST_F(Opening, FullOptionalPartIsReadInOrder) {
  CabinetBuilder builder;
  builder.HeaderReserve({9, 8, 7, 6, 5}).FolderReserveSize(3).DataReserveSize(2);
  builder.PrevCabinet("prev.cab", "disk 0").NextCabinet("next.cab", "disk 2").AddFolder();
  const CabinetLayout layout = builder.Layout();
  files.Put("a.cab", builder.Build());

  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  EXPECT_EQ(context->headerReserveSize, 5u);
  EXPECT_EQ(Bytes(context->headerReserve, context->headerReserve + 5), (Bytes{9, 8, 7, 6, 5}));
  EXPECT_EQ(context->folderRecordSize, 11u);
  EXPECT_EQ(context->dataRecordSize, 10u);
  EXPECT_STREQ(context->prevCabinet, "prev.cab");
  EXPECT_STREQ(context->prevDisk, "disk 0");
  EXPECT_STREQ(context->nextCabinet, "next.cab");
  EXPECT_STREQ(context->nextDisk, "disk 2");
  EXPECT_EQ(context->folderTableStart, static_cast<int32_t>(layout.folderTable));
  EXPECT_EQ(PositionOf(context->headerHandle), static_cast<int32_t>(layout.firstFile));
}

TEST_F(Opening, UnknownFlagBitsReadLikeClearOnes) {
  files.Put("a.cab", CabinetBuilder().NextCabinet("n.cab", "d").ExtraFlags(0xFFF8).Build());
  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  EXPECT_STREQ(context->prevCabinet, "");
  EXPECT_STREQ(context->nextCabinet, "n.cab");
  EXPECT_EQ(context->folderRecordSize, 8u);
}

TEST_F(Opening, LaterCabinetsAreReadWithTheLearntHeaderReserveSize) {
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

  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  CloseCabinet();
  ASSERT_TRUE(OpenCabinet(context, "b.cab", 0, 1));
  EXPECT_EQ(context->headerReserveSize, 4u);
  EXPECT_EQ(ToText(Bytes(context->headerReserve, context->headerReserve + 4)), "WXYZ");
  EXPECT_STREQ(context->nextCabinet, "c.cab");
  EXPECT_STREQ(context->nextDisk, "disk 3");
  CloseCabinet();
  // Without HasReserve the buffer keeps the last reserve read.
  ASSERT_TRUE(OpenCabinet(context, "c.cab", 0, 2));
  EXPECT_EQ(ToText(Bytes(context->headerReserve, context->headerReserve + 4)), "WXYZ");

  ASSERT_EQ(recorder.hookEvents.size(), 3u);
  EXPECT_EQ(ToText(recorder.hookEvents[0].reserve), "ABCD");
  EXPECT_EQ(ToText(recorder.hookEvents[1].reserve), "WXYZ");
  EXPECT_EQ(ToText(recorder.hookEvents[2].reserve), "WXYZ");
  for (const SeenHookEvent& event : recorder.hookEvents)
    EXPECT_EQ(event.fields.reserveSize, 4);
}

TEST_F(Opening, FirstHeaderReserveSizeOfZeroMeansNoLaterReserveIsRead) {
  files.Put("a.cab", CabinetBuilder().EmptyReserve().Build());
  // This cabinet's reserve bytes "R1\0" are taken for its first name, since none are read.
  Bytes reserve = ToBytes("R1");
  reserve.push_back(0);
  files.Put("b.cab", CabinetBuilder().HeaderReserve(reserve).NextCabinet("n.cab", "d").Build());
  context->blockHook = Recorder::Hook;

  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  EXPECT_EQ(context->headerReserveSize, 0u);
  CloseCabinet();
  ASSERT_TRUE(OpenCabinet(context, "b.cab", AnySet, AnyIndex));
  EXPECT_EQ(context->headerReserve, nullptr);
  EXPECT_STREQ(context->nextCabinet, "R1");
  EXPECT_STREQ(context->nextDisk, "n.cab");
  ASSERT_EQ(recorder.hookEvents.size(), 2u);
  for (const SeenHookEvent& event : recorder.hookEvents) {
    EXPECT_EQ(event.fields.reserveSize, 0);
    EXPECT_EQ(event.fields.reserve, nullptr);
  }
}

TEST_F(Opening, RecordSizesAndBuffersAreKeptAcrossCabinets) {
  files.Put("a.cab", CabinetBuilder().FolderReserveSize(4).DataReserveSize(1).Build());
  files.Put("b.cab", CabinetBuilder().FolderReserveSize(4).DataReserveSize(1).Build());
  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  const uint8_t* folderRecord = context->folderRecord;
  const uint8_t* dataRecord = context->dataRecord;
  CloseCabinet();
  ASSERT_TRUE(OpenCabinet(context, "b.cab", AnySet, AnyIndex));
  EXPECT_EQ(context->folderRecord, folderRecord);
  EXPECT_EQ(context->dataRecord, dataRecord);
  EXPECT_EQ(context->folderRecordSize, 12u);
  EXPECT_EQ(context->dataRecordSize, 9u);
}

TEST_F(Opening, AnyIndexAcceptsAnySetAndIndex) {
  files.Put("a.cab", InSet(0x9999, 41));
  EXPECT_TRUE(OpenCabinet(context, "a.cab", 1, AnyIndex));
  EXPECT_EQ(context->header.cabinetIndex, 41);
}

// ---- Strings -------------------------------------------------------------------------------

TEST_F(Opening, NamesOf255CharactersAreAccepted) {
  const std::string longest(255, 'n');
  files.Put("a.cab", CabinetBuilder().NextCabinet(longest, std::string(255, 'd')).Build());
  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  EXPECT_EQ(std::string(context->nextCabinet), longest);
  EXPECT_EQ(std::string(context->nextDisk), std::string(255, 'd'));
  EXPECT_EQ(context->folderTableStart, 36 + 256 + 256);
}

TEST_F(Opening, EmptyNamesMoveOnByOneByteEach) {
  files.Put("a.cab", CabinetBuilder().PrevCabinet("", "").NextCabinet("", "x").Build());
  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  EXPECT_STREQ(context->prevCabinet, "");
  EXPECT_STREQ(context->nextCabinet, "");
  EXPECT_STREQ(context->nextDisk, "x");
  EXPECT_EQ(context->folderTableStart, 36 + 1 + 1 + 1 + 2);
}

TEST_F(Opening, NameInTheLastBytesOfTheFileIsAccepted) {
  const Bytes bytes = CabinetBuilder().NextCabinet("last.cab", "last disk").Build();
  files.Put("a.cab", bytes);
  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  EXPECT_STREQ(context->nextDisk, "last disk");
  EXPECT_EQ(context->folderTableStart, static_cast<int32_t>(bytes.size()));
}

// ---- Announcing -------------------------------------------------------------------------

TEST_F(Opening, CabinetInfoCarriesTheNextNamesDirectoryAndSetAndLeavesOtherFields) {
  CopyText(context->cabinetDir, TextBufferSize, "cabs/");
  files.Put("cabs/a.cab",
            CabinetBuilder().SetId(0x0BAD).CabinetIndex(6).NextCabinet("b.cab", "two").Build());
  std::memset(&context->notification, 0x33, sizeof context->notification);

  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  ASSERT_EQ(recorder.notifications.size(), 1u);
  const SeenNotification& seen = recorder.notifications[0];
  EXPECT_EQ(seen.kind, CabinetInfo);
  EXPECT_EQ(seen.fields.text1, context->nextCabinet);
  EXPECT_EQ(seen.fields.text2, context->nextDisk);
  EXPECT_EQ(seen.fields.text3, context->cabinetDir);
  EXPECT_EQ(seen.text1, "b.cab");
  EXPECT_EQ(seen.text2, "two");
  EXPECT_EQ(seen.text3, "cabs/");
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
  context->blockHook = Recorder::Hook;
  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  EXPECT_EQ(recorder.sequence, (std::vector<std::string>{"notify", "hook"}));
  ASSERT_EQ(recorder.hookEvents.size(), 1u);
  const BlockHookEvent& event = recorder.hookEvents[0].fields;
  EXPECT_EQ(event.kind, NewCabinet);
  EXPECT_EQ(event.userValue, UserValue);
  EXPECT_EQ(event.reserve, context->headerReserve);
  EXPECT_EQ(event.reserveSize, 2);
  EXPECT_EQ(recorder.hookEvents[0].reserve, (Bytes{5, 6}));
  EXPECT_EQ(event.setId, 0xFEDC);
  EXPECT_EQ(event.cabinetIndex, 0xFFFEu);
}

TEST_F(Opening, NewCabinetWithoutAnyReserveReportsSizeZeroAndNoBytes) {
  files.Put("a.cab", Plain());
  context->blockHook = Recorder::Hook;
  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  ASSERT_EQ(recorder.hookEvents.size(), 1u);
  EXPECT_EQ(recorder.hookEvents[0].fields.reserve, nullptr);
  EXPECT_EQ(recorder.hookEvents[0].fields.reserveSize, 0);
}

}  // namespace
}  // namespace quillo::test
