// MSZIP decoding throughput beside the decoders a user would otherwise reach for, measured in
// the same benchmark iteration so that the ratios compare like with like:
// - Chained/...: the blocks of a folder as a cabinet holds them, each deflated with the previous
//   32768 bytes as preset dictionary. MszipDecompress chains through its own output buffer;
//   zlib's inflate is given the previous block as its dictionary.
// - Independent/...: every block deflated on its own; MszipDecompress, zlib and, when it was
//   found at build time, libdeflate.
// ISA-L's inflate, when it was found at build time, runs beside both: chained with the previous
// block as its dictionary, as zlib is.
// - Hostile/...: MSZIP blocks packed with the smallest deflate blocks (bench/hostile_blocks.h),
//   the input that costs the most work per byte; input_MB/s is the figure that counts.
// MszipDecompress is timed on its own buffer and, beside it (linear_), MszipDecompressLinear in a
// linear buffer, the entry point of the cabinet dispatch and the archive; the hostile rows use the
// linear one.
// Counters: MB/s of output (10^6 bytes) for each decoder, and x_<peer> = our throughput divided
// by the peer's (above 1 means faster).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "bench/corpora.h"
#include "bench/hostile_blocks.h"
#include "mszip/linear_window.h"
#include "mszip/mszip.h"

#ifdef QUILLO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#ifdef QUILLO_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace quillo::bench {
namespace {

constexpr size_t CorpusSize = 4 << 20;
constexpr uint32_t BlockSize = MszipWindowSize;
constexpr uint32_t MaxBlockData = BlockSize + 12;

using Clock = std::chrono::steady_clock;

enum class CorpusKind { Text, Executable, Random, Runs, RealText, RealExecutable };
enum class Chaining { Chained, Independent };

const char* CorpusName(CorpusKind kind) {
  switch (kind) {
    case CorpusKind::Text:
      return "text";
    case CorpusKind::Executable:
      return "executable";
    case CorpusKind::Random:
      return "random";
    case CorpusKind::Runs:
      return "runs";
    case CorpusKind::RealText:
      return "real-text";
    case CorpusKind::RealExecutable:
      return "real-executable";
  }
  return "?";
}

Bytes MakeCorpus(CorpusKind kind) {
  switch (kind) {
    case CorpusKind::Text:
      return TextCorpus(CorpusSize);
    case CorpusKind::Executable:
      return ExecutableCorpus(CorpusSize);
    case CorpusKind::Random:
      return RandomCorpus(CorpusSize);
    case CorpusKind::Runs:
      return RunsCorpus(CorpusSize);
    case CorpusKind::RealText:
      return RealTextCorpus(CorpusSize);
    case CorpusKind::RealExecutable:
      return RealExecutableCorpus(CorpusSize);
  }
  return {};
}

// Raw deflate of `data`, with `dictionary` (may be empty) preset.
Bytes Deflate(const uint8_t* data, size_t size, const uint8_t* dictionary, size_t dictionarySize,
              int level) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  if (dictionarySize > 0 &&
      deflateSetDictionary(&stream, dictionary, static_cast<uInt>(dictionarySize)) != Z_OK)
    std::abort();
  Bytes out(deflateBound(&stream, size) + 16);
  stream.next_in = const_cast<uint8_t*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct BlockSet {
  Bytes original;
  std::vector<uint32_t> sizes;     // uncompressed bytes of each block
  std::vector<Bytes> deflated;     // raw deflate of each block
  std::vector<Bytes> mszipBlocks;  // "CK" + deflated
  size_t compressedBytes = 0;
};

BlockSet MakeBlocks(CorpusKind kind, int level, Chaining chaining) {
  BlockSet set;
  set.original = MakeCorpus(kind);
  for (size_t offset = 0; offset < set.original.size(); offset += BlockSize) {
    const uint32_t size =
        static_cast<uint32_t>(std::min<size_t>(BlockSize, set.original.size() - offset));
    const bool withHistory = chaining == Chaining::Chained && offset > 0;
    Bytes deflated = Deflate(set.original.data() + offset, size,
                             withHistory ? set.original.data() + offset - BlockSize : nullptr,
                             withHistory ? BlockSize : 0, level);
    // Incompressible data at a level that still expands it: stored in one piece instead.
    if (deflated.size() + 2 > MaxBlockData)
      deflated = Deflate(set.original.data() + offset, size, nullptr, 0, 0);
    Bytes block = {'C', 'K'};
    block.insert(block.end(), deflated.begin(), deflated.end());
    set.compressedBytes += block.size();
    set.sizes.push_back(size);
    set.deflated.push_back(std::move(deflated));
    set.mszipBlocks.push_back(std::move(block));
  }
  return set;
}

const BlockSet& Blocks(CorpusKind kind, int level, Chaining chaining) {
  static std::map<std::tuple<CorpusKind, int, Chaining>, BlockSet> cache;
  auto key = std::make_tuple(kind, level, chaining);
  auto found = cache.find(key);
  if (found == cache.end()) found = cache.emplace(key, MakeBlocks(kind, level, chaining)).first;
  return found->second;
}

// ---- The decoders, each decoding every block of a set once ----

// Decodes every block of `set` through `decodeBlock(i, &output, &count)`, which leaves block i's
// bytes at `output`; with `verify`, answers false unless each is the block's part of the corpus.
template <typename DecodeBlock>
bool DecodeEveryBlock(const BlockSet& set, bool verify, DecodeBlock decodeBlock) {
  size_t offset = 0;
  for (size_t i = 0; i < set.sizes.size(); ++i) {
    const uint8_t* output = nullptr;
    uint32_t count = 0;
    if (!decodeBlock(i, &output, &count)) return false;
    if (verify &&
        (count != set.sizes[i] || std::memcmp(output, set.original.data() + offset, count) != 0))
      return false;
    offset += count;
  }
  return true;
}

// MszipDecompress on its own 32768-byte buffer, or (linear) MszipDecompressLinear in a linear
// buffer, as the cabinet dispatch and the archive's folder reading decode.
class QuilloDecoder {
 public:
  explicit QuilloDecoder(bool linear = false) : linear_(linear) {
    uint32_t maxOutput = BlockSize;
    uint32_t inputSize = 0;
    if (MszipCreate(&maxOutput, Allocate, Release, &inputSize, &decoder_) != MszipOk) std::abort();
    linearBuffer_ = std::make_unique<uint8_t[]>(MszipLinearBufferSize);
    std::memset(window_, 0, sizeof window_);
    std::memset(linearBuffer_.get(), 0, MszipLinearBufferSize);
  }
  ~QuilloDecoder() { MszipDestroy(decoder_); }

