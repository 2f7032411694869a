// The inside of a Writer (internal to writer/).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cabinet/methods.h"
#include "writer/writer.h"

namespace quillo::writer {

// The largest folder: a cabinet's folder record counts at most 65,535 blocks of 32 KiB.
inline constexpr uint32_t BlockSize = LargestDecodedBlock;
inline constexpr uint64_t MaxFolderSize = 65535ull * BlockSize;
inline constexpr uint32_t MaxRecords = 65535;
inline constexpr uint32_t MaxNameLength = 255;
// "CK" and the deflate data of one block, as the decoders accept them.
inline constexpr uint32_t MaxMszipBlockSize = FindMethod(MethodMszip)->inputSize;

// A WriterMethod is the number of its method, which its folders record.
static_assert(WriterStored == MethodStored && WriterMszip == MethodMszip);

enum class SourceKind { Path, Memory, Callback };

struct Entry {
  std::string name;  // as stored
  uint64_t size = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  uint16_t attributes = 0;
  // -1, or the method of a new folder asked for before this file.
  int32_t newFolderMethod = -1;

  SourceKind kind = SourceKind::Memory;
  std::string path;
  const uint8_t* data = nullptr;
  WriterReadFn read = nullptr;
  void* context = nullptr;

  // Where the plan puts it: its folder (counted over the set) and its offset there.
  uint32_t folder = 0;
  uint32_t folderOffset = 0;
};

struct FolderPlan {
  WriterMethod method;
  uint64_t size;  // uncompressed bytes
};

}  // namespace quillo::writer

namespace quillo {

struct Writer {
  WriterOptions options{};
  std::string diskName;
  WriterOutput output{};
  void* ownedOutput = nullptr;  // the path output WriterCreate made, or null
  void (*releaseOutput)(void*) = nullptr;
  std::string cabinetName;  // what members are named after

  std::vector<writer::Entry> entries;
  int32_t pendingFolderMethod = -1;  // asked by WriterNewFolder for the next file
  WriterMethod currentMethod = WriterMszip;

  std::vector<std::string> cabinetNames;  // of the cabinets written
  bool finished = false;
  bool outputEnded = false;

  WriterError error{WriterOk, -1, -1, 0};
  bool errorRecorded = false;
};

}  // namespace quillo
