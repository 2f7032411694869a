// Test cabinets made from a description.
//
// Two levels:
// - CabinetBuilder writes one cabinet record by record. Every field can be given any value,
//   including wrong ones; fields left alone are computed so that the cabinet is consistent.
// - BuildSet / DescribeSet lay a list of files grouped into folders out over one or more
//   cabinets as a real compressor would (blocks of 32768 uncompressed bytes, folders and blocks
//   running on into the next cabinet, continued file records in both cabinets).
//
// File layout written by CabinetBuilder: header, optional header part, folder table, file
// records, then the data blocks folder by folder. Everything is little-endian.
//
//   CabinetBuilder cab;
//   cab.SetId(7).NextCabinet("two.cab", "disk 2");
//   Folder& folder = cab.AddFolder(TypeMszip);
//   folder.Mszip(ToBytes("hello, "));
//   folder.Mszip(ToBytes("world"));      // deflated with "hello, " as preset dictionary
//   cab.AddFile("hello.txt", 12, 0, 0).attributes = 0x21;  // name, size, folderOffset, folder
//   Bytes bytes = cab.Build();
//
// The checksum is computed here by the builder's own routine (BlockChecksum), independent of
// the decoder's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace quillo::test {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& text);
std::string ToText(const Bytes& bytes);
// `size` bytes of a deterministic pseudo-random sequence (incompressible).
Bytes RandomBytes(size_t size, uint32_t seed = 1);
// `size` bytes of readable, well compressible text.
Bytes TextBytes(size_t size, uint32_t seed = 1);

// MS-DOS date (year 1980..2107) and time (seconds are stored halved, rounded down).
uint16_t DosDate(int year, int month, int day);
uint16_t DosTime(int hour, int minute, int second);

// Compression type words of a folder (only the low 4 bits choose the method).
inline constexpr uint16_t TypeStored = 0;
inline constexpr uint16_t TypeMszip = 1;

inline constexpr uint32_t MaxBlockSize = 32768;       // uncompressed bytes per block
inline constexpr uint32_t MaxMszipBlockData = 32780;  // MSZIP data bytes a decoder accepts

// The data-block checksum of the format: the data XORed in little-endian groups of four, the
// 1 to 3 tail bytes with the first one most significant.
uint32_t ChecksumBytes(const uint8_t* bytes, size_t length, uint32_t seed);
// The stored checksum of a block: ChecksumBytes over the data with seed 0, then over the header
// bytes from compressedSize to the end of the data reserve, seeded with the first result.
uint32_t BlockChecksum(uint16_t compressedSize, uint16_t uncompressedSize, const Bytes& reserve,
                       const Bytes& data);

// One deflate stream (raw, windowBits -15) of `data`, with `dictionary` (at most 32768 bytes
// are used, the last ones) as preset dictionary; "CK" is NOT included.
Bytes Deflate(const Bytes& data, const Bytes& dictionary, int level, int strategy);
// "CK" + Deflate(...). When the result would exceed MaxMszipBlockData it is made again at
// level 0, which stores the data in one deflate block and always fits for <= 32768 bytes.
Bytes MszipBlockData(const Bytes& data, const Bytes& dictionary, int level = 6,
                     int strategy = 0 /* Z_DEFAULT_STRATEGY */);

// "CK" + a deflate stream of at most `size` bytes (at least 5) that decodes to the one byte
// `literal`: as many empty fixed-code blocks as fit (10 bits each), then a last block holding
// the literal. The slowest data per byte of output a deflate decoder meets.
Bytes SlowMszipBlockData(size_t size, uint8_t literal);

enum class Checksum { Correct, Zero, Wrong };  // Wrong: the correct value with bit 0 flipped

