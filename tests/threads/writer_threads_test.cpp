// Writers compressing on several threads each, several writers at once: every one gives the
// same bytes as one writer on one thread (the ThreadSanitizer build runs this too).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cabinet_builder.h"
#include "writer/writer.h"

namespace quillo::test {
namespace {

// The members a writer made, by name, once its finish kept them.
struct Members {
  std::map<std::string, Bytes> open;
  std::map<std::string, Bytes> kept;
  struct Stream {
    std::string name;
    Bytes bytes;
    size_t at = 0;
  };
  static void* Open(void*, uint32_t, const char* name) { return new Stream{name, {}, 0}; }
  static int32_t Write(void*, void* stream, const void* data, size_t size) {
    auto* s = static_cast<Stream*>(stream);
    if (s->bytes.size() < s->at + size) s->bytes.resize(s->at + size);
    std::memcpy(s->bytes.data() + s->at, data, size);
    s->at += size;
    return 0;
  }
  static int32_t Seek(void*, void* stream, uint64_t offset) {
    static_cast<Stream*>(stream)->at = static_cast<size_t>(offset);
    return 0;
  }
  static int32_t Close(void* context, void* stream) {
    auto* s = static_cast<Stream*>(stream);
    static_cast<Members*>(context)->open[s->name] = std::move(s->bytes);
    delete s;
    return 0;
  }
  static int32_t Finish(void* context, int32_t keep) {
    auto* self = static_cast<Members*>(context);
    if (keep) self->kept = std::move(self->open);
    return 0;
  }
};

std::map<std::string, Bytes> Write(const std::vector<Bytes>& files, uint32_t threads,
                                   uint32_t split) {
  Members members;
  const WriterOutput output{&members,      Members::Open,  Members::Write,
                            Members::Seek, Members::Close, Members::Finish};
  WriterOptions options = WriterDefaultOptions();
  options.threads = threads;
  options.maxCabinetSize = split;
  Writer* writer = nullptr;
  if (WriterCreateOutput(&output, "t.cab", &options, &writer) != WriterOk) return {};
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string name = "file" + std::to_string(i);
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
    const std::map<std::string, Bytes> expected = Write(files, 1, split);
    ASSERT_FALSE(expected.empty());
    std::vector<std::map<std::string, Bytes>> results(4);
    std::vector<std::thread> writers;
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
