// Writers compressing on several threads each, several writers at once: every one gives the
// same bytes as one writer on one thread (the ThreadSanitizer build runs this too).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cabinet_builder.h"
#include "tests/writer/memory_output.h"
#include "writer/writer.h"

namespace quillo::test {
namespace {

// Writes all files through a writer of its own and answers the finished cabinets, or an empty map
// when creating or finishing fails. The writer is closed in both outcomes of WriterFinish.
std::map<std::string, Bytes> Write(const std::vector<Bytes>& files, uint32_t threads,
                                   uint32_t split) {
  MemoryOutput members;
  WriterOptions options = WriterDefaultOptions();
  options.threads = threads;
  options.maxCabinetSize = split;
  Writer* writer = nullptr;
  if (WriterCreateOutput(members.output(), "t.cab", &options, &writer) != WriterOk) return {};
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string name = "file" + std::to_string(i);
    // `info` points into `name`, which is gone after this round, before WriterFinish runs.
    const WriterFileInfo info{name.c_str(), 0, 0};
    WriterAddMemory(writer, &info, files[i].data(), files[i].size());
  }
  const WriterResult result = WriterFinish(writer);
  WriterClose(writer);
  return result == WriterOk ? members.kept : std::map<std::string, Bytes>{};
}

TEST(WriterThreadsTest, WritersOnManyThreadsAtOnceGiveTheBytesOfOneThread) {
  const std::vector<Bytes> files = {
      TextBytes(400000, 1), RandomBytes(100000, 2), TextBytes(3000, 3), {}, TextBytes(250000, 4)};
  for (const uint32_t split : {0u, 60000u}) {
    // The single-threaded result is the reference. It must not be empty, or a failed writer's
    // empty map would pass as equal.
    const std::map<std::string, Bytes> expected = Write(files, 1, split);
    ASSERT_FALSE(expected.empty());
    // Sized before the threads start, so each one assigns its own element without a lock; `files`
    // is only read.
    std::vector<std::map<std::string, Bytes>> results(4);
    std::vector<std::thread> writers;
    // The four writers use 2, 3, 4 and 5 threads, so differing thread counts must agree as well.
    for (size_t i = 0; i < results.size(); ++i)
      writers.emplace_back(
          [&, i] { results[i] = Write(files, 2 + static_cast<uint32_t>(i), split); });
    for (std::thread& writer : writers)
      writer.join();
    for (const auto& result : results)
      EXPECT_TRUE(result == expected);
  }
}

}  // namespace
}  // namespace quillo::test
