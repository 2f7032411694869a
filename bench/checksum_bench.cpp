// The data-block checksum over a full block, beside the same sum taken a byte at a time, timed
// in the same iteration. Counters: MB/s of each, and x_bytewise = ComputeChecksum's throughput
// divided by the byte loop's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "bench/corpora.h"
#include "cabinet/checksum.h"

namespace quillo::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The checksum one byte per step: each byte goes into its lane of the current little-endian
// word, and the word is XORed in once complete; the leftover bytes, first one most significant.
uint32_t BytewiseChecksum(const uint8_t* bytes, uint32_t length, uint32_t seed) {
  uint32_t value = seed;
  uint32_t word = 0;
  const uint32_t whole = length - length % 4;
  for (uint32_t i = 0; i < whole; ++i) {
    word |= static_cast<uint32_t>(bytes[i]) << (8 * (i % 4));
    if (i % 4 == 3) {
      value ^= word;
      word = 0;
    }
  }
  uint32_t tail = 0;
  for (uint32_t i = whole; i < length; ++i)
    tail = (tail << 8) | bytes[i];
  return value ^ tail;
}

void Checksum(benchmark::State& state) {
  const uint32_t length = static_cast<uint32_t>(state.range(0));
  const Bytes data = RandomCorpus(length);
  if (ComputeChecksum(data.data(), length, 0x1234) != BytewiseChecksum(data.data(), length, 0x1234))
    return state.SkipWithError("checksums differ");

  // Enough calls per timing that the clock's resolution does not matter.
  const int callsPerTiming = static_cast<int>(1 + (1 << 22) / length);
  double oursSeconds = 0;
  double bytewiseSeconds = 0;
  uint32_t seed = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < callsPerTiming; ++i) {
      seed = ComputeChecksum(data.data(), length, seed);
      benchmark::DoNotOptimize(seed);
    }
    const double ours = std::chrono::duration<double>(Clock::now() - start).count();
    oursSeconds += ours;
    state.SetIterationTime(ours);
    start = Clock::now();
    for (int i = 0; i < callsPerTiming; ++i) {
      seed = BytewiseChecksum(data.data(), length, seed);
      benchmark::DoNotOptimize(seed);
    }
    bytewiseSeconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const double bytes = static_cast<double>(length) * callsPerTiming * state.iterations();
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["MB/s"] = bytes / oursSeconds / 1e6;
  state.counters["bytewise_MB/s"] = bytes / bytewiseSeconds / 1e6;
  state.counters["x_bytewise"] = bytewiseSeconds / oursSeconds;
}

// A full block, a block of the largest stored size with 3 bytes left over, and a small one. The
// iteration count is fixed: left to the library, it would run the byte loop for as many
// iterations as the fast sum needs to fill its minimum time, some eighty times as long.
BENCHMARK(Checksum)->Arg(32768)->Arg(32779)->Arg(61)->UseManualTime()->Iterations(300);

}  // namespace
}  // namespace quillo::bench

BENCHMARK_MAIN();
