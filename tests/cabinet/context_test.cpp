/*
 * Follows a decoder context from creation to destruction and checks what it allocates, opens,
 * closes and records on the way. The fixture creates the context over in-memory files before each
 * ContextLife test, and the tests read call counts, the call log and the error record to see what
 * the decoder did. A test that destroys the context itself sets the pointer to null, which tells
 * TearDown to skip closing and destroying it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cabinet/cabinet.h"
#include "cabinet/context.h"
#include "cabinet/dispatch.h"
#include "cabinet/methods.h"
#include "cabinet/opening.h"
#include "tests/cabinet/context_fixture.h"
#include "tests/support/cabinet_builder.h"

namespace quillo::test {
namespace {

// Runs without the fixture, whose SetUp needs a creation that succeeds, so it resets and checks
// the files itself.
TEST(CreateDecoder, WithoutMemoryAnswersNullAndRecordsOutOfMemory) {
  MemoryFiles& files = MemoryFiles::Instance();
  files.Reset();
  files.FailCall(Callback::Alloc, 1);
  // Stale code and detail, so that the checks below show them being overwritten and not just left
  // at zero.
  ErrorRecord errors = {CorruptCabinet, 99, 0};
  EXPECT_EQ(
      CreateDecoder(MemoryFiles::Alloc, MemoryFiles::Free, MemoryFiles::Open, MemoryFiles::Read,
                    MemoryFiles::Write, MemoryFiles::Close, MemoryFiles::Seek, 1, &errors),
      nullptr);
  EXPECT_EQ(errors.code, OutOfMemory);
  EXPECT_EQ(errors.detail, 0);
  EXPECT_EQ(errors.isSet, 1);
  files.ExpectClean();
}

using ContextLife = ContextTest;

TEST_F(ContextLife, NewDecoderWorksThroughTheGivenCallbacksAndRecordAlone) {
  // Before a run the decoder holds only its context and has opened and recorded nothing.
  EXPECT_EQ(files.LiveAllocations(), 1u);
  EXPECT_EQ(files.Calls(Callback::Open), 0);
  EXPECT_EQ(errors.isSet, 0);

  // Reserves of every kind: their sizes are learnt from this first cabinet, none preset.
  CabinetBuilder builder;
  builder.HeaderReserve({1, 2}).FolderReserveSize(1).DataReserveSize(3);
  builder.AddFolderWithFiles(TypeStored, {{"a.txt", ToBytes("alpha")}, {"b.txt", ToBytes("beta")}});
  files.Put("dir/a.cab", builder.Build());
  ASSERT_TRUE(Extract("a.cab", "dir/"));
  EXPECT_EQ(files.Get("out/a.txt"), ToBytes("alpha"));
  EXPECT_EQ(files.Get("out/b.txt"), ToBytes("beta"));
  EXPECT_EQ(errors.isSet, 0);
  // The cabinet was opened through the open callback given at creation (the recorder's), and
  // read, positioned and closed through the others.
  ASSERT_EQ(recorder.opens.size(), 2u);
  // Two opens of one path: the header and the data each get a handle of their own.
  EXPECT_EQ(recorder.opens[0].path, "dir/a.cab");
  EXPECT_EQ(recorder.opens[1].path, "dir/a.cab");
  EXPECT_GT(files.Calls(Callback::Read), 0);
  EXPECT_GT(files.Calls(Callback::Seek), 0);
  EXPECT_EQ(files.Calls(Callback::Close), 2 + 2) << "both cabinet handles and both targets";

  // A failure is recorded in the record given at creation.
  EXPECT_FALSE(Extract("missing.cab", "dir/"));
  ExpectError(CabinetNotFound);
}

TEST_F(ContextLife, DestroyRightAfterCreateFreesOnlyTheContext) {
  const int closesBefore = files.Calls(Callback::Close);
  EXPECT_TRUE(DestroyDecoder(context));
  context = nullptr;
  // The single free is the context's own: no other buffers are held before a cabinet is opened.
  EXPECT_EQ(files.Calls(Callback::Free), 1);
  EXPECT_EQ(files.Calls(Callback::Close), closesBefore);
}

TEST_F(ContextLife, DestroyFreesTheRecordBuffersThenClosesHeaderThenDataHandle) {
  files.Put("a.cab", CabinetBuilder().HeaderReserve({1, 2, 3}).FolderReserveSize(2).Build());
  const size_t openStart = files.CallLog().size();
  // 0 and 0xFFFF are the values of the fixture's AnySet and AnyIndex, which accept any cabinet.
  ASSERT_TRUE(OpenCabinet(context, "a.cab", 0, 0xFFFF));
  // The header is opened first, plainly; the data after it, to be read front to back.
  ASSERT_EQ(recorder.opens.size(), 2u);
  EXPECT_EQ(recorder.opens[0].flags, OpenBinary);
  EXPECT_EQ(recorder.opens[1].flags, OpenBinary | OpenSequential);
  std::vector<int32_t> opened;
  // The results of the open calls are the handles, needed below to tell the two closes apart.
  for (size_t i = openStart; i < files.CallLog().size(); ++i) {
    const CallRecord& call = files.CallLog()[i];
    if (call.callback == Callback::Open) opened.push_back(static_cast<int32_t>(call.result));
  }
  ASSERT_EQ(opened.size(), 2u);
  const int32_t headerHandle = opened[0];
  const int32_t dataHandle = opened[1];
  const size_t logStart = files.CallLog().size();

  EXPECT_TRUE(DestroyDecoder(context));
  context = nullptr;

  std::vector<std::string> calls;
  std::vector<int32_t> closed;
  for (size_t i = logStart; i < files.CallLog().size(); ++i) {
    const CallRecord& call = files.CallLog()[i];
    calls.push_back(CallbackName(call.callback));
    if (call.callback == Callback::Close) closed.push_back(call.handle);
  }
  // The context is freed last because it holds the handles that are still to be closed.
  const std::vector<std::string> expected = {"free", "free", "free", "close", "close", "free"};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(closed, (std::vector<int32_t>{headerHandle, dataHandle}));
}

TEST_F(ContextLife, DestroyReleasesTheBuffersOfACurrentCompressionType) {
  ASSERT_TRUE(SetCompressionType(MethodStored, context));
  // A stored set-up holds an input and an output buffer, so three allocations are live here.
  ASSERT_GT(files.LiveAllocations(), 1u) << "the block buffers beside the context";
  EXPECT_TRUE(DestroyDecoder(context));
  context = nullptr;
  // TearDown finds nothing left allocated.
}

TEST_F(ContextLife, DestroyLeavesTheTargetHandleAlone) {
  files.Put("target", "");
  const int32_t target = MemoryFiles::Open("target", OpenWriteOnly, PermissionReadWrite);
  context->targetHandle = target;
  EXPECT_TRUE(DestroyDecoder(context));
  context = nullptr;
  EXPECT_TRUE(files.IsOpen(target));
  // Destroying the context left this handle open, so the test that opened it closes it.
  MemoryFiles::Close(target);
}

TEST_F(ContextLife, ALaterFailureReplacesCodeAndDetail) {
  files.Put("old.cab", CabinetBuilder().Version(2, 1).Build());
  EXPECT_FALSE(OpenCabinet(context, "old.cab", 0, 0xFFFF));
  // The detail has the second Version argument in its high byte and the first in its low byte, so
  // (2, 1) gives 0x0102.
  ExpectError(UnsupportedVersion, 0x0102);
  // Handles that the failed open left in the context are closed before the next open can replace
  // them.
  CloseCabinet();
  EXPECT_FALSE(OpenCabinet(context, "missing.cab", 0, 0xFFFF));
  ExpectError(CabinetNotFound, 0);
}

TEST_F(ContextLife, AFailureKeepsTheCheckThatRecordedItWhereTheBuildKeepsPlaces) {
  EXPECT_EQ(context->failurePlace.file, nullptr);
  files.Put("plain.txt", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'c', 'a', 'b'});
  EXPECT_FALSE(OpenCabinet(context, "plain.txt", 0, 0xFFFF));
  ExpectError(NotACabinet);
  if (KeepFailurePlaces) {
    ASSERT_NE(context->failurePlace.file, nullptr);
    // Only the end of the path is compared, since the part before it depends on how the build
    // names its sources.
    EXPECT_TRUE(std::string(context->failurePlace.file).ends_with("opening.cpp"))
        << Place(context->failurePlace);
    EXPECT_GT(context->failurePlace.line, 0u);
  } else {
    EXPECT_EQ(context->failurePlace.file, nullptr);
  }
}

}  // namespace
}  // namespace quillo::test
