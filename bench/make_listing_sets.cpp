// Writes the sets the tool's memory is measured on (docs/performance.md, "quillo-cab's memory"):
//   wide CABINETS RECORDS   a set wide1.cab ... of CABINETS cabinets, each with one stored
//                           folder of RECORDS files of one byte with one-letter names
//   chain CABINETS          a set chain1.cab ... of CABINETS tiny cabinets of one such file each
// Usage: make_listing_sets DIRECTORY wide CABINETS RECORDS | DIRECTORY chain CABINETS
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/cabinet_builder.h"

namespace {

using quillo::test::CabinetBuilder;

std::string CabinetName(const std::string& stem, size_t index) {
  return stem + std::to_string(index + 1) + ".cab";
}

// Cabinet `index` of `count`, linked to its neighbours, with `records` one-byte files.
CabinetBuilder SetMember(const std::string& stem, size_t index, size_t count, size_t records) {
  std::vector<CabinetBuilder::Content> files;
  for (size_t i = 0; i < records; ++i)
    files.push_back({std::string(1, static_cast<char>('a' + i % 26)), {'x'}});
  CabinetBuilder cabinet;
  cabinet.SetId(0x4C53).CabinetIndex(static_cast<uint16_t>(index));
  if (index > 0) cabinet.PrevCabinet(CabinetName(stem, index - 1), "disk");
  if (index + 1 < count) cabinet.NextCabinet(CabinetName(stem, index + 1), "disk");
  cabinet.AddFolderWithFiles(quillo::test::TypeStored, files);
  return cabinet;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc >= 3 ? argv[2] : "";
  if (!((kind == "wide" && argc == 5) || (kind == "chain" && argc == 4))) {
    std::fprintf(stderr, "usage: %s DIRECTORY wide CABINETS RECORDS | DIRECTORY chain CABINETS\n",
                 argv[0]);
    return 2;
  }
  const std::string directory = argv[1];
  const size_t count = std::strtoull(argv[3], nullptr, 10);
  const size_t records = kind == "wide" ? std::strtoull(argv[4], nullptr, 10) : 1;
  if (count == 0 || count > 65535 || records == 0 || records > 65535) {
    std::fprintf(stderr, "%s: 1 to 65535 cabinets and records\n", argv[0]);
    return 2;
  }
  for (size_t i = 0; i < count; ++i) {
    const std::string path = directory + "/" + CabinetName(kind, i);
    if (!quillo::test::WriteFile(path, SetMember(kind, i, count, records).Build())) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      return 1;
    }
  }
  return 0;
}
