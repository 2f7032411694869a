// Cabinets written into memory by the writer, and what the tests check them with.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/archive/memory_io.h"
#include "tests/support/cabinet_builder.h"
#include "writer/writer.h"

namespace quillo::test {

// One file to be written: what the writer is given and what a reader must find.
struct SourceFile {
  std::string name;  // as stored, with '\' separators
  Bytes bytes;
  int64_t time = 1700000000;  // an even second, inside the range of MS-DOS dates
  uint16_t attributes = 0x20;
  bool newFolder = false;  // WriterNewFolder before it
};

// A WriterOutput that keeps each member in memory and counts what happened to them.
class MemoryOutput {
 public:
  const WriterOutput* output() const { return &output_; }

  std::map<std::string, Bytes> kept;  // the members, once finish kept them
  std::vector<std::string> order;     // member names in the order written
  int finishCalls = 0;
  bool failWrites = false;  // every write fails

 private:
  struct Stream {
    std::string name;
    Bytes bytes;
    size_t position = 0;
  };
  static void* Open(void* context, uint32_t, const char* name);
  static int32_t Write(void* context, void* stream, const void* data, size_t size);
  static int32_t Seek(void* context, void* stream, uint64_t offset);
  static int32_t Close(void* context, void* stream);
  static int32_t Finish(void* context, int32_t keep);

  std::map<std::string, Bytes> closed_;
  WriterOutput output_{this, Open, Write, Seek, Close, Finish};
};

// The files written with `options` into `output` under `cabinetName`; the result of the finish.
WriterResult WriteFiles(const std::vector<SourceFile>& files, const WriterOptions& options,
                        MemoryOutput* output, const std::string& cabinetName = "set.cab");

// Reads the whole set back through the archive interface, from its first member, and checks that
// it holds exactly `files` in order, each byte, time and attribute equal; also every member's
// set id, index and neighbour names. Failures are reported through GoogleTest.
void ExpectSetHolds(const MemoryOutput& output, const std::vector<SourceFile>& files);

// Decodes every MSZIP block of the set with zlib (each a raw deflate stream whose dictionary is
// the folder's previous 32 KiB), joining split blocks, and checks that each ends exactly at its
// uncompressed size; answers the number of blocks decoded.
size_t ExpectZlibDecodesEveryBlock(const MemoryOutput& output);

// Files of many kinds: sizes 0 to `largest`, compressible text and random bytes, names with
// folders and UTF-8, from `seed`.
std::vector<SourceFile> RandomFiles(uint32_t seed, size_t count, size_t largest);

}  // namespace quillo::test
