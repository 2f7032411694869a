#include "cabinet/opening.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/cabinet/context_fixture.h"
#include "tests/support/cabinet_builder.h"

namespace quillo::test {
namespace {

using Opening = ContextTest;

constexpr uint16_t AnySet = 0;
constexpr uint16_t AnyIndex = 0xFFFF;

// ---- Refusals --------------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  // Opened first with the same context, when given.
  std::optional<Bytes> earlier;
  // The cabinet refused, put as "b.cab"; absent: no such file.
  std::optional<Bytes> cabinet;
  uint16_t expectedSetId;
  uint16_t expectedIndex;
  // Faults and answers armed right before the refused open.
  void (*arm)(DecoderContext* context);
  int32_t code;
  int32_t detail;
};

void NoFault(DecoderContext*) {}
template <Callback callback, int k>
void FailCall(DecoderContext*) {
  MemoryFiles::Instance().FailCall(callback, k);
}
void AbortCabinetInfo(DecoderContext*) {
  Recorder::Instance().notifyAnswer = -1;
}
void AbortNewCabinet(DecoderContext* context) {
  context->blockHook = Recorder::Hook;
  Recorder::Instance().hookAnswer = -1;
}

Bytes Plain() {
  return CabinetBuilder().Build();
}
Bytes WithHeaderReserve() {
  return CabinetBuilder().HeaderReserve({1, 2, 3, 4}).Build();
}
Bytes WithNames() {
  return CabinetBuilder().NextCabinet("next.cab", "disk 2").Build();
}
Bytes InSet(uint16_t setId, uint16_t index) {
  return CabinetBuilder().SetId(setId).CabinetIndex(index).Build();
}

class OpeningRefusal : public Opening, public testing::WithParamInterface<RefusalCase> {};

TEST_P(OpeningRefusal, RecordsItsCodeAndLeavesTheHandlesToTheCaller) {
  const RefusalCase& c = GetParam();
  if (c.earlier) {
    files.Put("a.cab", *c.earlier);
    ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
    CloseCabinet();
  }
  if (c.cabinet) files.Put("b.cab", *c.cabinet);
  files.ClearFaults();
  c.arm(context);

  EXPECT_FALSE(OpenCabinet(context, "b.cab", c.expectedSetId, c.expectedIndex));
  ExpectError(c.code, c.detail);
  EXPECT_TRUE(files.FaultFired() || c.arm == NoFault || c.arm == AbortCabinetInfo ||
              c.arm == AbortNewCabinet);
  // TearDown closes what was left open and checks that nothing leaks.
}

FileEntry Named(const std::string& name) {
  FileEntry entry;
  entry.name = name;
  return entry;
}

Bytes Names(const Bytes& cabinet, const Bytes& disk) {
  return CabinetBuilder().NextCabinetRaw(cabinet, disk).Build();
}
Bytes Repeated(char c, size_t count) {
  return Bytes(count, static_cast<uint8_t>(c));
}
Bytes Terminated(Bytes bytes) {
  bytes.push_back(0);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpeningRefusal,
    testing::Values(
        RefusalCase{"MissingFile", {}, {}, AnySet, AnyIndex, NoFault, CabinetNotFound, 0},
        RefusalCase{"SecondOpenFails",
                    {},
                    Plain(),
                    AnySet,
                    AnyIndex,
                    FailCall<Callback::Open, 2>,
                    CabinetNotFound,
                    0},
        RefusalCase{"HeaderOf35Bytes",
                    {},
                    CabinetBuilder().TruncateAt(35).Build(),
                    AnySet,
                    AnyIndex,
                    NoFault,
                    NotACabinet,
                    0},
        RefusalCase{"SignatureNotMscf",
                    {},
                    CabinetBuilder().Signature(0x4643534E).Build(),
                    AnySet,
                    AnyIndex,
                    NoFault,
                    NotACabinet,
                    0},
        RefusalCase{"ReserveFieldsCutShort",
                    {},
                    CabinetBuilder().EmptyReserve().TruncateAt(39).Build(),
                    AnySet,
                    AnyIndex,
                    NoFault,
                    NotACabinet,
                    0},
        RefusalCase{"HeaderReserveCutShort",
                    {},
                    CabinetBuilder().HeaderReserve(Bytes(10, 7)).TruncateAt(36 + 4 + 9).Build(),
                    AnySet,
                    AnyIndex,
                    NoFault,
                    NotACabinet,
                    0},
        RefusalCase{"Version0102",
                    {},
                    CabinetBuilder().Version(2, 1).Build(),
                    AnySet,
                    AnyIndex,
                    NoFault,
                    UnsupportedVersion,
                    0x0102},
        RefusalCase{"Version0203",
                    {},
                    CabinetBuilder().Version(3, 2).Build(),
                    AnySet,
                    AnyIndex,
                    NoFault,
                    UnsupportedVersion,
                    0x0203},
        RefusalCase{"OtherSet", {}, InSet(8, 1), 7, 1, NoFault, WrongCabinet, 0},
        RefusalCase{"OtherIndex", {}, InSet(7, 2), 7, 1, NoFault, WrongCabinet, 0},
        RefusalCase{"FolderReserveDiffers", CabinetBuilder().FolderReserveSize(4).Build(),
                    CabinetBuilder().FolderReserveSize(5).Build(), AnySet, AnyIndex, NoFault,
                    ReserveMismatch, 0},
        RefusalCase{"DataReserveDiffers", CabinetBuilder().DataReserveSize(2).Build(),
                    CabinetBuilder().EmptyReserve().Build(), AnySet, AnyIndex, NoFault,
                    ReserveMismatch, 0},
        RefusalCase{"LaterLacksReserveFlag", CabinetBuilder().FolderReserveSize(4).Build(), Plain(),
                    AnySet, AnyIndex, NoFault, ReserveMismatch, 0},
        RefusalCase{"NoMemoryForHeaderReserve",
                    {},
                    WithHeaderReserve(),
                    AnySet,
                    AnyIndex,
                    FailCall<Callback::Alloc, 1>,
                    OutOfMemory,
                    0},
        RefusalCase{"NoMemoryForFolderRecord",
                    {},
                    WithHeaderReserve(),
                    AnySet,
                    AnyIndex,
                    FailCall<Callback::Alloc, 2>,
                    OutOfMemory,
                    0},
        RefusalCase{"NoMemoryForDataRecord",
                    {},
                    WithHeaderReserve(),
                    AnySet,
                    AnyIndex,
                    FailCall<Callback::Alloc, 3>,
                    OutOfMemory,
                    0},
        RefusalCase{"NameOf256Characters",
                    {},
                    Names(Terminated(Repeated('n', 256)), {0}),
                    AnySet,
                    AnyIndex,
                    NoFault,
                    CorruptCabinet,
                    0},
        RefusalCase{"FileEndsInsideAName",
                    {},
                    Names(ToBytes("next.cab\0"), ToBytes("dis")),
                    AnySet,
                    AnyIndex,
                    NoFault,
                    CorruptCabinet,
                    0},
        RefusalCase{"FileEndsBeforeAName",
                    {},
                    CabinetBuilder().Flags(HasPrevCabinet).RawOptionalPart({}).Build(),
                    AnySet,
                    AnyIndex,
                    NoFault,
                    CorruptCabinet,
                    0},
        RefusalCase{"NameReadFails",
                    {},
                    WithNames(),
                    AnySet,
                    AnyIndex,
                    FailCall<Callback::Read, 2>,
                    CorruptCabinet,
                    0},
        RefusalCase{"NamePositionQueryFails",
                    {},
                    WithNames(),
                    AnySet,
                    AnyIndex,
                    FailCall<Callback::Seek, 1>,
                    CorruptCabinet,
                    0},
        RefusalCase{"SeekBehindNameFails",
                    {},
                    WithNames(),
                    AnySet,
                    AnyIndex,
                    FailCall<Callback::Seek, 2>,
                    CorruptCabinet,
                    0},
        RefusalCase{"FolderTablePositionFails",
                    {},
                    Plain(),
                    AnySet,
                    AnyIndex,
                    FailCall<Callback::Seek, 1>,
                    CorruptCabinet,
                    0},
        RefusalCase{"SeekToFirstFileFails",
                    {},
                    Plain(),
                    AnySet,
                    AnyIndex,
                    FailCall<Callback::Seek, 2>,
                    CorruptCabinet,
                    0},
        RefusalCase{"CabinetInfoAnswersMinusOne",
                    {},
                    Plain(),
                    AnySet,
                    AnyIndex,
                    AbortCabinetInfo,
                    UserAbort,
                    0},
        RefusalCase{"NewCabinetAnswersMinusOne",
                    {},
                    Plain(),
                    AnySet,
                    AnyIndex,
                    AbortNewCabinet,
                    UserAbort,
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Opening, RefusedHeaderLeavesTheCurrentCabinetsHeaderAndNamesAlone) {
  files.Put("a.cab", CabinetBuilder().SetId(7).NextCabinet("b.cab", "disk 2").Build());
  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  CloseCabinet();
  files.Put("b.cab", CabinetBuilder().SetId(8).CabinetIndex(1).NextCabinet("c.cab", "x").Build());

  EXPECT_FALSE(OpenCabinet(context, "b.cab", 7, 1));
  ExpectError(WrongCabinet);
  EXPECT_EQ(context->header.setId, 7);
  EXPECT_EQ(context->header.cabinetIndex, 0);
  EXPECT_STREQ(context->nextCabinet, "b.cab");
  EXPECT_STREQ(context->nextDisk, "disk 2");
}

TEST_F(Opening, NoMemoryForTheHeaderReserveLeavesItsSizeUnlearnt) {
  files.Put("a.cab", WithHeaderReserve());
  files.FailCall(Callback::Alloc, 2);  // the first is the context's
  EXPECT_FALSE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  ExpectError(OutOfMemory);
  EXPECT_EQ(context->headerReserveSize, NotLearnt);
  CloseCabinet();

  // The next open, with memory, learns the size and reads into its own buffer.
  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  EXPECT_EQ(context->headerReserveSize, 4u);
  ASSERT_NE(context->headerReserve, nullptr);
  EXPECT_EQ(Bytes(context->headerReserve, context->headerReserve + 4), (Bytes{1, 2, 3, 4}));
}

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

// ---- File records ------------------------------------------------------------------------

class FileRecords : public Opening {
 protected:
  // Opens a cabinet holding only the given file records; they end the file.
  void OpenWithFiles(const std::vector<FileEntry>& entries, std::optional<size_t> truncate = {}) {
    CabinetBuilder builder;
    for (const FileEntry& entry : entries)
      builder.AddFile(entry);
    layout = builder.Layout();
    if (truncate) builder.TruncateAt(*truncate);
    files.Put("a.cab", builder.Build());
    ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  }
  CabinetLayout layout;
};

TEST_F(FileRecords, AreReadInOrderEachLeavingTheHandleAtTheNext) {
  FileEntry first = Named("first.txt");
  first.fileSize = 0x01020304;
  first.folderOffset = 0x11121314;
  first.folderIndex = ContinuedPrevAndNext;
  first.date = 0x5821;
  first.time = 0x6000;
  first.attributes = 0x61;
  FileEntry last = Named(std::string(255, 's'));
  last.fileSize = 7;
  OpenWithFiles({first, last});
  ASSERT_TRUE(ReadFileRecord(context));
  EXPECT_EQ(context->fileRecord.fileSize, 0x01020304u);
  EXPECT_EQ(context->fileRecord.folderOffset, 0x11121314u);
  EXPECT_EQ(context->fileRecord.folderIndex, ContinuedPrevAndNext);
  EXPECT_EQ(context->fileRecord.date, 0x5821);
  EXPECT_EQ(context->fileRecord.time, 0x6000);
  EXPECT_EQ(context->fileRecord.attributes, 0x61);
  EXPECT_STREQ(context->fileName, "first.txt");
  EXPECT_EQ(PositionOf(context->headerHandle), static_cast<int32_t>(layout.files[1]));

  // The last record, its 255-character name in the file's last bytes.
  ASSERT_TRUE(ReadFileRecord(context));
  EXPECT_EQ(context->fileRecord.fileSize, 7u);
  EXPECT_EQ(std::string(context->fileName), std::string(255, 's'));
  EXPECT_EQ(PositionOf(context->headerHandle), static_cast<int32_t>(layout.size));
}

TEST_F(FileRecords, ShortFixedPartIsCorrupt) {
  OpenWithFiles({Named("a")}, 36 + 15);
  EXPECT_FALSE(ReadFileRecord(context));
  ExpectError(CorruptCabinet);
}

TEST_F(FileRecords, MissingNameIsCorrupt) {
  OpenWithFiles({Named("a")}, 36 + 16);
  EXPECT_FALSE(ReadFileRecord(context));
  ExpectError(CorruptCabinet);
}

TEST_F(FileRecords, NameOf256CharactersIsCorrupt) {
  FileEntry tooLong;
  tooLong.rawName = Terminated(Repeated('n', 256));
  OpenWithFiles({tooLong});
  EXPECT_FALSE(ReadFileRecord(context));
  ExpectError(CorruptCabinet);
  EXPECT_LT(std::strlen(context->fileName), TextBufferSize);
}

TEST_F(FileRecords, ReadFailureOfTheNameIsCorrupt) {
  OpenWithFiles({Named("a")});
  files.ClearFaults();
  files.FailCall(Callback::Read, 2);
  EXPECT_FALSE(ReadFileRecord(context));
  ExpectError(CorruptCabinet);
}

}  // namespace
}  // namespace quillo::test