  // Answers false when a block does not decode to its bytes (checked once, before timing).
  bool DecodeAll(const BlockSet& set, bool verify) {
    const bool decoded =
        DecodeEveryBlock(set, verify, [&](size_t i, const uint8_t** output, uint32_t* count) {
          const Bytes& block = set.mszipBlocks[i];
          *count = BlockSize;
          *output = window_;
          if (!linear_)
            return MszipDecompress(decoder_, block.data(), static_cast<uint32_t>(block.size()),
                                   window_, count) == MszipOk;
          at_ = MszipNextBlockOffset(linearBuffer_.get(), at_, size_);
          uint8_t* at = linearBuffer_.get() + at_;
          *output = at;
          if (MszipDecompressLinear(decoder_, block.data(), static_cast<uint32_t>(block.size()), at,
                                    count) != MszipOk)
            return false;
          size_ = *count;
          return true;
        });
    if (!decoded) return false;
    benchmark::DoNotOptimize(window_[0]);
    benchmark::DoNotOptimize(linearBuffer_[0]);
    return true;
  }

 private:
  static void* Allocate(uint32_t size) { return std::malloc(size); }
  static void Release(void* block) { std::free(block); }

  bool linear_;
  MszipDecoder* decoder_ = nullptr;
  uint8_t window_[BlockSize];
  std::unique_ptr<uint8_t[]> linearBuffer_;
  uint32_t at_ = 0;
  uint32_t size_ = MszipWindowSize;
};

class ZlibDecoder {
 public:
  ZlibDecoder() {
    if (inflateInit2(&stream_, -15) != Z_OK) std::abort();
  }
  ~ZlibDecoder() { inflateEnd(&stream_); }

  // Two output buffers used in turn, so the previous block is at hand as the dictionary.
  bool DecodeAll(const BlockSet& set, Chaining chaining, bool verify) {
    const bool decoded =
        DecodeEveryBlock(set, verify, [&](size_t i, const uint8_t** output, uint32_t* count) {
          uint8_t* out = output_[i % 2];
          inflateReset(&stream_);
          if (chaining == Chaining::Chained && i > 0 &&
              inflateSetDictionary(&stream_, output_[(i + 1) % 2], BlockSize) != Z_OK)
            return false;
          const Bytes& data = set.deflated[i];
          stream_.next_in = const_cast<uint8_t*>(data.data());
          stream_.avail_in = static_cast<uInt>(data.size());
          stream_.next_out = out;
          stream_.avail_out = BlockSize;
          if (inflate(&stream_, Z_FINISH) != Z_STREAM_END) return false;
          *output = out;
          *count = BlockSize - stream_.avail_out;
          return true;
        });
    if (!decoded) return false;
    benchmark::DoNotOptimize(output_[0][0]);
    return true;
  }

