/*
 * Drives OpenCabinet into its refusals and checks the error recorded and what the context still
 * holds afterwards. Most cases are rows of one table: a row may open an earlier cabinet, then puts
 * the cabinet to refuse, arms a fault or a client answer, and opens it. The in-memory files and
 * the recorder are shared with the fixture, so a fault has to be armed after all the setup whose
 * calls must not count. Two separate tests look at state that has to survive a refusal: the
 * current cabinet's header and names, and a reserve size that is not yet learnt.
 */
#include "cabinet/opening.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "tests/cabinet/context_fixture.h"
#include "tests/support/cabinet_builder.h"

namespace quillo::test {
namespace {

using OpeningRefusals = ContextTest;

// ---- Refusals --------------------------------------------------------------------------------

struct RefusalCase {
  // Ends up in the test's name, so it has to be unique and made of letters, digits or underscores.
  const char* name;
  // Opened first with the same context, when given.
  std::optional<Bytes> earlier;
  // The cabinet refused, put as "b.cab"; absent: no such file.
  std::optional<Bytes> cabinet;
  // AnySet and AnyIndex switch the identity check off; the rows OtherSet and OtherIndex ask for
  // set 7, index 1 and get a cabinet that differs in one of the two.
  uint16_t expectedSetId;
  uint16_t expectedIndex;
  // Faults and answers armed right before the refused open.
  void (*arm)(DecoderContext* context);
  int32_t code;
  // For UnsupportedVersion this is the version word found, such as 0x0102 for major 1, minor 2;
  // the other rows expect 0.
  int32_t detail;
};

// A named function and not a null pointer, so that arm can be called without a check and compared
// by address in the test.
void NoFault(DecoderContext*) {}
// The callback and the call number are template arguments because arm is a plain function pointer
// and could not carry them. Calls count from 1, starting at the ClearFaults that precedes arm.
template <Callback callback, int k>
void FailCall(DecoderContext*) {
  MemoryFiles::Instance().FailCall(callback, k);
}
void AbortCabinetInfo(DecoderContext*) {
  Recorder::Instance().notifyAnswer = -1;
}
void AbortNewCabinet(DecoderContext* context) {
  // Without a hook installed there would be no NewCabinet event for the -1 to answer.
  context->blockHook = Recorder::Hook;
  Recorder::Instance().hookAnswer = -1;
}

Bytes WithHeaderReserve() {
  return CabinetBuilder().HeaderReserve({1, 2, 3, 4}).Build();
}
Bytes WithNames() {
  return CabinetBuilder().NextCabinet("next.cab", "disk 2").Build();
}

class OpeningRefusal : public ContextTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(OpeningRefusal, RecordsItsCodeAndLeavesTheHandlesToTheCaller) {
  const RefusalCase& c = GetParam();
  // The earlier cabinet teaches the context its reserve sizes, which the refused one is then held
  // against. Closing it gives back its handles but keeps what was learnt.
  if (c.earlier) {
    files.Put("a.cab", *c.earlier);
    ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
    CloseCabinet();
  }
  if (c.cabinet) files.Put("b.cab", *c.cabinet);
  // Restarts the count of calls, so that the calls of the earlier open do not use up the number a
  // fault waits for. It has to come before arm, or it would remove the fault just armed.
  files.ClearFaults();
  c.arm(context);

  EXPECT_FALSE(OpenCabinet(context, "b.cab", c.expectedSetId, c.expectedIndex));
  ExpectError(c.code, c.detail);
  // A file fault that did not fire would mean that the refusal had some other cause. The three
  // functions named here arm no file fault, so nothing can fire for them.
  EXPECT_TRUE(files.FaultFired() || c.arm == NoFault || c.arm == AbortCabinetInfo ||
              c.arm == AbortNewCabinet);
  // TearDown closes what was left open and checks that nothing leaks.
}

// Both names go in byte for byte, so a row can leave out a terminator or exceed the length limit.
Bytes Names(const Bytes& cabinet, const Bytes& disk) {
  return CabinetBuilder().NextCabinetRaw(cabinet, disk).Build();
}

// Cuts fall one byte short of a part: 35 of the 36 header bytes, 39 where four bytes of reserve
// sizes would end at 40, and 36 + 4 + 9 for a reserve of 10. The signature 0x4643534E is stored as
// "NSCF", one letter off. A call number picks a step by its place in the open: allocations 1, 2
// and 3 serve the header reserve, folder record and data record, while seek 1 is the name's
// position query with names and the folder table's position without. A change in that order moves
// these numbers.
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

TEST_F(OpeningRefusals, RefusedHeaderLeavesTheCurrentCabinetsHeaderAndNamesAlone) {
  files.Put("a.cab", CabinetBuilder().SetId(7).NextCabinet("b.cab", "disk 2").Build());
  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  CloseCabinet();
  files.Put("b.cab", CabinetBuilder().SetId(8).CabinetIndex(1).NextCabinet("c.cab", "x").Build());

  // The index matches, so the set alone, 8 instead of 7, causes the refusal.
  EXPECT_FALSE(OpenCabinet(context, "b.cab", 7, 1));
  ExpectError(WrongCabinet);
  EXPECT_EQ(context->header.setId, 7);
  EXPECT_EQ(context->header.cabinetIndex, 0);
  // Had the refused cabinet's names been taken over, these would read "c.cab" and "x".
  EXPECT_STREQ(context->nextCabinet, "b.cab");
  EXPECT_STREQ(context->nextDisk, "disk 2");
}

TEST_F(OpeningRefusals, NoMemoryForTheHeaderReserveLeavesItsSizeUnlearnt) {
  files.Put("a.cab", WithHeaderReserve());
  context->blockHook = Recorder::Hook;
  // No ClearFaults comes before this, so the count includes the context's own allocation and the
  // header reserve is number 2, not 1 as in the table.
  files.FailCall(Callback::Alloc, 2);  // the first is the context's
  EXPECT_FALSE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  ExpectError(OutOfMemory);
  EXPECT_TRUE(recorder.hookEvents.empty()) << "nothing announced";
  // A refused open leaves its handles open, so they have to be closed before the context opens the
  // file again.
  CloseCabinet();

  // The next open, with memory, learns the size and reads into its own buffer.
  ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  // One event in all: the failed open added none, and the fault hit a single allocation, so the
  // second open needs no ClearFaults.
  ASSERT_EQ(recorder.hookEvents.size(), 1u);
  EXPECT_EQ(recorder.hookEvents[0].fields.reserveSize, 4);
  EXPECT_EQ(recorder.hookEvents[0].reserve, (Bytes{1, 2, 3, 4}));
}

}  // namespace
}  // namespace quillo::test
