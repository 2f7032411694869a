// Independent decoders in separate threads at the same time: each thread has its own decoder
// context (or MSZIP instance), its own in-memory files and its own buffers, and every byte it
// extracts must equal the source. Run under ThreadSanitizer as well, where any state the
// decoders still shared would show as a data race.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cabinet/cabinet.h"
#include "mszip/mszip.h"
#include "tests/support/cabinet_builder.h"
#include "tests/support/memory_files.h"

namespace quillo::test {
namespace {

constexpr int ThreadCount = 6;
constexpr int RoundsPerThread = 3;

// What the notification handler of one thread knows: the files it has written, by name.
struct ThreadClient {
  std::map<std::string, int32_t> targets;
};
thread_local ThreadClient threadClient;

int32_t ThreadNotify(int32_t kind, Notification* notification) {
  switch (kind) {
    case CopyFile: {
      const std::string name = notification->text1;
      const int32_t handle = MemoryFiles::Open(("out/" + name).c_str(),
                                               OpenWriteOnly | OpenCreate | OpenTruncate, 0x180);
      threadClient.targets[name] = handle;
      return handle;
    }
    case CloseFileInfo:
      return MemoryFiles::Close(notification->handle) == 0 ? 1 : 0;
    default:
      return 0;
  }
}

// A set of two cabinets: text and executable-like folders of several MSZIP blocks each, one
// folder at every compression level, with blocks split across the cabinet boundary.
struct SharedSet {
  std::vector<BuiltCabinet> cabinets;
  std::map<std::string, Bytes> sources;
};

SharedSet MakeSet(uint32_t seed) {
  SharedSet set;
  std::vector<SetFolder> folders;
  for (int level : {1, 6, 9}) {
    SetFolder folder;
    folder.compressionType = TypeMszip;
    folder.mszip.level = level;
    for (int i = 0; i < 2; ++i) {
      SetFile file;
      file.name.append("level").append(std::to_string(level)).append("_").append(std::to_string(i));
      const size_t size = 20000 + 37000 * static_cast<size_t>(i);
      file.data = i == 0 ? TextBytes(size, seed + level) : RandomBytes(size, seed + level);
      set.sources[file.name] = file.data;
      folder.files.push_back(file);
    }
    folders.push_back(folder);
  }
  SetOptions options;
  options.blocksPerCabinet = 4;
  set.cabinets = BuildSet(folders, options);
  return set;
}

// Extracts every file of the first cabinet's run in this thread, `rounds` times, each with a
// fresh context; answers the number of files found equal to their source, and the reasons of
// any failure in `problems`.
int ExtractInThisThread(const SharedSet& set, int rounds, std::vector<std::string>& problems) {
  MemoryFiles& files = MemoryFiles::Instance();
  int equal = 0;
  for (int round = 0; round < rounds; ++round) {
    files.Reset();
    threadClient = ThreadClient{};
    PutInMemory(set.cabinets);
    ErrorRecord errors{0, 0, 0};
    DecoderContext* context =
        CreateDecoder(MemoryFiles::Alloc, MemoryFiles::Free, MemoryFiles::Open, MemoryFiles::Read,
                      MemoryFiles::Write, MemoryFiles::Close, MemoryFiles::Seek, 1, &errors);
    if (context == nullptr) {
      problems.push_back("no context");
      return equal;
    }
    if (!ExtractFiles(context, set.cabinets[0].name.c_str(), "", 0, ThreadNotify, nullptr, 0))
      problems.push_back("run failed with code " + std::to_string(errors.code));
    DestroyDecoder(context);
    for (const auto& [name, handle] : threadClient.targets) {
      if (files.Get("out/" + name) == set.sources.at(name)) {
        ++equal;
      } else {
        problems.push_back(name + " differs");
      }
    }
    std::string why;
    if (!files.Clean(&why)) problems.push_back(why);
  }
  return equal;
}

TEST(ConcurrentExtraction, ThreadsWithTheirOwnContextsExtractEveryByte) {
  // Two different sets, so that neighbouring threads decode different data at the same time.
  const SharedSet sets[2] = {MakeSet(11), MakeSet(23)};
  // What one thread alone finds, the reference for every thread.
  std::vector<std::string> alone;
  const int expected = ExtractInThisThread(sets[0], 1, alone);
  ASSERT_TRUE(alone.empty()) << alone.front();
  ASSERT_GT(expected, 0);

  std::atomic<bool> go{false};
  std::vector<int> equal(ThreadCount, 0);
  std::vector<std::vector<std::string>> problems(ThreadCount);
  std::vector<std::thread> threads;
  for (int t = 0; t < ThreadCount; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load())
        std::this_thread::yield();
      equal[t] = ExtractInThisThread(sets[t % 2], RoundsPerThread, problems[t]);
    });
  }
  go = true;
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < ThreadCount; ++t) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(problems[t].empty()) << problems[t].front();
    EXPECT_EQ(equal[t], expected * RoundsPerThread);
  }
}

void* PlainAlloc(uint32_t size) {
  return ::operator new(size);
}
void PlainFree(void* block) {
  ::operator delete(block);
}

// The MSZIP layer alone: each thread decodes a folder's chain of blocks (fixed and dynamic
// codes, stored blocks, back-references into the previous block) with its own instance and
// output buffer, again and again, while the others do the same with other data.
TEST(ConcurrentMszip, InstancesInSeparateThreadsKeepSeparateState) {
  struct Chain {
    std::vector<Bytes> blocks;
    std::vector<Bytes> outputs;
  };
  std::vector<Chain> chains(ThreadCount);
  for (int t = 0; t < ThreadCount; ++t) {
    const Bytes data = t % 2 == 0 ? TextBytes(5 * 32768, 100 + t) : RandomBytes(3 * 32768, 100 + t);
    Bytes previous;
    for (size_t start = 0; start < data.size(); start += 32768) {
      const Bytes piece(data.begin() + static_cast<long>(start),
                        data.begin() + static_cast<long>(std::min(data.size(), start + 32768)));
      // Level 9 for some, the fixed codes (strategy 4) for others.
      chains[t].blocks.push_back(
          MszipBlockData(piece, previous, t % 3 == 0 ? 1 : 9, t % 3 == 2 ? 4 : 0));
      chains[t].outputs.push_back(piece);
      previous = piece;
    }
  }

  std::atomic<bool> go{false};
  std::vector<int> mismatches(ThreadCount, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < ThreadCount; ++t) {
    threads.emplace_back([&, t] {
      uint32_t maxOutput = 0;
      uint32_t inputSize = 0;
      MszipDecoder* decoder = nullptr;
      if (MszipCreate(&maxOutput, PlainAlloc, PlainFree, &inputSize, &decoder) != MszipOk) {
        mismatches[t] = -1;
        return;
      }
      std::vector<uint8_t> window(MszipWindowSize, 0);
      while (!go.load())
        std::this_thread::yield();
      for (int round = 0; round < 4; ++round) {
        MszipReset(decoder);
        for (size_t b = 0; b < chains[t].blocks.size(); ++b) {
          const Bytes& block = chains[t].blocks[b];
          uint32_t count = MszipWindowSize;
          const bool decoded =
              MszipDecompress(decoder, block.data(), static_cast<uint32_t>(block.size()),
                              window.data(), &count) == MszipOk;
          if (!decoded || Bytes(window.begin(), window.begin() + count) != chains[t].outputs[b])
            ++mismatches[t];
        }
      }
      MszipDestroy(decoder);
    });
  }
  go = true;
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < ThreadCount; ++t)
    EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace quillo::test