// One CFDATA block as it will be written.
struct DataBlock {
  Bytes data;                 // the bytes after the header (and reserve), written as they are
  uint16_t uncompressedSize;  // written as it is (0 marks the first part of a split block)
  Checksum checksum = Checksum::Correct;
  std::optional<uint32_t> checksumValue;        // written instead of the computed one
  std::optional<uint16_t> compressedSizeField;  // written instead of data.size()
  std::optional<Bytes> reserve;                 // default: dataReserveSize pattern bytes
  Bytes uncompressed;  // what the block decodes to (builder bookkeeping, not written)
};

struct MszipOptions {
  int level = 6;     // 0..9
  int strategy = 0;  // a zlib strategy: Z_DEFAULT_STRATEGY 0, Z_FILTERED 1, Z_HUFFMAN_ONLY 2,
                     // Z_RLE 3, Z_FIXED 4
};

// One CFFOLDER with its data blocks.
class Folder {
 public:
  uint16_t compressionType = TypeStored;          // written as it is
  std::optional<uint16_t> blockCountField;        // default: blocks.size()
  std::optional<uint32_t> firstBlockOffsetField;  // default: where the first block lies
  std::optional<Bytes> reserve;                   // default: folderReserveSize pattern bytes
  std::deque<DataBlock> blocks;

  // A stored block: data = `bytes`, uncompressedSize = its size.
  DataBlock& Stored(const Bytes& bytes);
  // An MSZIP block of `bytes`, deflated with the `uncompressed` bytes of this folder's previous
  // block (if any; a Raw block gives none unless its `uncompressed` is filled in) as preset
  // dictionary.
  DataBlock& Mszip(const Bytes& bytes, MszipOptions options = {});
  // A block of exactly the given data and uncompressedSize; decodes to nothing known.
  DataBlock& Raw(const Bytes& data, uint16_t uncompressedSize);
  // The folder's uncompressed bytes so far (the blocks' `uncompressed` joined).
  Bytes UncompressedBytes() const;
};

// One CFFILE record.
struct FileEntry {
  std::string name;  // written with a NUL behind it, unless rawName is given
  uint32_t fileSize = 0;
  uint32_t folderOffset = 0;
  uint16_t folderIndex = 0;  // any value, including 0xFFFD, 0xFFFE, 0xFFFF
  uint16_t date = 0x5821;    // 2024-01-01
  uint16_t time = 0x6000;    // 12:00:00
  uint16_t attributes = 0x20;
  std::optional<Bytes> rawName;  // the name field exactly as written (NUL only if included)
};

// Where the records of a built cabinet lie (byte offsets from the start of the file).
struct CabinetLayout {
  size_t optionalPart = 0;  // behind the 36-byte header
  size_t folderTable = 0;   // behind the optional part
  size_t firstFile = 0;
  std::vector<size_t> folders;              // each CFFOLDER
  std::vector<size_t> files;                // each CFFILE
  std::vector<std::vector<size_t>> blocks;  // each CFDATA header, per folder
  size_t size = 0;                          // before truncation
};

class CabinetBuilder {
 public:
  // ---- Header ----
  CabinetBuilder& Signature(uint32_t value);              // default "MSCF"
  CabinetBuilder& Version(uint8_t minor, uint8_t major);  // default 3, 1
  // The flags word written. Default: HasPrevCabinet / HasNextCabinet when the names are given,
  // HasReserve when any reserve is given. The optional part written follows this word.
  CabinetBuilder& Flags(uint16_t value);
  // Bits ORed into the flags word (computed or given), e.g. 0xFFF8 unknown bits.
  CabinetBuilder& ExtraFlags(uint16_t bits);
  CabinetBuilder& SetId(uint16_t value);
  CabinetBuilder& CabinetIndex(uint16_t value);
  CabinetBuilder& Reserved(uint32_t reserved1, uint32_t reserved2, uint32_t reserved3);
  CabinetBuilder& CabinetSizeField(uint32_t value);      // default: the bytes written
  CabinetBuilder& FirstFileOffsetField(uint32_t value);  // default: where the files lie
  CabinetBuilder& FolderCountField(uint16_t value);      // default: folders added
  CabinetBuilder& FileCountField(uint16_t value);        // default: files added

