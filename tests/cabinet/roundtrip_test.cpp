// Randomised round trip: sets of files laid out over cabinet sets by the builder, extracted
// through ExtractFiles, every extracted file equal to its source. Fixed seeds.
//
// Which files a run can reach: a run starting at a cabinet offers that cabinet's files and,
// once it follows a folder into the next cabinet, only the files continued there. A file that
// begins in a later cabinet inside a folder continued from an earlier one is therefore never
// reached by any run (starting at its cabinet, the folder's offsets would be counted from that
// cabinet's first block); such files are left out and counted.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cabinet/cabinet.h"
#include "tests/cabinet/extraction_client.h"

namespace quillo::test {
namespace {

struct RandomSet {
  std::vector<SetFolder> folders;
  SetOptions options;
};

size_t RandomSize(std::mt19937& random) {
  switch (random() % 6) {
    case 0:
      return 0;
    case 1:
      return 1 + random() % 1000;
    case 2:
    case 3:
      return 1 + random() % 40000;
    default:
      return 1 + random() % 200000;
  }
}

RandomSet MakeRandomSet(uint32_t seed) {
  std::mt19937 random(seed);
  RandomSet set;
  const size_t folderCount = 1 + random() % 4;
  for (size_t f = 0; f < folderCount; ++f) {
    SetFolder folder;
    folder.compressionType = random() % 3 == 0 ? TypeStored : TypeMszip;
    folder.mszip.level = static_cast<int>(random() % 10);
    const size_t fileCount = 1 + random() % 4;
    for (size_t i = 0; i < fileCount; ++i) {
      // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "f" + std::string.
      std::string name = "f";
      name += std::to_string(f);
      name += '_';
      name += std::to_string(i);
      folder.files.push_back(MakeFile(name, RandomSize(random),
                                      seed * 100 + static_cast<uint32_t>(f * 10 + i),
                                      random() % 4 != 0));
    }
    set.folders.push_back(folder);
  }
  SetOptions& options = set.options;
  switch (random() % 3) {
    case 0:
      break;  // one cabinet
    case 1:
      options.maxCabinetSize = 20000 + random() % 60000;
      break;
    default:
      options.blocksPerCabinet = 1 + random() % 3;
      break;
  }
  options.splitBlocks = random() % 4 != 0;
  options.checksums = random() % 4 != 0;
  options.reserves = random() % 2 == 0;
  if (options.reserves) {
    options.headerReserveSize = static_cast<uint16_t>(random() % 20);
    options.folderReserveSize = static_cast<uint8_t>(random() % 5);
    options.dataReserveSize = static_cast<uint8_t>(random() % 5);
  }
  return set;
}

class RoundTrip : public ExtractionTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RoundTrip, EveryReachableFileComesOutAsItWentIn) {
  const RandomSet set = MakeRandomSet(GetParam());
  std::map<std::string, Bytes> sources;
  std::map<std::string, size_t> folderOf;
  for (size_t f = 0; f < set.folders.size(); ++f) {
    for (const SetFile& file : set.folders[f].files) {
      sources[file.name] = file.data;
      folderOf[file.name] = f;
    }
  }
  std::vector<CabinetBuilder> described = DescribeSet(set.folders, set.options);
  std::vector<BuiltCabinet> cabinets;
  for (size_t c = 0; c < described.size(); ++c) {
    cabinets.push_back(BuiltCabinet{SetCabinetName(set.options, c), described[c].Build()});
  }

  // The cabinet where each file's record first appears, and each folder's first cabinet.
  std::map<std::string, size_t> firstCabinet;
  std::map<size_t, size_t> folderFirstCabinet;
  for (size_t c = 0; c < described.size(); ++c) {
    for (const FileEntry& entry : described[c].files()) {
      firstCabinet.emplace(entry.name, c);
      folderFirstCabinet.emplace(folderOf.at(entry.name), c);
    }
  }
  ASSERT_EQ(firstCabinet.size(), sources.size());
  std::set<std::string> unreachable;
  for (const auto& [name, cabinet] : firstCabinet) {
    if (folderFirstCabinet.at(folderOf.at(name)) < cabinet) unreachable.insert(name);
  }

  std::set<std::string> done;
  for (size_t c = 0; c < cabinets.size(); ++c) {
    // A run stops reading its first cabinet's records at the file that leads it into the
    // next cabinet; the files behind that one need another run.
    for (bool more = true; more;) {
      Files().Reset();
      Client() = ClientState{};
      Client().hookInstalled = GetParam() % 2 == 0;
      Client().accept = [&](const std::string& name) {
        return done.count(name) == 0 && unreachable.count(name) == 0;
      };
      PutInMemory(cabinets);
      Decoder decoder;
      ASSERT_TRUE(decoder.Extract(cabinets[c].name))
          << "cabinet " << c << " code " << decoder.code();
      decoder.Destroy();
      Files().ExpectClean();
      more = false;
      for (const auto& [path, handle] : Client().targets) {
        const std::string name = path.substr(Client().outputPrefix.size());
        EXPECT_EQ(Files().Get(path), sources.at(name)) << name;
        more = more || done.insert(name).second;
      }
    }
  }
  for (const auto& [name, data] : sources) {
    EXPECT_TRUE(done.count(name) == 1 || unreachable.count(name) == 1) << name;
  }
  RecordProperty("cabinets", static_cast<int>(cabinets.size()));
  RecordProperty("extracted", static_cast<int>(done.size()));
  RecordProperty("unreachable", static_cast<int>(unreachable.size()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, RoundTrip, ::testing::Range<uint32_t>(1, 25));

}  // namespace
}  // namespace quillo::test
