// Calls back into the library from a sink or an ArchiveIo function: the same Archive answers
// ArchiveBusy and the running operation goes on unharmed; another Archive serves as usual.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/archive/memory_io.h"
#include "tests/host/test_files.h"

namespace quillo::test {
namespace {

// Two folders over two cabinets, so that an inner call would move the cursor to another folder
// and another cabinet.
std::vector<BuiltCabinet> TwoFolderSet() {
  SetOptions options;
  // A folder of 100000 bytes makes four MSZIP blocks of at most 32768 bytes, more than a cabinet
  // of two holds, so the first folder runs on past its first cabinet.
  options.blocksPerCabinet = 2;
  return BuildSet({SetFolder{TypeMszip, {}, {{"a.txt", TextBytes(100000, 1)}}},
                   SetFolder{TypeMszip, {}, {{"b.txt", TextBytes(50000, 2)}}}},
                  options);
}

// A call made from inside an operation; answers what it got.
using InnerCall = std::function<ArchiveResult(Archive*)>;

// The context handed to a sink or carried by an ArchiveIo. `bytes` gathers what the outer
// operation delivers, `answers` what each inner call on `target` returned, in order.
struct Reentering {
  Bytes bytes;
  Archive* target = nullptr;
  InnerCall call;
  std::vector<ArchiveResult> answers;
  void CallBack() {
    // With no call set nothing is recorded, which EveryAnswerIs then reports as a failure.
    if (call) answers.push_back(call(target));
  }
};

// Some inner call was made, and every one answered `expected`.
testing::AssertionResult EveryAnswerIs(const Reentering& state, ArchiveResult expected) {
  // Without this check a test whose callback never ran would pass with nothing compared.
  if (state.answers.empty()) return testing::AssertionFailure() << "no inner call was made";
  for (size_t i = 0; i < state.answers.size(); ++i) {
    if (state.answers[i] != expected)
      return testing::AssertionFailure() << "inner call " << i << " answered " << state.answers[i];
  }
  return testing::AssertionSuccess();
}

int32_t AppendAndCallBack(void* context, const uint8_t* data, size_t size) {
  auto* state = static_cast<Reentering*>(context);
  // The data is kept before calling back, so `bytes` shows what the outer operation delivered
  // whatever the inner call does.
  state->bytes.insert(state->bytes.end(), data, data + size);
  state->CallBack();
  // Zero lets the extraction go on; a sink that returns 1 ends it with ArchiveAborted.
  return 0;
}

// The sink for the inner extraction. It accepts everything, so a result other than ArchiveOk has
// to come from the library and not from here.
int32_t Ignore(void*, const uint8_t*, size_t) {
  return 0;
}

struct InnerCase {
  const char* what;
  InnerCall call;
};

// The calls mostly name entry 1, in the other folder, while the outer operation is on entry 0. The
// path is captured by value because the callers pass a temporary string that is gone once their
// loop over the cases begins.
std::vector<InnerCase> InnerCalls(const std::string& scratchPath) {
  return {
      {"ArchiveTest of the other folder", [](Archive* a) { return ArchiveTest(a, 1); }},
      {"ArchiveTest of the same entry", [](Archive* a) { return ArchiveTest(a, 0); }},
      {"ArchiveExtractToSink",
       [](Archive* a) { return ArchiveExtractToSink(a, 1, Ignore, nullptr); }},
      {"ArchiveExtractToFd", [](Archive* a) { return ArchiveExtractToFd(a, 1, 2); }},
      {"ArchiveExtractToPath",
       [scratchPath](Archive* a) { return ArchiveExtractToPath(a, 1, scratchPath.c_str()); }},
      {"ArchiveEntryOpen",
       [](Archive* a) {
         ArchiveReader* reader = nullptr;
         const ArchiveResult opened = ArchiveEntryOpen(a, 1, &reader);
         // A refused open must hand out no reader. Should one be opened after all, the close below
         // releases it, so the failure shows up here and not also as a leak.
         EXPECT_EQ(reader, nullptr);
         ArchiveReaderClose(reader);
         return opened;
       }},
  };
}

class Reentry : public ::testing::Test {
 protected:
  void SetUp() override {
    memory.PutSet(TwoFolderSet());
    archive = OpenFromMemory(memory, "cabinet1.cab");
    ASSERT_EQ(ArchiveEntryCount(archive.get()), 2u);
  }

