// Writes `size` bytes of one of the benchmarks' corpora to a file, for the scripts that time
// whole programs on them: write_corpus text|prose|executables|random SIZE PATH.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/corpora.h"

int main(int argc, char** argv) {
  using namespace quillo::bench;
  if (argc != 4) {
    std::fprintf(stderr, "usage: write_corpus text|prose|executables|random SIZE PATH\n");
    return 2;
  }
  const size_t size = std::strtoull(argv[2], nullptr, 10);
  const std::string kind = argv[1];
  Bytes bytes;
  if (kind == "text") {
    bytes = RealTextCorpus(size);
  } else if (kind == "prose") {
    bytes = TextCorpus(size);
  } else if (kind == "executables") {
    bytes = RealExecutableCorpus(size);
  } else if (kind == "random") {
    bytes = RandomCorpus(size);
  } else {
    std::fprintf(stderr, "write_corpus: unknown corpus %s\n", argv[1]);
    return 2;
  }
  FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
