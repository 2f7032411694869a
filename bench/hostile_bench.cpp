// The whole decoder on hostile cabinets, over the in-memory files of the test support: each
// iteration extracts every record named "dup" from one cabinet, the way the program extracts
// its one wanted name. Counters: MB/s of cabinet input (10^6 bytes of the cabinet per second,
// the cabinet counted once per run however often the run reads it), the same over the cabinet's
// bytes and the bytes written together (the measure the run's work is bounded by), bytes read
// per byte of the cabinet, bytes written, and whether the run succeeded (refused runs end early
// by design).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "cabinet/cabinet.h"
#include "tests/support/cabinet_builder.h"
#include "tests/support/memory_files.h"

namespace quillo::bench {
namespace {

using test::Bytes;
using test::CabinetBuilder;
using test::Callback;
using test::CallRecord;
using test::MemoryFiles;

constexpr uint32_t BlockSize = 32768;

int32_t Notify(int32_t kind, Notification* note) {
  switch (kind) {
    case CopyFile:
      if (std::strcmp(note->text1, "dup") != 0) return 0;
      return MemoryFiles::Open("out", OpenWriteOnly | OpenCreate | OpenTruncate | OpenBinary,
                               PermissionReadWrite);
    case CloseFileInfo:
      return MemoryFiles::Close(note->handle) == 0 ? 1 : 0;
    case NextCabinet:
      return -1;
    default:
      return 0;
  }
}

// Runs the extraction of `cabinet` once per iteration, a fresh decoder and fresh files each.
void Extract(benchmark::State& state, const Bytes& cabinet) {
  MemoryFiles& files = MemoryFiles::Instance();
  bool succeeded = false;
  int64_t bytesRead = 0;
  int64_t bytesWritten = 0;
  for (auto _ : state) {
    state.PauseTiming();
    files.Reset();
    files.Put("hostile.cab", cabinet);
    ErrorRecord errors{0, 0, 0};
    DecoderContext* context = CreateDecoder(files.Alloc, files.Free, files.Open, files.Read,
                                            files.Write, files.Close, files.Seek, 0, &errors);
    state.ResumeTiming();
    succeeded = ExtractFiles(context, "hostile.cab", "", 0, Notify, nullptr, 0);
    DestroyDecoder(context);
    state.PauseTiming();
    bytesRead = 0;
    bytesWritten = 0;
    for (const CallRecord& call : files.CallLog()) {
      if (call.result <= 0) continue;
      if (call.callback == Callback::Read) bytesRead += call.result;
      if (call.callback == Callback::Write) bytesWritten += call.result;
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(cabinet.size()));
  state.counters["cabinet_KiB"] = static_cast<double>(cabinet.size()) / 1024;
  state.counters["read_per_cabinet_byte"] =
      static_cast<double>(bytesRead) / static_cast<double>(cabinet.size());
  state.counters["written"] = static_cast<double>(bytesWritten);
  state.counters["in_out_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) *
          static_cast<double>(static_cast<int64_t>(cabinet.size()) + bytesWritten),
      benchmark::Counter::kIsRate);
  state.counters["succeeded"] = succeeded ? 1 : 0;
}

// Two MSZIP blocks of 32768 stored bytes that decode to one byte each, and `records` records of
// one file over both: each record after the first would decode both blocks again.
Bytes DuplicatesOverSlowBlocks(int records) {
  CabinetBuilder cab;
  test::Folder& folder = cab.AddFolder(test::TypeMszip);
  folder.Raw(test::SlowMszipBlockData(BlockSize, 'a'), 1);
  folder.Raw(test::SlowMszipBlockData(BlockSize, 'b'), 1);
  for (int i = 0; i < records; ++i)
    cab.AddFile("dup", 2, 0, 0);
  return cab.Build();
}

// `blocks` slow MSZIP blocks in one folder, one record over all of them: the decoder's own
// work per stored byte, with nothing read again.
Bytes SlowBlocksInFolderOrder(int blocks) {
  CabinetBuilder cab;
  test::Folder& folder = cab.AddFolder(test::TypeMszip);
  for (int i = 0; i < blocks; ++i)
    folder.Raw(test::SlowMszipBlockData(BlockSize, 'a'), 1);
  cab.AddFile("dup", static_cast<uint32_t>(blocks), 0, 0);
  return cab.Build();
}

// `records` records of a 40000-byte file at the start of a folder of text: each one is read
// again from the folder's first block and pays for it.
Bytes DuplicatesThatPay(int records) {
  CabinetBuilder cab;
  test::Folder& folder = cab.AddFolder(test::TypeMszip);
  const Bytes data = test::TextBytes(3 * BlockSize, 12);
  for (uint32_t start = 0; start < data.size(); start += BlockSize)
    folder.Mszip(Bytes(data.begin() + start, data.begin() + start + BlockSize));
  for (int i = 0; i < records; ++i)
    cab.AddFile("dup", 40000, 0, 0);
  return cab.Build();
}

// `blocks` blocks of zeros and one-byte records, each one block before the previous one.
Bytes RecordsGoingBackwards(int blocks) {
  CabinetBuilder cab;
  test::Folder& folder = cab.AddFolder(test::TypeMszip);
  for (int i = 0; i < blocks; ++i)
    folder.Mszip(Bytes(BlockSize, 0));
  for (int i = blocks - 1; i >= 0; --i)
    cab.AddFile("dup", 1, static_cast<uint32_t>(i) * BlockSize, 0);
  return cab.Build();
}

void Register(const std::string& name, Bytes (*make)(int), int count) {
  const Bytes cabinet = make(count);
  benchmark::RegisterBenchmark((name + "/" + std::to_string(count)).c_str(),
                               [cabinet](benchmark::State& state) { Extract(state, cabinet); })
      ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace quillo::bench

int main(int argc, char** argv) {
  using namespace quillo::bench;
  Register("DuplicatesOverSlowBlocks", DuplicatesOverSlowBlocks, 100);
  Register("DuplicatesOverSlowBlocks", DuplicatesOverSlowBlocks, 65535);
  Register("SlowBlocksInFolderOrder", SlowBlocksInFolderOrder, 64);
  Register("DuplicatesThatPay", DuplicatesThatPay, 100);
  Register("RecordsGoingBackwards", RecordsGoingBackwards, 200);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
