// The on-disk records of a cabinet file, their decoding from bytes and their encoding to bytes.
//
// Every integer is unsigned little-endian and unaligned; records are decoded and encoded field
// by field from and to byte buffers, never by laying a struct over them. Everything is inline:
// the callback decoder, the archive layer and the writer each compile it in, so that no library
// has to export another's internals when they are built as shared libraries.
#pragma once

#include <cstdint>
#include <cstring>

namespace quillo {

inline uint16_t ReadLe16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}
inline uint32_t ReadLe32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

inline void WriteLe16(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}
inline void WriteLe32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline constexpr uint32_t CabinetSignature = 0x4643534D;  // "MSCF"
inline constexpr uint16_t CabinetVersion = 0x0103;        // minor 3, major 1

// Header flags; every other bit is ignored.
inline constexpr uint16_t HasPrevCabinet = 0x0001;
inline constexpr uint16_t HasNextCabinet = 0x0002;
inline constexpr uint16_t HasReserve = 0x0004;

// Special folder indices of a file record, recognised by masks (see the helpers below).
inline constexpr uint16_t ContinuedFromPrev = 0xFFFD;
inline constexpr uint16_t ContinuedToNext = 0xFFFE;
inline constexpr uint16_t ContinuedPrevAndNext = 0xFFFF;

inline bool ContinuesFromPrev(uint16_t folderIndex) {
  return (folderIndex & ContinuedFromPrev) == ContinuedFromPrev;
}
inline bool ContinuesToNext(uint16_t folderIndex) {
  return (folderIndex & ContinuedToNext) == ContinuedToNext;
}

// Attribute bit that the decoder reports separately instead of passing it on.
inline constexpr uint16_t RunAfterExtract = 0x0040;

inline constexpr uint32_t HeaderSize = 36;
inline constexpr uint32_t ReserveFieldsSize = 4;
inline constexpr uint32_t FolderFixedSize = 8;
inline constexpr uint32_t FileFixedSize = 16;
inline constexpr uint32_t DataFixedSize = 8;

// The fixed 36-byte header.
struct CFHEADER {
  uint32_t signature;
  uint32_t reserved1;
  uint32_t cabinetSize;
  uint32_t reserved2;
  uint32_t firstFileOffset;
  uint32_t reserved3;
  uint8_t versionMinor;
  uint8_t versionMajor;
  uint16_t folderCount;
  uint16_t fileCount;
  uint16_t flags;
  uint16_t setId;
  uint16_t cabinetIndex;

  // The two version bytes as one little-endian word; 0x0103 is the supported one.
  uint16_t VersionWord() const { return static_cast<uint16_t>(versionMinor | (versionMajor << 8)); }
};

inline CFHEADER DecodeHeader(const uint8_t bytes[HeaderSize]) {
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

inline void EncodeHeader(const CFHEADER& header, uint8_t bytes[HeaderSize]) {
  WriteLe32(bytes + 0, header.signature);
  WriteLe32(bytes + 4, header.reserved1);
  WriteLe32(bytes + 8, header.cabinetSize);
  WriteLe32(bytes + 12, header.reserved2);
  WriteLe32(bytes + 16, header.firstFileOffset);
  WriteLe32(bytes + 20, header.reserved3);
  bytes[24] = header.versionMinor;
  bytes[25] = header.versionMajor;
  WriteLe16(bytes + 26, header.folderCount);
  WriteLe16(bytes + 28, header.fileCount);
  WriteLe16(bytes + 30, header.flags);
  WriteLe16(bytes + 32, header.setId);
  WriteLe16(bytes + 34, header.cabinetIndex);
}

// The fixed 8 bytes of a folder record (its reserve follows in the file).
struct CFFOLDER {
  uint32_t firstBlockOffset;
  uint16_t blockCount;
  uint16_t compressionType;
};

inline CFFOLDER DecodeFolder(const uint8_t bytes[FolderFixedSize]) {
  CFFOLDER folder;
  folder.firstBlockOffset = ReadLe32(bytes + 0);
  folder.blockCount = ReadLe16(bytes + 4);
  folder.compressionType = ReadLe16(bytes + 6);
  return folder;
}

inline void EncodeFolder(const CFFOLDER& folder, uint8_t bytes[FolderFixedSize]) {
  WriteLe32(bytes + 0, folder.firstBlockOffset);
  WriteLe16(bytes + 4, folder.blockCount);
  WriteLe16(bytes + 6, folder.compressionType);
}

// The fixed 16 bytes of a file record (its name follows in the file).
struct CFFILE {
  uint32_t fileSize;
  uint32_t folderOffset;
  uint16_t folderIndex;
  uint16_t date;
  uint16_t time;
  uint16_t attributes;
};

inline CFFILE DecodeFile(const uint8_t bytes[FileFixedSize]) {
  CFFILE file;
  file.fileSize = ReadLe32(bytes + 0);
  file.folderOffset = ReadLe32(bytes + 4);
  file.folderIndex = ReadLe16(bytes + 8);
  file.date = ReadLe16(bytes + 10);
  file.time = ReadLe16(bytes + 12);
  file.attributes = ReadLe16(bytes + 14);
  return file;
}

inline void EncodeFile(const CFFILE& file, uint8_t bytes[FileFixedSize]) {
  WriteLe32(bytes + 0, file.fileSize);
  WriteLe32(bytes + 4, file.folderOffset);
  WriteLe16(bytes + 8, file.folderIndex);
  WriteLe16(bytes + 10, file.date);
  WriteLe16(bytes + 12, file.time);
  WriteLe16(bytes + 14, file.attributes);
}

// The fixed 8 bytes of a data block header (its reserve, then its data follow).
struct CFDATA {
  uint32_t checksum;
  uint16_t compressedSize;
  uint16_t uncompressedSize;
};

inline CFDATA DecodeData(const uint8_t bytes[DataFixedSize]) {
  CFDATA data;
  data.checksum = ReadLe32(bytes + 0);
  data.compressedSize = ReadLe16(bytes + 4);
  data.uncompressedSize = ReadLe16(bytes + 6);
  return data;
}

inline void EncodeData(const CFDATA& data, uint8_t bytes[DataFixedSize]) {
  WriteLe32(bytes + 0, data.checksum);
  WriteLe16(bytes + 4, data.compressedSize);
  WriteLe16(bytes + 6, data.uncompressedSize);
}

// Whether a recorded next-cabinet name names a file in the first cabinet's directory itself:
// false for a name holding a path separator (a backslash or a slash), for "." and "..", and for the
// empty name, which joined to the directory would name the directory. Any name that could
// lead elsewhere is refused, so a set can never make the run open files outside its directory.
inline bool IsPlainCabinetName(const char* name) {
  if (name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "\\/") == nullptr;
}

}  // namespace quillo