  // ---- Reserve (each sets HasReserve in the computed flags) ----
  CabinetBuilder& HeaderReserve(const Bytes& bytes);
  CabinetBuilder& FolderReserveSize(uint8_t size);
  CabinetBuilder& DataReserveSize(uint8_t size);
  // The four reserve-size bytes with all sizes 0 (HasReserve with nothing reserved).
  CabinetBuilder& EmptyReserve();
  // The headerReserveSize field written instead of the header reserve's length.
  CabinetBuilder& HeaderReserveSizeField(uint16_t value);

  // ---- Neighbours (NUL appended) ----
  CabinetBuilder& PrevCabinet(const std::string& cabinet, const std::string& disk);
  CabinetBuilder& NextCabinet(const std::string& cabinet, const std::string& disk);
  // The two fields exactly as written (no NUL added), for over-long or unterminated names.
  CabinetBuilder& PrevCabinetRaw(const Bytes& cabinet, const Bytes& disk);
  CabinetBuilder& NextCabinetRaw(const Bytes& cabinet, const Bytes& disk);
  // The whole optional part (reserve fields, reserve, names) replaced by these bytes.
  CabinetBuilder& RawOptionalPart(const Bytes& bytes);

  // ---- Records ----
  // A new folder; the reference stays valid while the builder lives.
  Folder& AddFolder(uint16_t compressionType = TypeStored);
  // A file record; the reference stays valid while the builder lives, for changing more fields.
  FileEntry& AddFile(const std::string& name, uint32_t fileSize, uint32_t folderOffset,
                     uint16_t folderIndex);
  FileEntry& AddFile(const FileEntry& file);
  // A stored or MSZIP folder holding the given files back to back, one block per 32768 bytes,
  // with file records (folderIndex = the new folder's index) for each. Returns the folder.
  struct Content {
    std::string name;
    Bytes data;
  };
  Folder& AddFolderWithFiles(uint16_t compressionType, const std::vector<Content>& files,
                             MszipOptions options = {});

  // ---- Output ----
  // Bytes of the file end after `size` bytes (when shorter than the cabinet).
  CabinetBuilder& TruncateAt(size_t size);
  Bytes Build(CabinetLayout* layout = nullptr) const;
  CabinetLayout Layout() const;

  std::deque<Folder>& folders() { return folders_; }
  std::deque<FileEntry>& files() { return files_; }
  uint8_t folderReserveSize() const { return folderReserveSize_; }
  uint8_t dataReserveSize() const { return dataReserveSize_; }

 private:
  uint32_t signature_ = 0x4643534D;
  uint8_t versionMinor_ = 3;
  uint8_t versionMajor_ = 1;
  std::optional<uint16_t> flags_;
  uint16_t extraFlags_ = 0;
  uint16_t setId_ = 0;
  uint16_t cabinetIndex_ = 0;
  uint32_t reserved_[3] = {0, 0, 0};
  std::optional<uint32_t> cabinetSizeField_;
  std::optional<uint32_t> firstFileOffsetField_;
  std::optional<uint16_t> folderCountField_;
  std::optional<uint16_t> fileCountField_;
  bool hasReserve_ = false;
  Bytes headerReserve_;
  std::optional<uint16_t> headerReserveSizeField_;
  uint8_t folderReserveSize_ = 0;
  uint8_t dataReserveSize_ = 0;
  std::optional<Bytes> prevCabinet_, prevDisk_, nextCabinet_, nextDisk_;
  std::optional<Bytes> rawOptionalPart_;
  std::deque<Folder> folders_;
  std::deque<FileEntry> files_;
  std::optional<size_t> truncateAt_;

  uint16_t FlagsWord() const;
  Bytes OptionalPart() const;
};

