// Writes the hostile sets the archive's work is measured on (docs/performance.md, "The archive
// on hostile sets"), from the builders the archive tests use at small sizes:
//   chain CABINETS RECORDS   chain1.cab ...: one folder through CABINETS cabinets whose parts
//                            hold no block but in the last; RECORDS records, each covering the
//                            folder's first 32769 bytes (so that each one restarted it)
//   zeros BLOCKS RECORDS     zeros.cab: one MSZIP folder of BLOCKS blocks of 32768 zeros, with
//                            RECORDS records each covering all of it
// Usage: make_hostile_sets DIRECTORY chain CABINETS RECORDS | DIRECTORY zeros BLOCKS RECORDS
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/hostile_sets.h"

int main(int argc, char** argv) {
  const std::string kind = argc == 5 ? argv[2] : "";
  if (kind != "chain" && kind != "zeros") {
    std::fprintf(stderr,
                 "usage: %s DIRECTORY chain CABINETS RECORDS | DIRECTORY zeros BLOCKS RECORDS\n",
                 argv[0]);
    return 2;
  }
  const std::string directory = argv[1];
  const auto first = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const auto second = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
  std::vector<quillo::test::BuiltCabinet> set;
  if (kind == "chain") {
    set = quillo::test::EmptyPartChain(first, second, true);
  } else {
    set.push_back({"zeros.cab", quillo::test::OverlappingZeroFolder(first, second)});
  }
  if (!quillo::test::WriteToDirectory(set, directory)) {
    std::fprintf(stderr, "%s: cannot write the set\n", directory.c_str());
    return 1;
  }
  return 0;
}
