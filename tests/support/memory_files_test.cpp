/*
 * Exercises the in-memory file, allocation and fault-injection layer that other tests hand to a
 * decoder as callbacks. Static calls such as Open, Read and Alloc act on the state of one
 * instance; each test prepares that state through `files`, makes the calls, then queries the
 * accounting they left behind. The tests expect exact handle numbers and call counts, so a reset
 * must come before each test. Faults are armed by callback and call number, and a run is clean
 * once handles and blocks are released and no misuse was counted.
 */
#include "tests/support/memory_files.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quillo::test {
namespace {

// Read is zero, so it is the absence of the other two mode bits rather than a bit to test.
// WriteOnly | ReadWrite gives 3, which Open refuses.
constexpr int32_t Read = 0x0000;
constexpr int32_t WriteOnly = 0x0001;
constexpr int32_t ReadWrite = 0x0002;
constexpr int32_t Create = 0x0100;
constexpr int32_t Truncate = 0x0200;

class MemoryFilesTest : public ::testing::Test {
 protected:
  // The instance outlives the fixture, so leftovers of one test would shift the handle numbers of
  // the next, which expects 3 first.
  void SetUp() override { files.Reset(); }
  void TearDown() override { files.Reset(); }
  MemoryFiles& files = MemoryFiles::Instance();
};

TEST_F(MemoryFilesTest, HandlesFollowTheOpenFlags) {
  files.Put("in", "hello");
  EXPECT_EQ(MemoryFiles::Open("missing", Read | 0x8000, 0x180), -1);
  EXPECT_EQ(MemoryFiles::Open("IN", Read, 0), -1) << "names are compared exactly";
  EXPECT_EQ(MemoryFiles::Open("in", 3, 0), -1) << "no such access mode";

  // Handle 3 shows that the three refused opens above used up no number. The extra bits 0x8020
  // don't disturb the access mode.
  int32_t in = MemoryFiles::Open("in", Read | 0x8020, 0x180);
  EXPECT_EQ(in, 3);
  char buffer[8] = {};
  EXPECT_EQ(MemoryFiles::Write(in, "x", 1), -1) << "read-only handle";
  EXPECT_EQ(MemoryFiles::Read(in, buffer, 3), 3);
  EXPECT_EQ(MemoryFiles::Read(in, buffer + 3, 8), 2);
  EXPECT_EQ(MemoryFiles::Read(in, buffer, 8), 0);
  EXPECT_STREQ(buffer, "hello");
  // Origin 2 counts from the end and 1 from the current position: 5 - 2 = 3, then 3 - 1 = 2. Going
  // back 3 from there would give -1, before the start, so it is refused.
  EXPECT_EQ(MemoryFiles::Seek(in, -2, 2), 3);
  EXPECT_EQ(MemoryFiles::Seek(in, -1, 1), 2);
  EXPECT_EQ(MemoryFiles::Seek(in, -3, 1), -1);
  EXPECT_EQ(MemoryFiles::Seek(in, 0, 1), 2) << "a failed seek keeps the position";
  EXPECT_EQ(MemoryFiles::Seek(in, 0, 3), -1);

  int32_t out = MemoryFiles::Open("out", WriteOnly | Create | Truncate, 0x180);
  EXPECT_EQ(out, 4);
  EXPECT_EQ(MemoryFiles::Read(out, buffer, 1), -1) << "write-only handle";
  EXPECT_EQ(MemoryFiles::Write(out, "abc", 3), 3);
  // Seeking past the end is allowed. The file has 3 bytes, so the write at 5 fills offsets 3 and 4
  // with zeros and makes it 6 long.
  EXPECT_EQ(MemoryFiles::Seek(out, 5, 0), 5);
  EXPECT_EQ(MemoryFiles::Write(out, "z", 1), 1);
  EXPECT_EQ(files.Get("out"), std::vector<uint8_t>({'a', 'b', 'c', 0, 0, 'z'}));

  // Truncates the file while `in` still has it open; both handles count as open.
  int32_t again = MemoryFiles::Open("in", ReadWrite | Truncate, 0);
  EXPECT_EQ(files.GetText("in"), "") << "truncated";
  EXPECT_EQ(MemoryFiles::Write(again, "new", 3), 3);
  EXPECT_EQ(files.GetText("in"), "new");
  EXPECT_EQ(files.WrittenNames(), std::vector<std::string>({"out", "in"}));

  EXPECT_EQ(files.OpenHandleCount(), 3u);
  EXPECT_EQ(MemoryFiles::Close(in), 0);
  EXPECT_EQ(MemoryFiles::Close(out), 0);
  EXPECT_FALSE(files.Clean());
  EXPECT_EQ(MemoryFiles::Close(again), 0);
  // The refused opens, wrong-mode calls and failed seeks above don't make a run unclean; an
  // unclosed handle does.
  EXPECT_TRUE(files.Clean());
  // The history of a handle survives its closing, and numbers are not reused.
  EXPECT_EQ(files.TimesClosed(in), 1);
  EXPECT_EQ(files.HandlesHandedOut(), std::vector<int32_t>({3, 4, 5}));
  EXPECT_EQ(files.PathOf(out), "out");
}

TEST_F(MemoryFilesTest, MisusesAreCountedAndMakeTheRunUnclean) {
  files.Put("f", "x");
  int32_t handle = MemoryFiles::Open("f", Read, 0);
  EXPECT_EQ(MemoryFiles::Close(handle), 0);
  EXPECT_EQ(MemoryFiles::Close(handle), -1);
  EXPECT_EQ(MemoryFiles::Close(77), -1);
  char byte;
  EXPECT_EQ(MemoryFiles::Read(handle, &byte, 1), -1);
  void* block = MemoryFiles::Alloc(4);
  MemoryFiles::Free(block);
  MemoryFiles::Free(block);
  MemoryFiles::Free(nullptr);
  // The five are the second close, the close of 77, the read after closing, the second free and
  // the free of null. Refused closes don't raise TimesClosed.
  EXPECT_EQ(files.Misuses(), 5);
  EXPECT_EQ(files.TimesClosed(handle), 1);
  std::string why;
  EXPECT_FALSE(files.Clean(&why));
  EXPECT_NE(why.find("closed handle 3"), std::string::npos) << why;
}

TEST_F(MemoryFilesTest, AllocationsAreFilledWithGarbageAndAccounted) {
  uint8_t* first = static_cast<uint8_t*>(MemoryFiles::Alloc(16));
  // A block of zero bytes still gets a pointer and counts as live, hence 2 allocations but 16
  // bytes.
  void* second = MemoryFiles::Alloc(0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The filling keeps a caller from passing by luck when it relies on fresh memory being zero.
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(first[i], GarbageByte);
  EXPECT_EQ(files.LiveAllocations(), 2u);
  EXPECT_EQ(files.LiveBytes(), 16u);
  std::string why;
  EXPECT_FALSE(files.Clean(&why));
  EXPECT_NE(why.find("2 allocation(s) of 16 bytes"), std::string::npos) << why;
  MemoryFiles::Free(first);
  MemoryFiles::Free(second);
  EXPECT_TRUE(files.Clean());
  EXPECT_EQ(files.PeakBytes(), 16u);

  files.SetAllocationCap(100);
  void* fits = MemoryFiles::Alloc(60);
  EXPECT_NE(fits, nullptr);
  // 60 live bytes plus 41 make 101, one over the cap. The refused request still counts as a call,
  // the fourth.
  EXPECT_EQ(MemoryFiles::Alloc(41), nullptr);
  MemoryFiles::Free(fits);
  EXPECT_EQ(files.Calls(Callback::Alloc), 4);
  EXPECT_EQ(files.Calls(Callback::Free), 3);
}

TEST_F(MemoryFilesTest, InjectedFaultsHitTheChosenCall) {
  files.Put("f", "0123456789");
  files.FailCall(Callback::Open, 2);
  int32_t handle = MemoryFiles::Open("f", Read, 0);
  EXPECT_EQ(MemoryFiles::Open("f", Read, 0), -1);
  EXPECT_TRUE(files.FaultFired());
  int32_t other = MemoryFiles::Open("f", Read, 0);
  EXPECT_EQ(other, 4) << "only the second call fails, and it hands out no handle";

  char buffer[10];
  files.ShortenCall(Callback::Read, 1);
  EXPECT_EQ(MemoryFiles::Read(handle, buffer, 8), 4);
  // Call numbers run from the reset, not from the arming: this is the second read overall, though
  // the first since the fault was set. The position moves by what was delivered, 4 + 3 = 7 of 10.
  files.ShortenCall(Callback::Read, 2, 3);
  EXPECT_EQ(MemoryFiles::Read(handle, buffer, 5), 3);
  EXPECT_EQ(MemoryFiles::Read(handle, buffer, 5), 3) << "the file has 3 bytes left";

  // Unlike FailCall, this keeps failing every seek from the second on, until ClearFaults.
  files.FailFrom(Callback::Seek, 2);
  EXPECT_EQ(MemoryFiles::Seek(handle, 0, 0), 0);
  EXPECT_EQ(MemoryFiles::Seek(handle, 0, 0), -1);
  EXPECT_EQ(MemoryFiles::Seek(handle, 0, 0), -1);

  files.FailCall(Callback::Close, 1);
  EXPECT_EQ(MemoryFiles::Close(handle), -1);
  EXPECT_FALSE(files.IsOpen(handle)) << "a failed close still releases the file";
  files.FailCall(Callback::Alloc, 1);
  EXPECT_EQ(MemoryFiles::Alloc(1), nullptr);

  files.ClearFaults();
  EXPECT_FALSE(files.FaultFired());
  EXPECT_EQ(MemoryFiles::Seek(other, 4, 0), 4);
  EXPECT_EQ(MemoryFiles::Close(other), 0);
  // Failures that were injected are not held against the caller as misuses.
  EXPECT_EQ(files.Misuses(), 0);
}

// The loop a test of the decoder runs: fail each call in turn until no call is left to fail.
TEST_F(MemoryFilesTest, FaultLoopEndsWhenNoFaultPointIsLeft) {
  // Closes the handle after a failed read too; otherwise ExpectClean below would report it.
  auto readAll = [](std::string* out) {
    int32_t handle = MemoryFiles::Open("f", Read, 0);
    if (handle < 0) return false;
    char buffer[4];
    bool ok = true;
    for (int32_t got; ok && (got = MemoryFiles::Read(handle, buffer, 4)) != 0;) {
      if (got < 0) ok = false;
      if (ok) out->append(buffer, static_cast<size_t>(got));
    }
    return MemoryFiles::Close(handle) == 0 && ok;
  };
  int faultPoints = 0;
  // Ten bytes in pieces of 4 take reads of 4, 4, 2 and 0, so k = 1 to 4 each hit a read. With k =
  // 5 the fault never fires, the data arrives whole and the loop ends.
  for (int k = 1;; ++k) {
    files.Reset();
    files.Put("f", "0123456789");
    files.FailCall(Callback::Read, k);
    std::string read;
    bool ok = readAll(&read);
    if (!files.FaultFired()) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(read, "0123456789");
      break;
    }
    EXPECT_FALSE(ok) << "k = " << k;
    files.ExpectClean();
    ++faultPoints;
  }
  EXPECT_EQ(faultPoints, 4);  // three reads of data and the one that finds the end
}

TEST_F(MemoryFilesTest, CallLogRecordsOrderAndHandles) {
  files.Put("f", "abc");
  int32_t handle = MemoryFiles::Open("f", Read, 0);
  void* block = MemoryFiles::Alloc(8);
  char buffer[3];
  MemoryFiles::Read(handle, buffer, 3);
  MemoryFiles::Free(block);
  MemoryFiles::Close(handle);
  EXPECT_EQ(files.CallNames(),
            std::vector<std::string>({"open", "alloc", "read", "free", "close"}));
  // Filtering by handle drops alloc and free, which belong to no file.
  EXPECT_EQ(files.CallNames(handle), std::vector<std::string>({"open", "read", "close"}));
  EXPECT_EQ(files.CallLog()[0].path, "f");
  EXPECT_EQ(files.CallLog()[2].result, 3);
}

}  // namespace
}  // namespace quillo::test
