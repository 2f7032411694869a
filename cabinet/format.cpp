/*
 * Decodes folder, file and data block records field by field from little-endian bytes, independent
 * of host byte order.
 */
#include "cabinet/format.h"

namespace quillo {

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
  // Bytes FD FF give 0xFFFD, which ContinuesFromPrev accepts and ContinuesToNext does not.
  file.folderIndex = ReadLe16(bytes + 8);
  file.date = ReadLe16(bytes + 10);
  file.time = ReadLe16(bytes + 12);
  file.attributes = ReadLe16(bytes + 14);
  return file;
}

// The array bound is not enforced; the caller must supply all 8 bytes.
CFDATA DecodeData(const uint8_t bytes[DataFixedSize]) {
  CFDATA data;
  data.checksum = ReadLe32(bytes + 0);
  data.compressedSize = ReadLe16(bytes + 4);
  data.uncompressedSize = ReadLe16(bytes + 6);
  return data;
}

}  // namespace quillo
