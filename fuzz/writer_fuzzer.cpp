// The writer's round trip: a file set and options taken from the input are written into memory,
// read back through the archive interface, and written again on another number of threads.
//
// Input: a head of 6 bytes, then 3 bytes per file, then the bytes the files are cut from.
//   0  bit 0 MSZIP (else stored), bits 1-3 the level - 1, bits 4-5 threads - 1, bit 6 a split
//      set, bit 7 reserves
//   1-2  the members' largest size above 17,000 (u16 LE)
//   3  the folder threshold in KiB (0: none)
//   4  the number of files - 1, modulo 24
//   5  the reserves: header (the byte), folder (high 4 bits), data (low 4 bits)
// Per file: a size (u16 LE, its top two bits a shift of 0, 3, 6 or 9) and a byte whose bits
// choose a folder part and a UTF-8 part of its name, read-only, a new folder and its time.
// A file's bytes are the input's rest from an offset of its own, repeated (zeros without one).
//
// Checks, besides the sanitizers: the finish succeeds; every member is within the largest size;
// the set read back holds every file in order with its bytes, stored name, time and attributes;
// and a second writer on another number of threads gives the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "cabinet/format.h"
#include "tests/archive/memory_io.h"
#include "tests/writer/memory_output.h"
#include "writer/writer.h"

namespace {

using namespace quillo;

constexpr size_t HeadSize = 6;
constexpr size_t FileHeadSize = 3;
constexpr uint64_t MostBytes = 3u << 20;  // keeps each run short

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "writer_fuzzer: %s\n", what);
  std::abort();
}

struct FuzzFile {
  std::string name;
  std::vector<uint8_t> bytes;
  int64_t time;
  uint16_t attributes;
  bool newFolder;
};

bool Write(const std::vector<FuzzFile>& files, const WriterOptions& options,
           quillo::test::MemoryOutput* output) {
  Writer* writer = nullptr;
  Check(WriterCreateOutput(output->output(), "fuzz.cab", &options, &writer) == WriterOk, "create");
  for (const FuzzFile& file : files) {
    if (file.newFolder) WriterNewFolder(writer, options.method);
    const WriterFileInfo info{file.name.c_str(), file.time, file.attributes};
    Check(WriterAddMemory(writer, &info, file.bytes.data(), file.bytes.size()) == WriterOk, "add");
  }
  const WriterResult result = WriterFinish(writer);
  WriterClose(writer);
  return result == WriterOk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HeadSize) return 0;
  WriterOptions options = WriterDefaultOptions();
  options.method = (data[0] & 1) ? WriterMszip : WriterStored;
  options.level = 1 + ((data[0] >> 1) & 7);
  options.threads = 1 + ((data[0] >> 4) & 3);
  if (data[0] & 0x40) options.maxCabinetSize = 17000 + ReadLe16(data + 1);
  options.folderSizeThreshold = uint64_t{data[3]} * 1024;
  if (data[0] & 0x80) {
    options.headerReserve = data[5];
    options.folderReserve = data[5] >> 4;
    options.dataReserve = data[5] & 15;
  }
  const size_t count = 1 + data[4] % 24;
  if (size < HeadSize + count * FileHeadSize) return 0;
  const uint8_t* rest = data + HeadSize + count * FileHeadSize;
  const size_t restSize = size - HeadSize - count * FileHeadSize;

  std::vector<FuzzFile> files;
  uint64_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* head = data + HeadSize + i * FileHeadSize;
    const uint16_t sizeWord = ReadLe16(head);
    const uint64_t fileSize = uint64_t{sizeWord & 0x3FFFu} << (3 * (sizeWord >> 14));
    total += fileSize;
    if (total > MostBytes) return 0;
    FuzzFile file;
    file.name = std::string((head[2] & 1) ? "dir\\" : "") + "f" + std::to_string(i) +
                ((head[2] & 2) ? "-\xc3\xa9" : "");
    file.bytes.resize(fileSize);
    for (uint64_t k = 0; k < fileSize && restSize != 0; ++k)
      file.bytes[k] = rest[(k + i * 7919) % restSize];
    file.attributes = static_cast<uint16_t>(0x20 | ((head[2] >> 2) & 1));
    file.newFolder = (head[2] & 8) != 0;
    file.time = 315532800 + int64_t{head[2] >> 4} * 86400 * 397 + 2 * int64_t{sizeWord};
    files.push_back(std::move(file));
  }

  quillo::test::MemoryOutput first;
  Check(Write(files, options, &first), "the finish failed");
  if (options.maxCabinetSize != 0) {
    for (const auto& [name, bytes] : first.kept)
      Check(bytes.size() <= options.maxCabinetSize, "a member larger than the largest size");
  }

  quillo::test::MemoryIo memory;
  for (const auto& [name, bytes] : first.kept)
    memory.Put(name, bytes);
  quillo::test::ArchivePtr archive = quillo::test::OpenFromMemory(memory, first.order.front());
  Check(archive != nullptr, "the set does not open");
  Check(ArchiveCabinetCount(archive.get()) == first.kept.size(), "a member is missing");
  Check(ArchiveEntryCount(archive.get()) == files.size(), "another number of entries");
  for (size_t i = 0; i < files.size(); ++i) {
    const ArchiveEntry* entry = ArchiveEntryInfo(archive.get(), i);
    Check(files[i].name == entry->storedName, "another name");
    Check(entry->time == files[i].time, "another time");
    const uint16_t utf8 = files[i].name.find('\xc3') != std::string::npos ? ArchiveNameIsUtf8 : 0;
    Check(entry->attributes == (files[i].attributes | utf8), "other attributes");
    ArchiveResult result;
    const std::vector<uint8_t> bytes = quillo::test::Extract(archive.get(), i, &result);
    Check(result == ArchiveOk && bytes == files[i].bytes, "other bytes");
  }

  options.threads = options.threads == 1 ? 3 : 1;
  quillo::test::MemoryOutput second;
  Check(Write(files, options, &second), "the second finish failed");
  Check(second.kept == first.kept, "other bytes on another number of threads");
  return 0;
}
