// The record-by-record cabinet writer.
#include "tests/support/cabinet_builder.h"

#include <algorithm>

namespace quillo::test {

namespace {

// These three bits do double duty: FlagsWord sets them from what the setters were given, and
// OptionalPart reads them back to decide which parts to write.
constexpr uint16_t PrevBit = 0x0001;
constexpr uint16_t NextBit = 0x0002;
constexpr uint16_t ReserveBit = 0x0004;
// Six 32-bit fields, two version bytes and five 16-bit fields: 24 + 2 + 10 = 36. Build starts its
// offsets here, so the header it writes must keep this length.
constexpr size_t FixedHeaderSize = 36;

// Low byte first, whatever the host's byte order: 0x1234 goes out as 34 12.
void PutLe16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32(Bytes& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<uint8_t>(value >> shift));
}

void Append(Bytes& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

Bytes Terminated(const std::string& text) {
  Bytes bytes = ToBytes(text);
  bytes.push_back(0);
  return bytes;
}

// Reserve contents nobody gave: a recognisable sequence starting at `first`.
Bytes Pattern(size_t size, uint8_t first) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// Different starts let a test tell the two reserves apart in the bytes: a folder reserve of 3 is
// 80 81 82, a data reserve of 2 is C0 C1.
constexpr uint8_t FolderReservePattern = 0x80;
constexpr uint8_t DataReservePattern = 0xC0;

// Build calls this both to measure a file record and to write it, so the name has the same length
// in both passes.
Bytes NameField(const FileEntry& file) {
  return file.rawName ? *file.rawName : Terminated(file.name);
}

}  // namespace

// ---- Folder ------------------------------------------------------------------------------

DataBlock& Folder::Stored(const Bytes& bytes) {
  // The size field has 16 bits, so a larger size keeps only its low 16 bits. Filling
  // `uncompressed` lets a following Mszip block use these bytes as its dictionary.
  DataBlock& block = Raw(bytes, static_cast<uint16_t>(bytes.size()));
  block.uncompressed = bytes;
  return block;
}

DataBlock& Folder::Mszip(const Bytes& bytes, MszipOptions options) {
  // Taken before Raw appends the new block; afterwards blocks.back() would be that block, whose
  // `uncompressed` is still empty.
  Bytes dictionary = blocks.empty() ? Bytes() : blocks.back().uncompressed;
  DataBlock& block = Raw(MszipBlockData(bytes, dictionary, options.level, options.strategy),
                         static_cast<uint16_t>(bytes.size()));
  block.uncompressed = bytes;
  return block;
}

DataBlock& Folder::Raw(const Bytes& data, uint16_t uncompressedSize) {
  DataBlock& block = blocks.emplace_back();
  block.data = data;
  block.uncompressedSize = uncompressedSize;
  return block;
}

Bytes Folder::UncompressedBytes() const {
  Bytes bytes;
  // Blocks made by Raw add nothing here unless the caller has filled in their `uncompressed`.
  for (const DataBlock& block : blocks)
    Append(bytes, block.uncompressed);
  return bytes;
}

// ---- Header setters ----------------------------------------------------------------------

CabinetBuilder& CabinetBuilder::Signature(uint32_t value) {
  signature_ = value;
  return *this;
}
CabinetBuilder& CabinetBuilder::Version(uint8_t minor, uint8_t major) {
  versionMinor_ = minor;
  versionMajor_ = major;
  return *this;
}
CabinetBuilder& CabinetBuilder::Flags(uint16_t value) {
  flags_ = value;
  return *this;
}
CabinetBuilder& CabinetBuilder::ExtraFlags(uint16_t bits) {
  // Replaces the bits of an earlier call rather than adding to them.
  extraFlags_ = bits;
  return *this;
}
CabinetBuilder& CabinetBuilder::SetId(uint16_t value) {
  setId_ = value;
  return *this;
}
CabinetBuilder& CabinetBuilder::CabinetIndex(uint16_t value) {
  cabinetIndex_ = value;
  return *this;
}
CabinetBuilder& CabinetBuilder::Reserved(uint32_t reserved1, uint32_t reserved2,
                                         uint32_t reserved3) {
  // The three values do not lie together in the file: Build writes them after the signature, after
  // the cabinet size and after the first file offset.
  reserved_[0] = reserved1;
  reserved_[1] = reserved2;
  reserved_[2] = reserved3;
  return *this;
}
CabinetBuilder& CabinetBuilder::CabinetSizeField(uint32_t value) {
  cabinetSizeField_ = value;
  return *this;
}
CabinetBuilder& CabinetBuilder::FirstFileOffsetField(uint32_t value) {
  firstFileOffsetField_ = value;
  return *this;
}
CabinetBuilder& CabinetBuilder::FolderCountField(uint16_t value) {
  folderCountField_ = value;
  return *this;
}
CabinetBuilder& CabinetBuilder::FileCountField(uint16_t value) {
  fileCountField_ = value;
  return *this;
}

// Like the other reserve setters this turns hasReserve_ on, and none turns it off again: a later
// size of 0 still leaves the computed flag set.
CabinetBuilder& CabinetBuilder::HeaderReserve(const Bytes& bytes) {
  hasReserve_ = true;
  headerReserve_ = bytes;
  return *this;
}
CabinetBuilder& CabinetBuilder::FolderReserveSize(uint8_t size) {
  hasReserve_ = true;
  folderReserveSize_ = size;
  return *this;
}
CabinetBuilder& CabinetBuilder::DataReserveSize(uint8_t size) {
  hasReserve_ = true;
  dataReserveSize_ = size;
  return *this;
}
CabinetBuilder& CabinetBuilder::EmptyReserve() {
  hasReserve_ = true;
  return *this;
}
CabinetBuilder& CabinetBuilder::HeaderReserveSizeField(uint16_t value) {
  hasReserve_ = true;
  // Changes only the number written. OptionalPart still appends headerReserve_ in full, so the two
  // can disagree on purpose.
  headerReserveSizeField_ = value;
  return *this;
}

CabinetBuilder& CabinetBuilder::PrevCabinet(const std::string& cabinet, const std::string& disk) {
  return PrevCabinetRaw(Terminated(cabinet), Terminated(disk));
}
CabinetBuilder& CabinetBuilder::NextCabinet(const std::string& cabinet, const std::string& disk) {
  return NextCabinetRaw(Terminated(cabinet), Terminated(disk));
}
// Both fields are set together because FlagsWord looks only at the cabinet name to decide whether
// the neighbour exists.
CabinetBuilder& CabinetBuilder::PrevCabinetRaw(const Bytes& cabinet, const Bytes& disk) {
  prevCabinet_ = cabinet;
  prevDisk_ = disk;
  return *this;
}
CabinetBuilder& CabinetBuilder::NextCabinetRaw(const Bytes& cabinet, const Bytes& disk) {
  nextCabinet_ = cabinet;
  nextDisk_ = disk;
  return *this;
}
// The flags word does not follow from these bytes; bits that should describe them have to come
// from Flags, ExtraFlags or the other setters.
CabinetBuilder& CabinetBuilder::RawOptionalPart(const Bytes& bytes) {
  rawOptionalPart_ = bytes;
  return *this;
}

// ---- Records -----------------------------------------------------------------------------

Folder& CabinetBuilder::AddFolder(uint16_t compressionType) {
  folders_.emplace_back();
  folders_.back().compressionType = compressionType;
  return folders_.back();
}

FileEntry& CabinetBuilder::AddFile(const FileEntry& file) {
  return files_.emplace_back(file);
}

FileEntry& CabinetBuilder::AddFile(const std::string& name, uint32_t fileSize,
                                   uint32_t folderOffset, uint16_t folderIndex) {
  FileEntry& file = files_.emplace_back();
  file.name = name;
  file.fileSize = fileSize;
  file.folderOffset = folderOffset;
  file.folderIndex = folderIndex;
  return file;
}

Folder& CabinetBuilder::AddFolderWithFiles(uint16_t compressionType,
                                           const std::vector<Content>& files,
                                           MszipOptions options) {
  Folder& folder = AddFolder(compressionType);
  // Taken after AddFolder, so the last index is the new folder's own.
  uint16_t folderIndex = static_cast<uint16_t>(folders_.size() - 1);
  Bytes joined;
  for (const Content& file : files) {
    // The offset is the length joined so far, read before this file's data are appended. Files of
    // 40000 and 1000 bytes get offsets 0 and 40000; an empty file shares its offset with the file
    // after it.
    AddFile(file.name, static_cast<uint32_t>(file.data.size()),
            static_cast<uint32_t>(joined.size()), folderIndex);
    Append(joined, file.data);
  }
  // Blocks are cut from the joined bytes, not per file, so one block can hold the end of one file
  // and the start of the next. 41000 bytes give blocks of 32768 and 8232; no bytes give no block.
  for (size_t start = 0; start < joined.size(); start += MaxBlockSize) {
    Bytes chunk(joined.begin() + static_cast<std::ptrdiff_t>(start),
                joined.begin() + static_cast<std::ptrdiff_t>(
                                     std::min<size_t>(joined.size(), start + MaxBlockSize)));
    // Only the low four bits choose: 0x0011 still deflates. Any other method number is written
    // into the folder as given, but its blocks hold plain bytes.
    if ((compressionType & 0x000F) == TypeMszip) {
      folder.Mszip(chunk, options);
    } else {
      folder.Stored(chunk);
    }
  }
  return folder;
}

CabinetBuilder& CabinetBuilder::TruncateAt(size_t size) {
  truncateAt_ = size;
  return *this;
}

// ---- Output ------------------------------------------------------------------------------

uint16_t CabinetBuilder::FlagsWord() const {
  uint16_t flags = 0;
  if (flags_) {
    flags = *flags_;
  } else {
    if (prevCabinet_) flags |= PrevBit;
    if (nextCabinet_) flags |= NextBit;
    if (hasReserve_) flags |= ReserveBit;
  }
  return static_cast<uint16_t>(flags | extraFlags_);
}

// Follows the flags word, not the setters, so that the header and the bytes behind it agree even
// when the flags were forced. The order is fixed: reserve, previous cabinet, next cabinet.
Bytes CabinetBuilder::OptionalPart() const {
  if (rawOptionalPart_) return *rawOptionalPart_;
  uint16_t flags = FlagsWord();
  Bytes part;
  if ((flags & ReserveBit) != 0) {
    PutLe16(part, headerReserveSizeField_.value_or(static_cast<uint16_t>(headerReserve_.size())));
    part.push_back(folderReserveSize_);
    part.push_back(dataReserveSize_);
    Append(part, headerReserve_);
  }
  // One NUL, the shortest valid name field. It stands in where a flag was forced on but no
  // neighbour was given.
  const Bytes empty = {0};
  if ((flags & PrevBit) != 0) {
    Append(part, prevCabinet_.value_or(empty));
    Append(part, prevDisk_.value_or(empty));
  }
  if ((flags & NextBit) != 0) {
    Append(part, nextCabinet_.value_or(empty));
    Append(part, nextDisk_.value_or(empty));
  }
  return part;
}

// Runs a whole Build and drops the bytes, so the offsets are the ones a real build would use.
CabinetLayout CabinetBuilder::Layout() const {
  CabinetLayout layout;
  Build(&layout);
  return layout;
}

// Works in two passes: the first walks the records and adds up their offsets, the second writes
// them in the same order. A change to the size of a record must be made in both, or the offsets
// stored in the header and folder records no longer point at the data.
Bytes CabinetBuilder::Build(CabinetLayout* layoutOut) const {
  // Reserves nobody gave explicitly exist only when the cabinet says it has them.
  bool reservesWritten = rawOptionalPart_.has_value() || (FlagsWord() & ReserveBit) != 0;
  Bytes folderReserve = Pattern(reservesWritten ? folderReserveSize_ : 0, FolderReservePattern);
  Bytes dataReserve = Pattern(reservesWritten ? dataReserveSize_ : 0, DataReservePattern);

  CabinetLayout layout;
  Bytes optional = OptionalPart();
  layout.optionalPart = FixedHeaderSize;
  layout.folderTable = layout.optionalPart + optional.size();
  // For one folder, a file named "f" and a stored block "abc", without optional part: folder at
  // 36, file at 44, block at 44 + 16 + 2 = 62, end at 62 + 8 + 3 = 73.
  size_t position = layout.folderTable;
  for (const Folder& folder : folders_) {
    layout.folders.push_back(position);
    // 8 is the fixed part of a folder record: a 32-bit offset and two 16-bit fields. A folder's
    // own reserve, even an empty one, takes the place of the pattern.
    position += 8 + folder.reserve.value_or(folderReserve).size();
  }
  layout.firstFile = position;
  for (const FileEntry& file : files_) {
    layout.files.push_back(position);
    // 16 is the fixed part of a file record: two 32-bit and four 16-bit fields.
    position += 16 + NameField(file).size();
  }
  std::vector<size_t> firstBlock;
  for (const Folder& folder : folders_) {
    // Recorded even for a folder without blocks; its offset is then where the next folder's blocks
    // start, or the end of the cabinet.
    firstBlock.push_back(position);
    layout.blocks.emplace_back();
    for (const DataBlock& block : folder.blocks) {
      layout.blocks.back().push_back(position);
      position += 8 + block.reserve.value_or(dataReserve).size() + block.data.size();
    }
  }
  layout.size = position;

  Bytes out;
  out.reserve(position);
  PutLe32(out, signature_);
  PutLe32(out, reserved_[0]);
  // An overridden field changes only the number written here; the records stay where the first
  // pass put them.
  PutLe32(out, cabinetSizeField_.value_or(static_cast<uint32_t>(layout.size)));
  PutLe32(out, reserved_[1]);
  PutLe32(out, firstFileOffsetField_.value_or(static_cast<uint32_t>(layout.firstFile)));
  PutLe32(out, reserved_[2]);
  out.push_back(versionMinor_);
  out.push_back(versionMajor_);
  PutLe16(out, folderCountField_.value_or(static_cast<uint16_t>(folders_.size())));
  PutLe16(out, fileCountField_.value_or(static_cast<uint16_t>(files_.size())));
  PutLe16(out, FlagsWord());
  PutLe16(out, setId_);
  PutLe16(out, cabinetIndex_);
  Append(out, optional);

  for (size_t i = 0; i < folders_.size(); ++i) {
    const Folder& folder = folders_[i];
    PutLe32(out, folder.firstBlockOffsetField.value_or(static_cast<uint32_t>(firstBlock[i])));
    PutLe16(out, folder.blockCountField.value_or(static_cast<uint16_t>(folder.blocks.size())));
    PutLe16(out, folder.compressionType);
    Append(out, folder.reserve.value_or(folderReserve));
  }
  for (const FileEntry& file : files_) {
    PutLe32(out, file.fileSize);
    PutLe32(out, file.folderOffset);
    PutLe16(out, file.folderIndex);
    PutLe16(out, file.date);
    PutLe16(out, file.time);
    PutLe16(out, file.attributes);
    Append(out, NameField(file));
  }
  for (const Folder& folder : folders_) {
    for (const DataBlock& block : folder.blocks) {
      const Bytes& reserve = block.reserve.value_or(dataReserve);
      // The checksum covers the size as written, so a block with an overridden compressedSizeField
      // still carries a checksum that matches its header.
      uint16_t compressedSize =
          block.compressedSizeField.value_or(static_cast<uint16_t>(block.data.size()));
      uint32_t checksum =
          BlockChecksum(compressedSize, block.uncompressedSize, reserve, block.data);
      // Zero and Wrong alter the computed value, but an explicit checksumValue wins over both.
      if (block.checksum == Checksum::Zero) checksum = 0;
      if (block.checksum == Checksum::Wrong) checksum ^= 1;
      PutLe32(out, block.checksumValue.value_or(checksum));
      PutLe16(out, compressedSize);
      PutLe16(out, block.uncompressedSize);
      Append(out, reserve);
      Append(out, block.data);
    }
  }
  // Only ever shortens. The cabinet size field was written before the cut and still gives the full
  // length, as does layout.size.
  if (truncateAt_ && *truncateAt_ < out.size()) out.resize(*truncateAt_);
  if (layoutOut != nullptr) *layoutOut = layout;
  return out;
}

}  // namespace quillo::test