 private:
  z_stream stream_{};
  uint8_t output_[2][BlockSize];
};

#ifdef QUILLO_HAVE_LIBDEFLATE
class LibdeflateDecoder {
 public:
  LibdeflateDecoder() : decompressor_(libdeflate_alloc_decompressor()) {
    if (decompressor_ == nullptr) std::abort();
  }
  ~LibdeflateDecoder() { libdeflate_free_decompressor(decompressor_); }

  bool DecodeAll(const BlockSet& set, bool verify) {
    const bool decoded =
        DecodeEveryBlock(set, verify, [&](size_t i, const uint8_t** output, uint32_t* count) {
          size_t size = 0;
          const Bytes& data = set.deflated[i];
          if (libdeflate_deflate_decompress(decompressor_, data.data(), data.size(), output_,
                                            BlockSize, &size) != LIBDEFLATE_SUCCESS)
            return false;
          *output = output_;
          *count = static_cast<uint32_t>(size);
          return true;
        });
    if (!decoded) return false;
    benchmark::DoNotOptimize(output_[0]);
    return true;
  }

 private:
  libdeflate_decompressor* decompressor_;
  uint8_t output_[BlockSize];
};
#endif

#ifdef QUILLO_HAVE_ISAL
class IsalDecoder {
 public:
  // Two output buffers used in turn, so the previous block is at hand as the dictionary.
  bool DecodeAll(const BlockSet& set, Chaining chaining, bool verify) {
    const bool decoded =
        DecodeEveryBlock(set, verify, [&](size_t i, const uint8_t** output, uint32_t* count) {
          uint8_t* out = output_[i % 2];
          isal_inflate_init(&state_);
          if (chaining == Chaining::Chained && i > 0 &&
              isal_inflate_set_dict(&state_, output_[(i + 1) % 2], BlockSize) != ISAL_DECOMP_OK)
            return false;
          const Bytes& data = set.deflated[i];
          state_.next_in = const_cast<uint8_t*>(data.data());
          state_.avail_in = static_cast<uint32_t>(data.size());
          state_.next_out = out;
          state_.avail_out = BlockSize;
          if (isal_inflate(&state_) != ISAL_DECOMP_OK || state_.block_state != ISAL_BLOCK_FINISH)
            return false;
          *output = out;
          *count = BlockSize - state_.avail_out;
          return true;
        });
    if (!decoded) return false;
    benchmark::DoNotOptimize(output_[0][0]);
    return true;
  }

