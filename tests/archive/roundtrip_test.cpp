// Randomised round trips: sets laid out by the builder, opened from a random member, every
// file listed once and extracted equal to its source, in order and then in a shuffled order.
// Fixed seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "tests/archive/memory_io.h"

namespace quillo::test {
namespace {

struct Drawn {
  std::vector<SetFolder> folders;
  SetOptions options;
};

// Every choice comes from one generator, so the order of the draws is part of the result: adding
// or moving one changes the sets that the seeds stand for.
Drawn Draw(uint32_t seed) {
  std::mt19937 random(seed);
  // Gives 0 to n - 1; n must not be zero.
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  Drawn drawn;
  const uint32_t folderCount = 1 + below(4);
  for (uint32_t f = 0; f < folderCount; ++f) {
    SetFolder folder;
    folder.compressionType = below(3) == 0 ? TypeStored : TypeMszip;
    folder.mszip.level = static_cast<int>(below(10));
    for (uint32_t i = 0, n = 1 + below(5); i < n; ++i) {
      static constexpr size_t kSizes[] = {0, 1, 700, 32768, 40000, 70000, 150000};
      const size_t size = kSizes[below(7)] + (below(2) == 0 ? below(3000) : 0);
      // Distinct for every file of every seed, as f is at most 3 and i at most 4: f * 8 + i stays
      // at or below 28, under the step of 64. Seed 2, folder 1, file 3 gives 139.
      const uint32_t fileSeed = seed * 64 + f * 8 + i;
      SetFile file;
      file.name = "f";
      file.name.append(std::to_string(f)).append("\\file").append(std::to_string(i));
      file.data = below(3) == 0 ? RandomBytes(size, fileSeed) : TextBytes(size, fileSeed);
      folder.files.push_back(std::move(file));
    }
    drawn.folders.push_back(std::move(folder));
  }
  SetOptions& options = drawn.options;
  // A third of the draws limit cabinets by size, 15000 to 64999 bytes; half of the others limit
  // them to 1 to 3 blocks, and the rest keep the defaults.
  if (below(3) == 0) {
    options.maxCabinetSize = 15000 + below(50000);
  } else if (below(2) == 0) {
    options.blocksPerCabinet = 1 + below(3);
  }
  options.splitBlocks = below(4) != 0;
  options.checksums = below(4) != 0;
  options.reserves = below(2) == 0;
  if (options.reserves) {
    // Each size may come out as 0, so reserves can be switched on with an empty area.
    options.headerReserveSize = static_cast<uint16_t>(below(30));
    options.folderReserveSize = static_cast<uint8_t>(below(6));
    options.dataReserveSize = static_cast<uint8_t>(below(6));
  }
  return drawn;
}

class RoundTrip : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RoundTrip, EveryFileOnceAndAsItWentIn) {
  const Drawn drawn = Draw(GetParam());
  std::map<std::string, Bytes> sources;
  for (const SetFolder& folder : drawn.folders)
    for (const SetFile& file : folder.files) {
      std::string name = file.name;
      // Names go into the builder with backslashes but are listed with forward slashes, and the
      // map is looked up by the listed name.
      std::replace(name.begin(), name.end(), '\\', '/');
      sources[name] = file.data;
    }
  const std::vector<BuiltCabinet> cabinets = BuildSet(drawn.folders, drawn.options);
  MemoryIo memory;
  memory.PutSet(cabinets);
  std::mt19937 random(GetParam());
  const size_t from = random() % cabinets.size();
  ArchivePtr archive = OpenFromMemory(memory, cabinets[from].name);
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(ArchiveCabinetCount(archive.get()), cabinets.size());
  EXPECT_EQ(ArchiveLastError(archive.get())->result, ArchiveOk);
  ASSERT_EQ(ArchiveEntryCount(archive.get()), sources.size());
  ASSERT_EQ(ArchiveFolderCount(archive.get()), drawn.folders.size());

  std::vector<size_t> order(ArchiveEntryCount(archive.get()));
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  // Pass 0 goes in listing order; the shuffle after it gives pass 1 an order that can jump back
  // within a folder and between folders.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i : order) {
      const ArchiveEntry* entry = ArchiveEntryInfo(archive.get(), i);
      ArchiveResult result;
      const Bytes bytes = Extract(archive.get(), i, &result);
      ASSERT_EQ(result, ArchiveOk) << entry->name << " pass " << pass;
      EXPECT_TRUE(bytes == sources.at(entry->name)) << entry->name << " pass " << pass;
    }
    std::shuffle(order.begin(), order.end(), random);
  }
  archive.reset();
  EXPECT_EQ(memory.openStreams, 0u);
}

// The end of the range is exclusive: 40 sets, from seeds 1 to 40.
INSTANTIATE_TEST_SUITE_P(Seeds, RoundTrip, ::testing::Range(1u, 41u));

}  // namespace
}  // namespace quillo::test