  // The outer extraction of entry 0 is whole and succeeds, and the error kept is its own.
  void ExpectOuterUnharmed(ArchiveResult outer, const Reentering& state, const char* what) {
    EXPECT_EQ(outer, ArchiveOk) << what;
    EXPECT_EQ(state.bytes, TextBytes(100000, 1)) << what;
    // Looked at before the Extract below, which is an operation of its own on the same Archive.
    EXPECT_EQ(ArchiveLastError(archive.get())->result, ArchiveOk) << what;
    // The cursor was not moved under it: the next entry follows on.
    ArchiveResult next = ArchiveOk;
    EXPECT_EQ(Extract(archive.get(), 1, &next), TextBytes(50000, 2)) << what;
    EXPECT_EQ(next, ArchiveOk) << what;
  }

  MemoryIo memory;
  // Declared after `memory` and so destroyed before it: the Archive still needs the MemoryIo
  // behind its streams while it closes.
  ArchivePtr archive;
  host::TempDirectory scratch;
};

TEST_F(Reentry, ACallOnTheSameArchiveFromASinkIsBusy) {
  for (const InnerCase& c : InnerCalls(scratch.File("inner"))) {
    // A new state for each case, so that answers and bytes start empty; the Archive is shared by
    // all cases, so each one also runs after the refusals of those before.
    Reentering state;
    state.target = archive.get();
    state.call = c.call;
    const ArchiveResult outer = ArchiveExtractToSink(archive.get(), 0, AppendAndCallBack, &state);
    EXPECT_TRUE(EveryAnswerIs(state, ArchiveBusy)) << c.what;
    ExpectOuterUnharmed(outer, state, c.what);
  }
  EXPECT_STREQ(ArchiveResultText(ArchiveBusy), "archive busy with the operation that called back");
}

TEST_F(Reentry, AFailureKeptByTheRunningOperationStaysItsOwn) {
  // The sink stops the outer extraction after an inner call was refused: the error kept is the
  // outer one's, at its entry.
  Reentering state;
  state.target = archive.get();
  state.call = [](Archive* a) { return ArchiveTest(a, 1); };
  const ArchiveResult outer = ArchiveExtractToSink(
      archive.get(), 0,
      [](void* context, const uint8_t*, size_t) {
        static_cast<Reentering*>(context)->CallBack();
        // Nonzero ends the outer extraction at the first piece of data, after the inner call was
        // made.
        return 1;
      },
      &state);
  EXPECT_EQ(outer, ArchiveAborted);
  // Exactly one, since the sink is not called again once it has returned nonzero.
  ASSERT_EQ(state.answers.size(), 1u);
  EXPECT_EQ(state.answers[0], ArchiveBusy);
  EXPECT_EQ(ArchiveLastError(archive.get())->result, ArchiveAborted);
  // The refused call asked for entry 1, so entry 0 shows that the error belongs to the outer
  // extraction.
  EXPECT_EQ(ArchiveLastError(archive.get())->entry, 0);
}

TEST_F(Reentry, ACallOnAnotherArchiveFromASinkIsServed) {
  // Opened from another member but over the same MemoryIo, so the two Archives share nothing but
  // the memory cabinets.
  ArchivePtr other = OpenFromMemory(memory, "cabinet2.cab");
  ASSERT_EQ(ArchiveEntryCount(other.get()), 2u);
  Reentering state;
  state.target = other.get();
  Bytes inner;
  state.call = [&inner](Archive* a) {
    // The sink may be called several times, and every call extracts entry 1 from its start;
    // without clearing, `inner` would hold several copies instead of one of 50000 bytes.
    inner.clear();
    return ArchiveExtractToSink(a, 1, AppendToBytes, &inner);
  };
  const ArchiveResult outer = ArchiveExtractToSink(archive.get(), 0, AppendAndCallBack, &state);
  EXPECT_TRUE(EveryAnswerIs(state, ArchiveOk));
  EXPECT_EQ(inner, TextBytes(50000, 2));
  ExpectOuterUnharmed(outer, state, "another Archive");
}

// The memory cabinets behind an ArchiveIo whose read calls back into an Archive.
struct CallingIo {
  MemoryIo* memory;
  Reentering* state;
  static void* Open(void* context, const char* name) {
    auto* self = static_cast<CallingIo*>(context);
    // Each forwarder passes on the MemoryIo's own context; the one it receives is the CallingIo.
    return self->memory->io()->open(self->memory->io()->context, name);
  }
  static int64_t Read(void* context, void* stream, void* buffer, size_t count) {
    auto* self = static_cast<CallingIo*>(context);
    // A null target makes this a plain read. The tests rely on it while the set is being opened,
    // when there is no Archive to call yet, and again for their closing checks.
    if (self->state->target != nullptr) self->state->CallBack();
    return self->memory->io()->read(self->memory->io()->context, stream, buffer, count);
  }
  static int32_t Seek(void* context, void* stream, uint64_t offset) {
    auto* self = static_cast<CallingIo*>(context);
    return self->memory->io()->seek(self->memory->io()->context, stream, offset);
  }
  static void Close(void* context, void* stream) {
    auto* self = static_cast<CallingIo*>(context);
    self->memory->io()->close(self->memory->io()->context, stream);
  }
  // Holds the object's own address, so a CallingIo must stay where it was made and outlive the
  // Archive opened through it; a copy would still point at the original.
  const ArchiveIo io{this, Open, Read, Seek, Close};
};

// Opens the set through `calling`, whose reads call back, into `archive`; answers the open's.
ArchiveResult OpenThrough(CallingIo* calling, ArchivePtr* archive) {
  Archive* opened = nullptr;
  const ArchiveResult result =
      ArchiveOpenIo(&calling->io, "cabinet1.cab", ArchiveWholeSet, &opened);
  // Takes over the new Archive and closes the one held before, such as the one SetUp opened.
  archive->reset(opened);
  return result;
}

TEST_F(Reentry, ACallOnTheSameArchiveFromItsIoIsBusy) {
  for (const InnerCase& c : InnerCalls(scratch.File("inner"))) {
    Reentering state;
    CallingIo calling{&memory, &state};
    ASSERT_EQ(OpenThrough(&calling, &archive), ArchiveOk);
    Archive* opened = archive.get();
    // Set only after the open, whose own reads therefore pass without calling back.
    state.target = opened;
    state.call = c.call;
    // The sink only gathers bytes here; the inner calls come from CallingIo::Read.
    const ArchiveResult outer = ArchiveExtractToSink(opened, 0, AppendToBytes, &state.bytes);
    EXPECT_TRUE(EveryAnswerIs(state, ArchiveBusy)) << c.what;
    // Stops the callbacks, so that the extraction of entry 1 in the check below runs undisturbed.
    state.target = nullptr;
    ExpectOuterUnharmed(outer, state, c.what);
    archive.reset();  // before `calling`, its context, goes
  }
}

TEST_F(Reentry, AReadFromASinkIsBusyAndTheReaderKeepsItsPlace) {
  ArchiveReader* reader = nullptr;
  ASSERT_EQ(ArchiveEntryOpen(archive.get(), 1, &reader), ArchiveOk);
  uint8_t first[1000];
  size_t count = 0;
  // Leaves the reader 1000 bytes into entry 1, in the other folder than the entry extracted next.
  ASSERT_EQ(ArchiveReaderRead(reader, first, sizeof first, &count), ArchiveOk);
  Reentering state;
  state.target = archive.get();
  state.call = [reader](Archive*) {
    uint8_t byte = 0;
    // Starts at 1 so that the check for 0 proves that the refused read set the count.
    size_t got = 1;
    const ArchiveResult read = ArchiveReaderRead(reader, &byte, 1, &got);
    EXPECT_EQ(got, 0u);
    return read;
  };
  const ArchiveResult outer = ArchiveExtractToSink(archive.get(), 0, AppendAndCallBack, &state);
  EXPECT_TRUE(EveryAnswerIs(state, ArchiveBusy));
  EXPECT_EQ(outer, ArchiveOk);
  EXPECT_EQ(state.bytes, TextBytes(100000, 1));
  // The remaining 49000 bytes. Had a refused read advanced the reader, or the extraction of entry
  // 0 lost its place, they would not join up with `first` to give the source again.
  Bytes rest(50000 - sizeof first);
  ASSERT_EQ(ArchiveReaderRead(reader, rest.data(), rest.size(), &count), ArchiveOk);
  EXPECT_EQ(count, rest.size());
  rest.insert(rest.begin(), first, first + sizeof first);
  EXPECT_EQ(rest, TextBytes(50000, 2));
  ArchiveReaderClose(reader);
}

TEST_F(Reentry, ACallFromTheIoOfAReaderIsBusy) {
  Reentering state;
  CallingIo calling{&memory, &state};
  ASSERT_EQ(OpenThrough(&calling, &archive), ArchiveOk);
  Archive* opened = archive.get();
  state.target = opened;
  state.call = [](Archive* a) { return ArchiveTest(a, 1); };
  ArchiveReader* reader = nullptr;
  // The target is already set, so a read made while opening the entry calls back too and must be
  // refused like the later ones.
  ASSERT_EQ(ArchiveEntryOpen(opened, 0, &reader), ArchiveOk);
  Bytes bytes(100000);
  size_t count = 0;
  EXPECT_EQ(ArchiveReaderRead(reader, bytes.data(), bytes.size(), &count), ArchiveOk);
  EXPECT_EQ(bytes, TextBytes(100000, 1));
  EXPECT_TRUE(EveryAnswerIs(state, ArchiveBusy));
  state.target = nullptr;
  ArchiveReaderClose(reader);
  archive.reset();  // before `calling`, its context, goes
}

TEST_F(Reentry, AReaderClosedFromTheIoOfItsOwnReadIsClosedAsTheReadReturns) {
  // Under the sanitizers: no use after free and no leak.
  Reentering state;
  CallingIo calling{&memory, &state};
  ASSERT_EQ(OpenThrough(&calling, &archive), ArchiveOk);
  Archive* opened = archive.get();
  ArchiveReader* reader = nullptr;
  ASSERT_EQ(ArchiveEntryOpen(opened, 0, &reader), ArchiveOk);
  // Set after ArchiveEntryOpen, so that `reader` is filled in before a callback can close it.
  state.target = opened;
  state.call = [&reader](Archive*) {
    ArchiveReaderClose(reader);
    return ArchiveOk;
  };
  Bytes bytes(100000);
  size_t count = 0;
  // The read still delivers all 100000 bytes although its reader was closed on the way. The test
  // makes no further close: the one in the callback has to be enough.
  EXPECT_EQ(ArchiveReaderRead(reader, bytes.data(), bytes.size(), &count), ArchiveOk);
  EXPECT_EQ(bytes, TextBytes(100000, 1));
  state.target = nullptr;
  // The Archive serves on.
  ArchiveResult next = ArchiveOk;
  EXPECT_EQ(Extract(opened, 1, &next), TextBytes(50000, 2));
  archive.reset();
  EXPECT_EQ(memory.openStreams, 0u);
}

TEST_F(Reentry, ACloseFromASinkIsDoneAsTheOperationReturns) {
  // Under the sanitizers: no use after free and no leak.
  Reentering state;
  // Ownership is given up here because the callback closes the Archive; otherwise the fixture
  // would close it a second time.
  Archive* closing = archive.release();
  state.target = closing;
  state.call = [](Archive* a) {
    ArchiveClose(a);
    return ArchiveOk;
  };
  EXPECT_EQ(ArchiveExtractToSink(closing, 0, AppendAndCallBack, &state), ArchiveOk);
  EXPECT_EQ(state.bytes, TextBytes(100000, 1));
  // Nothing is reset before this check, so the close asked for in the sink must have taken effect
  // by the time the extraction returned.
  EXPECT_EQ(memory.openStreams, 0u);
}

}  // namespace
}  // namespace quillo::test
