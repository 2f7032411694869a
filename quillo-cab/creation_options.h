// The options of -c, making a cabinet or a set: read here, used by creation.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "writer/writer.h"

namespace quillo::cabtool {

struct CreationOptions {
  bool given = false;  // any of the options below was given
  WriterMethod method = WriterMszip;
  int32_t level = 6;
  uint32_t split = 0;       // the largest member; 0: one cabinet
  uint64_t folderSize = 0;  // the folder threshold; 0: none
  uint16_t headerReserve = 0;
  uint8_t folderReserve = 0;
  uint8_t dataReserve = 0;
  bool hasSetId = false;
  uint16_t setId = 0;
  std::string diskName;
  uint32_t threads = 0;  // 0: one per core
  bool force = false;    // replace existing members
};

// The codes getopt_long answers for the long-only creation options.
enum CreationOptionCode : int {
  MethodOption = 1100,
  SplitOption,
  FolderSizeOption,
  ReserveOption,
  SetIdOption,
  DiskNameOption,
  ForceOption,
};

// Whether `option` (a code above, 'T', or '1' to '9') is a creation option.
bool IsCreationOption(int option);

// Reads one creation option with its argument (null when it takes none). False, with `error`,
// for an argument out of range: a SIZE is a number of bytes with an optional K, M or G (times
// 1024, 1024^2, 1024^3); --split takes at most 4 GiB - 1, --reserve HEADER,FOLDER,DATA at most
// 65535,255,255, --set-id 0 to 65535, -T 0 (every core) to 256, --disk-name at most 255 bytes.
bool ParseCreationOption(int option, const char* argument, CreationOptions* options,
                         std::string* error);

}  // namespace quillo::cabtool
