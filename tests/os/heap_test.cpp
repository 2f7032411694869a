/*
 * Checks the heap functions at their edges, which are size zero, a mebibyte filled to its last
 * byte, release of null and a request beyond the memory limit; that request runs in a forked
 * child, so the lowered limit ends with the child and its exit code carries the answer back.
 */
#include "os/heap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace quillo::os {
namespace {

TEST(Heap, SizeZeroGivesValidDistinctBlocksAndLargeBlocksAreUsable) {
  void* first = HeapAllocate(0);
  void* second = HeapAllocate(0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  HeapRelease(first);
  HeapRelease(second);

  auto* block = static_cast<unsigned char*>(HeapAllocate(1 << 20));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xA5, 1 << 20);
  EXPECT_EQ(block[(1 << 20) - 1], 0xA5);
  HeapRelease(block);
  HeapRelease(nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
#define QUILLO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLO_UNDER_ASAN 1
#endif
#endif

// Not built under the address sanitizer, whose allocator reports exhaustion itself.
#ifndef QUILLO_UNDER_ASAN
TEST(Heap, AnswersNullWhenMemoryIsExhausted) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit small{256u << 20, 256u << 20};
    if (setrlimit(RLIMIT_AS, &small) != 0) _exit(2);
    void* block = HeapAllocate(0xFFFFFFFFu);
    // Exit code 0 means null, 1 a block and 2 that the limit could not be set; _exit skips the
    // exit handlers and buffered output copied from the parent.
    _exit(block == nullptr ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace quillo::os
