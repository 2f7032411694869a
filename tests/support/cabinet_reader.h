// A small cabinet reader for the tests of the builder, written apart from the builder so that
// the two check each other. Reads past the end of the bytes throw std::out_of_range.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/cabinet_builder.h"

namespace quillo::test::reader {

struct Block {
  size_t offset;
  uint32_t checksum;
  uint16_t compressedSize;
  uint16_t uncompressedSize;
  Bytes reserve;
  Bytes data;
  Bytes headerTail;  // the header bytes the checksum covers: sizes and reserve
};

struct FolderRecord {
  uint32_t firstBlockOffset;
  uint16_t blockCount;
  uint16_t compressionType;
  Bytes reserve;
  std::vector<Block> blocks;
};

struct FileRecord {
  uint32_t fileSize;
  uint32_t folderOffset;
  uint16_t folderIndex;
  uint16_t date;
  uint16_t time;
  uint16_t attributes;
  std::string name;
};

struct Cabinet {
  uint32_t signature, cabinetSize, firstFileOffset;
  uint8_t versionMinor, versionMajor;
  uint16_t folderCount, fileCount, flags, setId, cabinetIndex;
  uint16_t headerReserveSize = 0;
  uint8_t folderReserveSize = 0, dataReserveSize = 0;
  Bytes headerReserve;
  std::string prevCabinet, prevDisk, nextCabinet, nextDisk;
  size_t folderTable = 0;
  std::vector<FolderRecord> folders;
  std::vector<FileRecord> files;
};

Cabinet Parse(const Bytes& bytes);

// The checksum the format prescribes for a block, computed byte by byte.
uint32_t ExpectedChecksum(const Block& block);

// Raw inflate of `data` (without "CK") with a preset dictionary; throws on bad data.
Bytes Inflate(const Bytes& data, const Bytes& dictionary);

}  // namespace quillo::test::reader
