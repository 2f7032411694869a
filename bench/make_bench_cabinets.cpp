// Writes the inputs of bench/whole-program into a directory, all holding the same `size` bytes
// of one corpus of bench/corpora.h (KIND: prose, the generated prose-like text, the default;
// text, this machine's manual pages, headers and documentation; executables, its programs and
// shared libraries):
//   data.bin     the bytes themselves (for cp)
//   data.gz      gzip of them made by zlib at level 6 (for gzip -dc)
//   mszip.cab    a cabinet with one MSZIP folder (zlib level 6) holding data.bin
//   stored.cab   a cabinet with one stored folder holding data.bin
// Usage: make_bench_cabinets DIRECTORY SIZE_IN_BYTES [KIND]
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/corpora.h"
#include "tests/support/cabinet_builder.h"

namespace {

constexpr int Level = 6;

bool WriteGzip(const std::string& path, const quillo::bench::Bytes& data) {
  gzFile file = gzopen(path.c_str(), "wb6");
  if (file == nullptr) return false;
  constexpr size_t Chunk = 1 << 20;
  for (size_t offset = 0; offset < data.size(); offset += Chunk) {
    const unsigned count = static_cast<unsigned>(std::min(Chunk, data.size() - offset));
    if (gzwrite(file, data.data() + offset, count) != static_cast<int>(count)) {
      gzclose(file);
      return false;
    }
  }
  return gzclose(file) == Z_OK;
}

bool WriteCabinet(const std::string& directory, const std::string& name, uint16_t type,
                  const quillo::bench::Bytes& data) {
  quillo::test::SetFolder folder;
  folder.compressionType = type;
  folder.mszip.level = Level;
  folder.files.push_back({"data.bin", data});
  quillo::test::SetOptions options;
  options.cabinetNames = {name};
  const auto cabinets = quillo::test::BuildSet({folder}, options);
  return cabinets.size() == 1 && quillo::test::WriteToDirectory(cabinets, directory);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc == 4 ? argv[3] : "prose";
  if ((argc != 3 && argc != 4) || (kind != "prose" && kind != "text" && kind != "executables")) {
    std::fprintf(stderr, "usage: %s DIRECTORY SIZE_IN_BYTES [prose|text|executables]\n", argv[0]);
    return 2;
  }
  const std::string directory = argv[1];
  const size_t size = std::strtoull(argv[2], nullptr, 10);
  const quillo::bench::Bytes data = kind == "text" ? quillo::bench::RealTextCorpus(size)
                                    : kind == "executables"
                                        ? quillo::bench::RealExecutableCorpus(size)
                                        : quillo::bench::TextCorpus(size);
  if (!quillo::test::WriteFile(directory + "/data.bin", data) ||
      !WriteGzip(directory + "/data.gz", data) ||
      !WriteCabinet(directory, "mszip.cab", quillo::test::TypeMszip, data) ||
      !WriteCabinet(directory, "stored.cab", quillo::test::TypeStored, data)) {
    std::fprintf(stderr, "%s: could not write the inputs into %s\n", argv[0], directory.c_str());
    return 1;
  }
  return 0;
}
