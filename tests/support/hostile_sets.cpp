/*
 * Builds, in memory, cabinets whose block layout and file records make a reader do far more work
 * than their size suggests. Each function fills one builder per cabinet: a folder, its data
 * blocks, then the file records that point into that folder. The two functions that return sets
 * link the cabinets through the same name function that labels the returned entries, so a link and
 * its target always agree.
 */
#include "tests/support/hostile_sets.h"

#include <algorithm>
#include <string>

namespace quillo::test {
namespace {

constexpr uint32_t BlockBytes = 32768;

// `prefix` + `number` + `suffix` (built by appending: g++ 12 warns wrongly about
// `"prefix" + std::to_string(number)`).
std::string Numbered(const char* prefix, uint32_t number, const char* suffix = "") {
  std::string name = prefix;
  name += std::to_string(number);
  name += suffix;
  return name;
}

std::string ChainName(uint32_t index) {
  return Numbered("chain", index + 1, ".cab");
}

// Cabinet `index` of `count` in a set, linked to its neighbours by the names `name` gives.
template <typename Name>
void LinkIntoSet(CabinetBuilder& cab, uint32_t index, uint32_t count, Name name) {
  cab.SetId(0x4848).CabinetIndex(static_cast<uint16_t>(index));
  // The first cabinet gets no previous link and the last no next link; with a count of 1 neither
  // is set.
  if (index > 0) cab.PrevCabinet(name(index - 1), "disk");
  if (index + 1 < count) cab.NextCabinet(name(index + 1), "disk");
}

FileEntry OneByteRecord(const std::string& name, uint32_t offset, uint16_t folderIndex) {
  FileEntry file;
  file.name = name;
  file.fileSize = 1;
  file.folderOffset = offset;
  file.folderIndex = folderIndex;
  return file;
}

}  // namespace

std::vector<BuiltCabinet> EmptyPartChain(uint32_t cabinets, uint32_t records, bool overlapping) {
  std::vector<BuiltCabinet> set;
  uint32_t record = 0;
  for (uint32_t c = 0; c < cabinets; ++c) {
    CabinetBuilder cab;
    LinkIntoSet(cab, c, cabinets, ChainName);
    Folder& folder = cab.AddFolder(TypeStored);
    // The earlier parts stay empty, so the data for every record is found only at the end of the
    // chain.
    if (c + 1 == cabinets) {
      folder.Stored(TextBytes(BlockBytes, 1));
      folder.Stored(TextBytes(BlockBytes, 2));
    }
    // A running quota loses no record to rounding: 10 records over 3 cabinets stop at 3, 6 and 10.
    // The product is taken in 64 bits so that it cannot wrap.
    const uint32_t upTo = static_cast<uint32_t>(uint64_t{records} * (c + 1) / cabinets);
    for (; record < upTo; ++record) {
      // The step between offsets is 65536 / records, so 4 records start at 0, 16384, 32768 and
      // 49152.
      FileEntry file = OneByteRecord(Numbered("r", record), record * (2 * BlockBytes / records),
                                     c == 0 ? uint16_t{0} : uint16_t{0xFFFD});  // continued from the previous cabinet
      if (overlapping) {
        file.fileSize = BlockBytes + 1;
        file.folderOffset = 0;
      }
      cab.AddFile(file);
    }
    set.push_back({ChainName(c), cab.Build()});
  }
  return set;
}

Bytes OverlappingZeroFolder(uint32_t blocks, uint32_t records) {
  CabinetBuilder cab;
  Folder& folder = cab.AddFolder(TypeMszip);
  // Deflated once without a dictionary: every block is the same bytes, and decodes alike after
  // any window.
  const Bytes zeros(BlockBytes, 0);
  const Bytes data = MszipBlockData(zeros, {}, 9);
  for (uint32_t b = 0; b < blocks; ++b) {
    DataBlock& block = folder.Raw(data, static_cast<uint16_t>(BlockBytes));
    block.uncompressed = zeros;
  }
  for (uint32_t r = 0; r < records; ++r) {
    FileEntry file;
    file.name = Numbered("all", r);
    // The product is 32 bits wide, which holds up to 131071 blocks; 3 blocks give 98304.
    file.fileSize = blocks * BlockBytes;
    cab.AddFile(file);
  }
  return cab.Build();
}

std::vector<BuiltCabinet> ManyRecordSet(uint32_t cabinets, uint32_t recordsPerCabinet) {
  const auto name = [](uint32_t index) { return Numbered("many", index + 1, ".cab"); };
  std::vector<BuiltCabinet> set;
  for (uint32_t c = 0; c < cabinets; ++c) {
    CabinetBuilder cab;
    LinkIntoSet(cab, c, cabinets, name);
    Folder& folder = cab.AddFolder(TypeStored);
    // The blocks add up to exactly one byte per record: 40000 records give blocks of 32768 and
    // 7232 bytes.
    for (uint32_t stored = 0; stored < recordsPerCabinet; stored += BlockBytes)
      folder.Stored(TextBytes(std::min(BlockBytes, recordsPerCabinet - stored), stored));
    // Names repeat after 26 records (record 26 is "a" again), so a name does not identify a
    // record.
    for (uint32_t r = 0; r < recordsPerCabinet; ++r)
      cab.AddFile(OneByteRecord(std::string(1, static_cast<char>('a' + r % 26)), r, 0));
    set.push_back({name(c), cab.Build()});
  }
  return set;
}

}  // namespace quillo::test
