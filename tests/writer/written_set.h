// Cabinets written into memory by the writer, and what the tests check them with.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/archive/memory_io.h"
#include "tests/support/cabinet_builder.h"
#include "tests/writer/memory_output.h"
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
