// Several threads, each with an Archive of its own over the same cabinets, extracting at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/archive/memory_io.h"

namespace quillo::test {
namespace {

TEST(Threads, ArchivesOfTheirOwnExtractTheSameSetAtOnce) {
  SetOptions options;
  options.blocksPerCabinet = 3;
  const std::vector<SetFolder> folders = {
      SetFolder{TypeMszip, {}, {{"a", TextBytes(100000, 1)}, {"b", RandomBytes(30000, 2)}}},
      SetFolder{TypeStored, {}, {{"c", RandomBytes(70000, 3)}}},
      SetFolder{TypeMszip, {}, {{"d", TextBytes(50000, 4)}}}};
  const std::vector<BuiltCabinet> cabinets = BuildSet(folders, options);
  const std::vector<Bytes> expected = {TextBytes(100000, 1), RandomBytes(30000, 2),
                                       RandomBytes(70000, 3), TextBytes(50000, 4)};
  constexpr int kThreads = 6;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread its own streams too: a MemoryIo counts, so it is not shared.
      MemoryIo memory;
      memory.PutSet(cabinets);
      ArchivePtr archive = OpenFromMemory(memory, cabinets[t % cabinets.size()].name);
      for (int round = 0; round < 5; ++round)
        for (size_t i = 0; i < expected.size(); ++i) {
          ArchiveResult result;
          if (Extract(archive.get(), i, &result) != expected[i] || result != ArchiveOk)
            ++mismatches;
        }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace quillo::test