 private:
  inflate_state state_{};
  uint8_t output_[2][BlockSize];
};
#endif

template <typename Decode>
double TimeSeconds(Decode decode) {
  const auto start = Clock::now();
  if (!decode()) std::abort();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One iteration decodes the whole set with every decoder in turn; the benchmark's own time is
// ours (manual time), the peers' times are summed beside it.
void DecodeBlocks(benchmark::State& state, CorpusKind kind, int level, Chaining chaining) {
  const BlockSet& set = Blocks(kind, level, chaining);
  auto quillo = std::make_unique<QuilloDecoder>();
  auto linear = std::make_unique<QuilloDecoder>(true);
  auto zlib = std::make_unique<ZlibDecoder>();
  if (!quillo->DecodeAll(set, true)) return state.SkipWithError("MSZIP decoding differs");
  if (!linear->DecodeAll(set, true)) return state.SkipWithError("linear MSZIP decoding differs");
  if (!zlib->DecodeAll(set, chaining, true)) return state.SkipWithError("zlib decoding differs");
#ifdef QUILLO_HAVE_LIBDEFLATE
  auto libdeflate = std::make_unique<LibdeflateDecoder>();
  const bool withLibdeflate = chaining == Chaining::Independent;
  if (withLibdeflate && !libdeflate->DecodeAll(set, true))
    return state.SkipWithError("libdeflate decoding differs");
  double libdeflateSeconds = 0;
#endif
#ifdef QUILLO_HAVE_ISAL
  auto isal = std::make_unique<IsalDecoder>();
  if (!isal->DecodeAll(set, chaining, true)) return state.SkipWithError("ISA-L decoding differs");
  double isalSeconds = 0;
#endif

  double quilloSeconds = 0;
  double linearSeconds = 0;
  double zlibSeconds = 0;
  for (auto _ : state) {
    const double ours = TimeSeconds([&] { return quillo->DecodeAll(set, false); });
    quilloSeconds += ours;
    state.SetIterationTime(ours);
    linearSeconds += TimeSeconds([&] { return linear->DecodeAll(set, false); });
    zlibSeconds += TimeSeconds([&] { return zlib->DecodeAll(set, chaining, false); });
#ifdef QUILLO_HAVE_LIBDEFLATE
    if (withLibdeflate)
      libdeflateSeconds += TimeSeconds([&] { return libdeflate->DecodeAll(set, false); });
#endif
#ifdef QUILLO_HAVE_ISAL
    isalSeconds += TimeSeconds([&] { return isal->DecodeAll(set, chaining, false); });
#endif
  }

  const double bytes = static_cast<double>(set.original.size()) * state.iterations();
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["MB/s"] = bytes / quilloSeconds / 1e6;
  state.counters["linear_MB/s"] = bytes / linearSeconds / 1e6;
  state.counters["zlib_MB/s"] = bytes / zlibSeconds / 1e6;
  state.counters["x_zlib"] = zlibSeconds / quilloSeconds;
#ifdef QUILLO_HAVE_LIBDEFLATE
  if (withLibdeflate) {
    state.counters["libdeflate_MB/s"] = bytes / libdeflateSeconds / 1e6;
    state.counters["x_libdeflate"] = libdeflateSeconds / quilloSeconds;
    state.counters["linear_x_libdeflate"] = libdeflateSeconds / linearSeconds;
  }
#endif
#ifdef QUILLO_HAVE_ISAL
  state.counters["isal_MB/s"] = bytes / isalSeconds / 1e6;
  state.counters["x_isal"] = isalSeconds / quilloSeconds;
  state.counters["linear_x_isal"] = isalSeconds / linearSeconds;
#endif
  state.counters["ratio"] = static_cast<double>(set.compressedBytes) / set.original.size();
}

// Decodes 64 hostile MSZIP blocks of the largest size a decoder accepts, chained as a folder's;
// zlib and libdeflate decode the same deflate data beside it, as references for the machine's
// speed at the moment.
void DecodeHostile(benchmark::State& state, HostileKind kind) {
  const Bytes block = HostileBlock(kind, MaxBlockData);
  constexpr int BlockCount = 64;
  QuilloDecoder quillo(true);
  ZlibDecoder zlib;
  BlockSet set;
  for (int i = 0; i < BlockCount; ++i) {
    set.mszipBlocks.push_back(block);
    set.deflated.emplace_back(block.begin() + 2, block.end());
    set.sizes.push_back(0);
  }
  if (!quillo.DecodeAll(set, true)) return state.SkipWithError("a hostile block does not decode");
  if (!zlib.DecodeAll(set, Chaining::Independent, true))
    return state.SkipWithError("zlib decodes a hostile block otherwise");
#ifdef QUILLO_HAVE_LIBDEFLATE
  LibdeflateDecoder libdeflate;
  if (!libdeflate.DecodeAll(set, true))
    return state.SkipWithError("libdeflate decodes a hostile block otherwise");
  double libdeflateSeconds = 0;
#endif
  double seconds = 0;
  double zlibSeconds = 0;
  for (auto _ : state) {
    const double taken = TimeSeconds([&] { return quillo.DecodeAll(set, false); });
    seconds += taken;
    state.SetIterationTime(taken);
    zlibSeconds += TimeSeconds([&] { return zlib.DecodeAll(set, Chaining::Independent, false); });
#ifdef QUILLO_HAVE_LIBDEFLATE
    libdeflateSeconds += TimeSeconds([&] { return libdeflate.DecodeAll(set, false); });
#endif
  }
  const double input = static_cast<double>(block.size()) * BlockCount * state.iterations();
  state.counters["input_MB/s"] = input / seconds / 1e6;
  state.counters["zlib_input_MB/s"] = input / zlibSeconds / 1e6;
  state.counters["x_zlib"] = zlibSeconds / seconds;
#ifdef QUILLO_HAVE_LIBDEFLATE
  state.counters["libdeflate_input_MB/s"] = input / libdeflateSeconds / 1e6;
  state.counters["x_libdeflate"] = libdeflateSeconds / seconds;
#endif
  state.counters["block_bytes"] = static_cast<double>(block.size());
}

void RegisterAll() {
  for (HostileKind kind :
       {HostileKind::EmptyFixed, HostileKind::MinimalDynamic, HostileKind::WideDynamic}) {
    benchmark::RegisterBenchmark((std::string("Hostile/") + HostileName(kind)).c_str(),
                                 DecodeHostile, kind)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (Chaining chaining : {Chaining::Chained, Chaining::Independent}) {
    for (CorpusKind kind : {CorpusKind::RealText, CorpusKind::RealExecutable, CorpusKind::Text,
                            CorpusKind::Executable, CorpusKind::Random, CorpusKind::Runs}) {
      for (int level : {1, 6, 9}) {
        const std::string name =
            std::string(chaining == Chaining::Chained ? "Chained" : "Independent") + "/" +
            CorpusName(kind) + "/level" + std::to_string(level);
        benchmark::RegisterBenchmark(name.c_str(), DecodeBlocks, kind, level, chaining)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

const bool registered = (RegisterAll(), true);

}  // namespace
}  // namespace quillo::bench

BENCHMARK_MAIN();
