#include "cabinet/format.h"

#include <cstring>

namespace quillo {

CFHEADER DecodeHeader(const uint8_t bytes[HeaderSize]) {
  CFHEADER header;
  header.signature = ReadLe32(bytes + 0);
  header.reserved1 = ReadLe32(bytes + 4);
  header.cabinetSize = ReadLe32(bytes + 8);
  header.reserved2 = ReadLe32(bytes + 12);
  header.firstFileOffset = ReadLe32(bytes + 16);
  header.reserved3 = ReadLe32(bytes + 20);
  header.versionMinor = bytes[24];
  header.versionMajor = bytes[25];
  header.folderCount = ReadLe16(bytes + 26);
  header.fileCount = ReadLe16(bytes + 28);
  header.flags = ReadLe16(bytes + 30);
  header.setId = ReadLe16(bytes + 32);
  header.cabinetIndex = ReadLe16(bytes + 34);
  return header;
}

CFFOLDER DecodeFolder(const uint8_t bytes[FolderFixedSize]) {
  CFFOLDER folder;
  folder.firstBlockOffset = ReadLe32(bytes + 0);
  folder.blockCount = ReadLe16(bytes + 4);
  folder.compressionType = ReadLe16(bytes + 6);
  return folder;
}

CFFILE DecodeFile(const uint8_t bytes[FileFixedSize]) {
  CFFILE file;
  file.fileSize = ReadLe32(bytes + 0);
  file.folderOffset = ReadLe32(bytes + 4);
  file.folderIndex = ReadLe16(bytes + 8);
  file.date = ReadLe16(bytes + 10);
  file.time = ReadLe16(bytes + 12);
  file.attributes = ReadLe16(bytes + 14);
  return file;
}

CFDATA DecodeData(const uint8_t bytes[DataFixedSize]) {
  CFDATA data;
  data.checksum = ReadLe32(bytes + 0);
  data.compressedSize = ReadLe16(bytes + 4);
  data.uncompressedSize = ReadLe16(bytes + 6);
  return data;
}

bool IsPlainCabinetName(const char* name) {
  if (name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "\\/") == nullptr;
}

}  // namespace quillo