// ---- Cabinet sets ----
//
// How a set is laid out:
// - Each folder's files are stored back to back; its data are cut into blocks of 32768
//   uncompressed bytes (the last one shorter), MSZIP blocks deflated with the previous block of
//   the folder as dictionary. Folders are placed in order, each block after the previous one.
// - When the budget of a cabinet is used up in the middle of a folder, the folder runs on as
//   folder 0 of the next cabinet; it is always the last folder of the earlier one. A block cut
//   by the boundary is split: the first part (uncompressedSize 0) ends the earlier cabinet, the
//   second part (the rest, with the whole block's uncompressedSize) begins the next one; each
//   part has its own checksum. A folder with no room left at its start begins in a new cabinet.
// - A file is listed in every cabinet that holds a part of a block its data touch: with
//   ContinuedToNext (0xFFFE) in the first, ContinuedPrevAndNext (0xFFFF) in those between and
//   ContinuedFromPrev (0xFFFD) in the last, else with the folder's index in that cabinet. In a
//   later cabinet the files continued from the earlier one come first, in the same order as the
//   earlier cabinet lists its continued files. A file of no bytes goes to the cabinet holding
//   the block at its offset (or the folder's last cabinet when it is at the folder's end).
// - folderOffset always counts from the folder's first byte, in the cabinet where the folder
//   began, also in the later cabinets.
// - Every cabinet has setId, cabinetIndex = its position, HasPrevCabinet / HasNextCabinet with
//   the neighbours' names and disks, and cabinetSize / firstFileOffset computed.

struct SetFile {
  std::string name;
  Bytes data;
  uint16_t date = 0x5821;  // 2024-01-01
  uint16_t time = 0x6000;  // 12:00:00
  uint16_t attributes = 0x20;
};

struct SetFolder {
  uint16_t compressionType = TypeStored;  // written as it is; MSZIP when the low 4 bits are 1
  MszipOptions mszip;
  std::vector<SetFile> files;  // stored back to back in this order
};

struct SetOptions {
  uint16_t setId = 0x5151;
  // Cabinet names; missing ones are "cabinet<N>.cab" with N counted from 1.
  std::vector<std::string> cabinetNames;
  // Disk names; missing ones are "disk <N>".
  std::vector<std::string> diskNames;
  // Size budget: no cabinet grows beyond this many bytes (0: no limit), as long as every
  // cabinet has room for its records plus one whole block part.
  uint32_t maxCabinetSize = 0;
  // Block budget, used when maxCabinetSize is 0: at most this many block parts per cabinet
  // (0: no limit).
  uint32_t blocksPerCabinet = 0;
  // Size budget: a block that does not fit the rest of a cabinet is split across the boundary
  // (else it moves whole into the next cabinet). Block budget: the last block of every full
  // cabinet that is followed by more blocks of its folder is split in two halves.
  bool splitBlocks = true;
  bool checksums = true;  // else every checksum 0
  // Reserve: HasReserve on every cabinet with these sizes (pattern contents).
  bool reserves = false;
  uint16_t headerReserveSize = 0;
  uint8_t folderReserveSize = 0;
  uint8_t dataReserveSize = 0;
};

struct BuiltCabinet {
  std::string name;
  Bytes bytes;
};

// The set as builders, so a test can change fields before building.
std::vector<CabinetBuilder> DescribeSet(const std::vector<SetFolder>& folders,
                                        const SetOptions& options = {});
// DescribeSet, built.
std::vector<BuiltCabinet> BuildSet(const std::vector<SetFolder>& folders,
                                   const SetOptions& options = {});
// The names DescribeSet gives cabinet `index`.
std::string SetCabinetName(const SetOptions& options, size_t index);

// Writes each cabinet as `directory` + "/" + name; false on any failure.
bool WriteToDirectory(const std::vector<BuiltCabinet>& cabinets, const std::string& directory);
bool WriteFile(const std::string& path, const Bytes& bytes);
// Puts each cabinet into MemoryFiles as `prefix` + name.
void PutInMemory(const std::vector<BuiltCabinet>& cabinets, const std::string& prefix = "");

}  // namespace quillo::test
