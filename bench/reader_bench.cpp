// One 256 MiB entry taken out of a cabinet file through a sink (ArchiveExtractToSink, the bytes
// discarded, or copied into a buffer of 64 KiB as a caller that keeps them does) and through a
// reader (ArchiveReaderRead into a buffer of 4 KiB, 64 KiB or 1 MiB), stored and MSZIP: what
// pulling the bytes costs beside having them pushed. Counter: MB/s of the
// entry's bytes (10^6 per second). The cabinets are written once into the directory given by
// QUILLO_READER_BENCH_DIR (default /tmp), as reader-bench-<method>.cab, and opened from there,
// so that the process's peak memory (GNU time) is the decoder's, the same for every row.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "tests/support/cabinet_builder.h"

namespace quillo::bench {
namespace {

constexpr size_t EntrySize = size_t{256} << 20;

// The cabinet of one entry of EntrySize text bytes in one folder of `type`, made when missing.
std::string CabinetPath(uint16_t type) {
  const char* directory = std::getenv("QUILLO_READER_BENCH_DIR");
  const std::string path = std::string(directory != nullptr ? directory : "/tmp") +
                           "/reader-bench-" + (type == test::TypeMszip ? "mszip" : "stored") +
                           ".cab";
  struct stat existing {};
  if (stat(path.c_str(), &existing) == 0) return path;
  std::vector<test::BuiltCabinet> built =
      test::BuildSet({test::SetFolder{type, {}, {{"big.txt", test::TextBytes(EntrySize, 7)}}}});
  if (built.size() != 1 || !test::WriteFile(path, built[0].bytes)) std::abort();
  return path;
}

int32_t Discard(void*, const uint8_t*, size_t) {
  return 0;
}

// Copies the pieces into the buffer, from its start again whenever the next piece would not fit.
struct Keeping {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(65536);
  size_t used = 0;
};

int32_t Keep(void* context, const uint8_t* data, size_t size) {
  auto* keeping = static_cast<Keeping*>(context);
  while (size > 0) {
    if (keeping->used == keeping->buffer.size()) keeping->used = 0;
    const size_t room = keeping->buffer.size() - keeping->used;
    const size_t take = size < room ? size : room;
    std::memcpy(keeping->buffer.data() + keeping->used, data, take);
    keeping->used += take;
    data += take;
    size -= take;
  }
  benchmark::DoNotOptimize(keeping->buffer.data());
  return 0;
}

void ThroughSink(benchmark::State& state, uint16_t type, bool keep) {
  Archive* archive = nullptr;
  if (ArchiveOpen(CabinetPath(type).c_str(), ArchiveSingleCabinet, &archive) != ArchiveOk)
    std::abort();
  Keeping keeping;
  for (auto _ : state) {
    if (ArchiveExtractToSink(archive, 0, keep ? Keep : Discard, &keeping) != ArchiveOk)
      std::abort();
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(EntrySize),
                                              benchmark::Counter::kIsIterationInvariantRate,
                                              benchmark::Counter::kIs1000);
  ArchiveClose(archive);
}

void ThroughReader(benchmark::State& state, uint16_t type) {
  Archive* archive = nullptr;
  if (ArchiveOpen(CabinetPath(type).c_str(), ArchiveSingleCabinet, &archive) != ArchiveOk)
    std::abort();
  std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    ArchiveReader* reader = nullptr;
    if (ArchiveEntryOpen(archive, 0, &reader) != ArchiveOk) std::abort();
    size_t total = 0;
    size_t count = 0;
    do {
      if (ArchiveReaderRead(reader, buffer.data(), buffer.size(), &count) != ArchiveOk)
        std::abort();
      total += count;
    } while (count > 0);
    benchmark::DoNotOptimize(buffer.data());
    ArchiveReaderClose(reader);
    if (total != EntrySize) std::abort();
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(EntrySize),
                                              benchmark::Counter::kIsIterationInvariantRate,
                                              benchmark::Counter::kIs1000);
  ArchiveClose(archive);
}

BENCHMARK_CAPTURE(ThroughSink, stored, test::TypeStored, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughSink, stored_kept, test::TypeStored, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughReader, stored, test::TypeStored)
    ->Arg(4096)
    ->Arg(65536)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughSink, mszip, test::TypeMszip, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughSink, mszip_kept, test::TypeMszip, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughReader, mszip, test::TypeMszip)
    ->Arg(4096)
    ->Arg(65536)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillo::bench

BENCHMARK_MAIN();
