/*
 * Fits compressed blocks into cabinets of limited size and encodes the tables that describe them.
 * Start comes first, then Place for the blocks in order, then Finish. PlaceIn adds a block to the
 * current member, cuts the member before it, splits it over two, or asks the caller to end the
 * folder; Cut writes the member out and begins the next with the files that run on. member_
 * gathers the cabinet being made, and nextEntry_ marks the first file not yet listed. Failures are
 * recorded in the writer, where PlaceIn looks for those that AddData does not return.
 */
#include "writer/set_layout.h"

#include <algorithm>
#include <cstring>

#include "cabinet/checksum.h"
#include "cabinet/format.h"
#include "cabinet/methods.h"
#include "writer/failure.h"
#include "writer/member_names.h"

namespace quillo::writer {
namespace {

constexpr uint64_t SingleCabinetLimit = 0xFFFFFFFF;  // its size and offsets are 32-bit
constexpr uint32_t MaxCabinetIndex = 0xFFFF;

uint64_t FileRecordBytes(const Entry& entry) {
  return FileFixedSize + entry.name.size() + 1;
}

}  // namespace

// limit_ is set from split_, so split_ has to stay declared before it in the class.
SetLayout::SetLayout(Writer* writer, std::vector<FolderPlan>* folders, uint16_t setId)
    : writer_(writer),
      folders_(folders),
      setId_(setId),
      split_(writer->options.maxCabinetSize != 0),
      limit_(split_ ? writer->options.maxCabinetSize : SingleCabinetLimit) {}

// A stream is still open here when a failure came between its opening and the close in
// WriteMember, which clears stream_ so that it is not closed twice.
SetLayout::~SetLayout() {
  if (stream_ != nullptr) writer_->output.close(writer_->output.context, stream_);
}

bool SetLayout::Failed(WriterResult result) {
  Fail(writer_, result, NoFile, static_cast<int32_t>(member_.index));
  return false;
}

uint64_t SetLayout::HeaderBytes(uint32_t index, bool hasNext) const {
  const WriterOptions& options = writer_->options;
  uint64_t size = HeaderSize;
  if (options.headerReserve != 0 || options.folderReserve != 0 || options.dataReserve != 0)
    size += ReserveFieldsSize + options.headerReserve;
  if (index > 0) {
    size += MemberName(writer_->cabinetName, index - 1, split_).size() + 1;
    size += DiskLabel(writer_->diskName, index - 1).size() + 1;
  }
  if (hasNext) {
    size += MemberName(writer_->cabinetName, index + 1, split_).size() + 1;
    size += DiskLabel(writer_->diskName, index + 1).size() + 1;
  }
  return size;
}

// The records' bytes as they stand, a member of a set counted with its neighbour's names (which
// the last one turns out not to need).
uint64_t SetLayout::TableBytes() const {
  if (!split_) return reservedTable_;
  return HeaderBytes(member_.index, true) +
         member_.parts.size() * (FolderFixedSize + writer_->options.folderReserve) +
         member_.recordBytes;
}

bool SetLayout::Start() {
  if (split_) return true;
  const std::vector<Entry>& entries = writer_->entries;
  if (entries.size() > MaxRecords || folders_->size() > MaxRecords)
    return Failed(WriterTooManyRecords);
  reservedTable_ =
      HeaderBytes(0, false) + folders_->size() * (FolderFixedSize + writer_->options.folderReserve);
  for (const Entry& entry : entries)
    reservedTable_ += FileRecordBytes(entry);
  stream_ = writer_->output.open(writer_->output.context, 0, writer_->cabinetName.c_str());
  if (stream_ == nullptr) return Failed(WriterWriteFailed);
  // The zeros move the stream past the tables, so the data records that follow land at the offsets
  // EncodeRecords later puts in the folder records.
  const std::vector<uint8_t> zeros(reservedTable_, 0);
  if (writer_->output.write(writer_->output.context, stream_, zeros.data(), zeros.size()) != 0)
    return Failed(WriterWriteFailed);
  return true;
}

// The data record of a block or of a part of one: its checksum covers the data, then the sizes
// and the (zero) reserve after the checksum field.
void SetLayout::AddData(const uint8_t* data, uint32_t size, uint16_t uncompressedSize) {
  const uint32_t reserve = writer_->options.dataReserve;
  uint8_t header[DataFixedSize + 255] = {};
  EncodeData({0, static_cast<uint16_t>(size), uncompressedSize}, header);
  const uint32_t checksum =
      ComputeChecksum(header + 4, 4 + reserve, ComputeChecksum(data, size, 0));
  WriteLe32(header, checksum);
  if (split_) {
    member_.data.insert(member_.data.end(), header, header + DataFixedSize + reserve);
    member_.data.insert(member_.data.end(), data, data + size);
  } else if (writer_->output.write(writer_->output.context, stream_, header,
                                   DataFixedSize + reserve) != 0 ||
             writer_->output.write(writer_->output.context, stream_, data, size) != 0) {
    Failed(WriterWriteFailed);
  }
  member_.dataSize += DataFixedSize + reserve + size;
  member_.parts.back().blockCount += 1;
}

// Moves nextEntry_ on, so a file gets its first record once; the repeated records of files that
// run on are made by Cut.
void SetLayout::ListRecords(size_t end) {
  for (; nextEntry_ < end; ++nextEntry_) {
    member_.records.push_back({nextEntry_, false, false});
    member_.recordBytes += FileRecordBytes(writer_->entries[nextEntry_]);
  }
}

SetLayout::Step SetLayout::Place(const BlockJob& block) {
  return PlaceIn(block, false);
}

// A true again tells that Cut has just run for this block. It stops a block too large for an empty
// member from cutting one member after another.
SetLayout::Step SetLayout::PlaceIn(const BlockJob& block, bool again) {
  const std::vector<Entry>& entries = writer_->entries;
  const uint64_t blockEnd = block.start + block.size;
  // The files whose first byte is in this block (and those of size 0 at the folder's end).
  size_t end = nextEntry_;
  uint64_t addedBytes = 0;
  // In a block from 0 to 32768, a file at offset 32768 waits for the next block, unless this is
  // the folder's last block and the file is an empty one at its end.
  while (end < entries.size() && entries[end].folder == block.folder &&
         (entries[end].folderOffset < blockEnd ||
          (block.last && entries[end].folderOffset == blockEnd))) {
    addedBytes += FileRecordBytes(entries[end]);
    ++end;
  }
  // After a cut that carried files over, their folder's part is already there and is continued,
  // not added again.
  const bool newPart = member_.parts.empty() || member_.parts.back().folder != block.folder;
  const uint64_t folderBytes = FolderFixedSize + writer_->options.folderReserve;
  const uint64_t table = TableBytes() + (split_ ? addedBytes + (newPart ? folderBytes : 0) : 0);
  const uint64_t record =
      block.size == 0 ? 0 : DataFixedSize + writer_->options.dataReserve + block.outputSize;
  const bool countsFit = member_.records.size() + (end - nextEntry_) <= MaxRecords &&
                         member_.parts.size() + (newPart ? 1 : 0) <= MaxRecords;
  const uint64_t used = table + member_.dataSize;

  if (countsFit && used + record <= limit_) {
    // dataSize is taken before AddData raises it, so it is the offset of the part's first data
    // record.
    if (newPart) member_.parts.push_back({block.folder, member_.dataSize, 0});
    ListRecords(end);
    if (block.size != 0) {
      AddData(block.output.data(), block.outputSize, static_cast<uint16_t>(block.size));
    }
    return writer_->errorRecorded ? Step::Failed : Step::Placed;
  }
  if (!split_) {
    Failed(countsFit ? WriterCabinetTooLarge : WriterTooManyRecords);
    return Step::Failed;
  }

  // The member is full before this block. At a folder's start it simply ends here, unless it
  // holds nothing yet (or has just begun), when the block is split instead.
  const bool cannotEndHere = again || (member_.dataSize == 0 && member_.records.empty());
  // None of this folder's files is listed yet, so the cut carries nothing over and the folder need
  // not be ended.
  if (block.start == 0 && !cannotEndHere) {
    if (!Cut(block.folder, block.start)) return Step::Failed;
    return PlaceIn(block, true);
  }
  const uint64_t header = DataFixedSize + writer_->options.dataReserve;
  // With a limit of 100000, 90000 used and a data header of 8, there is room for 9992 bytes; an
  // output of 20000 is split into 9992 and 10008. The tests before the subtractions keep them from
  // wrapping below zero, and the - 1 leaves at least one byte for the second part.
  const uint32_t firstPart =
      used + header < limit_ && block.size != 0
          ? static_cast<uint32_t>(std::min<uint64_t>(limit_ - used - header, block.outputSize - 1))
          : 0;
  // A split block's second part has to fit the next member beside the records carried there;
  // when it would not, the block goes whole to the next member (if this one holds anything).
  bool split = countsFit && firstPart != 0;
  if (split && !cannotEndHere) {
    // Foresees the next member's tables: its header with both neighbours' names, one folder, and a
    // record for the files with bytes after the block's start, including those this block would
    // list.
    uint64_t carried = HeaderBytes(member_.index + 1, true) + folderBytes;
    for (size_t i = 0; i < end; ++i) {
      const Entry& entry = entries[i];
      if (entry.folder == block.folder && entry.size != 0 &&
          entry.folderOffset + entry.size > block.start)
        carried += FileRecordBytes(entry);
    }
    split = carried + header + (block.outputSize - firstPart) <= limit_;
  }
  if (!split && cannotEndHere) {
    Failed(countsFit ? WriterSplitTooSmall : WriterTooManyRecords);
    return Step::Failed;
  }
  // The files that need the bytes after the end (the block's start, or the whole block when it
  // is split) run on into the next member, and their folder has to end with the last of them.
  const size_t lastListed = split ? end : nextEntry_;
  // If the block starts at 32768 and the last file listed ends at 40000 in a folder of 100000
  // bytes, the folder has to end at 40000. Nothing has been added for this block yet, so the
  // caller can shorten the folder and place the block anew.
  uint64_t folderEnd = block.start;
  if (lastListed != 0 && entries[lastListed - 1].folder == block.folder) {
    const Entry& last = entries[lastListed - 1];
    folderEnd = std::max<uint64_t>(folderEnd, last.folderOffset + last.size);
  }
  if ((*folders_)[block.folder].size != folderEnd) {
    endFolder_ = block.folder;
    endAt_ = folderEnd;
    return Step::EndFolder;
  }
  if (!split) {
    if (!Cut(block.folder, block.start)) return Step::Failed;
    return PlaceIn(block, true);
  }
  if (newPart) member_.parts.push_back({block.folder, member_.dataSize, 0});
  ListRecords(end);
  // The uncompressed size 0 marks a part whose rest is in the next cabinet; the second part
  // carries the real size.
  AddData(block.output.data(), firstPart, 0);
  if (writer_->errorRecorded || !Cut(block.folder, block.start)) return Step::Failed;
  const uint32_t secondPart = block.outputSize - firstPart;
  // This matters for a block that could not be put off, since the forecast above was skipped for
  // it. A block is spread over two members at most, so a second part that is still too large is an
  // error.
  if (TableBytes() + header + secondPart > limit_) {
    Failed(WriterSplitTooSmall);
    return Step::Failed;
  }
  AddData(block.output.data() + firstPart, secondPart, static_cast<uint16_t>(block.size));
  return writer_->errorRecorded ? Step::Failed : Step::Placed;
}

// Ends the member. The files of `folder` that have bytes after `decodedEnd` (the offset up to
// which the member's own blocks decode) run on into the next one, in that folder.
bool SetLayout::Cut(uint32_t folder, uint64_t decodedEnd) {
  if (member_.index == MaxCabinetIndex) return Failed(WriterTooManyCabinets);
  const std::vector<Entry>& entries = writer_->entries;
  Member next;
  next.index = member_.index + 1;
  for (Record& record : member_.records) {
    const Entry& entry = entries[record.entry];
    // With decodedEnd 32768, a file of 5000 bytes at offset 30000 ends at 35000 and is carried
    // over; one of 2768 bytes ends exactly at 32768 and is not.
    if (entry.folder != folder || entry.size == 0 ||
        entry.folderOffset + entry.size <= decodedEnd) {
      continue;
    }
    // Set before WriteMember encodes the record. The copy in the next member starts with fromPrev,
    // and gets toNext as well if the file runs on past that one too.
    record.toNext = true;
    if (next.parts.empty()) next.parts.push_back({entry.folder, 0, 0});
    next.records.push_back({record.entry, true, false});
    next.recordBytes += FileRecordBytes(entry);
  }
  if (!WriteMember(true)) return false;
  member_ = std::move(next);
  return true;
}

std::vector<uint8_t> SetLayout::EncodeRecords(bool hasNext, uint64_t* tableSize) {
  const WriterOptions& options = writer_->options;
  const std::vector<Entry>& entries = writer_->entries;
  const uint32_t index = member_.index;
  const bool reserves =
      options.headerReserve != 0 || options.folderReserve != 0 || options.dataReserve != 0;
  const uint64_t folderBytes = FolderFixedSize + options.folderReserve;
  const uint64_t firstFileOffset = HeaderBytes(index, hasNext) + member_.parts.size() * folderBytes;
  *tableSize = firstFileOffset + member_.recordBytes;

  // Every byte not written below (the reserves) stays zero.
  std::vector<uint8_t> bytes(*tableSize, 0);
  size_t at = 0;
  const auto putText = [&](const std::string& text) {
    std::memcpy(bytes.data() + at, text.c_str(), text.size() + 1);
    at += text.size() + 1;
  };
  CFHEADER header{};
  header.signature = CabinetSignature;
  header.cabinetSize = static_cast<uint32_t>(*tableSize + member_.dataSize);
  header.firstFileOffset = static_cast<uint32_t>(firstFileOffset);
  header.versionMinor = CabinetVersion & 0xFF;
  header.versionMajor = CabinetVersion >> 8;
  header.folderCount = static_cast<uint16_t>(member_.parts.size());
  header.fileCount = static_cast<uint16_t>(member_.records.size());
  header.flags =
      static_cast<uint16_t>((index > 0 ? HasPrevCabinet : 0) | (hasNext ? HasNextCabinet : 0) |
                            (reserves ? HasReserve : 0));
  header.setId = setId_;
  header.cabinetIndex = static_cast<uint16_t>(index);
  EncodeHeader(header, bytes.data());
  at = HeaderSize;
  if (reserves) {
    WriteLe16(bytes.data() + at, options.headerReserve);
    bytes[at + 2] = options.folderReserve;
    bytes[at + 3] = options.dataReserve;
    at += ReserveFieldsSize + options.headerReserve;
  }
  if (index > 0) {
    putText(MemberName(writer_->cabinetName, index - 1, split_));
    putText(DiskLabel(writer_->diskName, index - 1));
  }
  if (hasNext) {
    putText(MemberName(writer_->cabinetName, index + 1, split_));
    putText(DiskLabel(writer_->diskName, index + 1));
  }
  for (const Part& part : member_.parts) {
    const uint16_t type =
        (*folders_)[part.folder].method == WriterMszip ? MethodMszip : MethodStored;
    // firstBlock counts from the start of the member's data, so the table size is added: 5000
    // behind tables of 300 bytes gives 5300.
    EncodeFolder({static_cast<uint32_t>(*tableSize + part.firstBlock),
                  static_cast<uint16_t>(part.blockCount), type},
                 bytes.data() + at);
    at += folderBytes;
  }
  for (const Record& record : member_.records) {
    const Entry& entry = entries[record.entry];
    uint16_t folderIndex = 0;
    if (record.fromPrev && record.toNext) {
      folderIndex = ContinuedPrevAndNext;
    } else if (record.fromPrev) {
      folderIndex = ContinuedFromPrev;
    } else if (record.toNext) {
      folderIndex = ContinuedToNext;
    } else {
      // The index is the position among this member's parts, not the number in folders_. The
      // search ends because PlaceIn adds the part before it lists the files.
      while (member_.parts[folderIndex].folder != entry.folder)
        ++folderIndex;
    }
    EncodeFile({static_cast<uint32_t>(entry.size), entry.folderOffset, folderIndex, entry.date,
                entry.time, entry.attributes},
               bytes.data() + at);
    at += FileFixedSize;
    putText(entry.name);
  }
  return bytes;
}

bool SetLayout::WriteMember(bool hasNext) {
  const uint32_t index = member_.index;
  const std::string name = MemberName(writer_->cabinetName, index, split_);
  // Names grow with the number, as from disk9.cab to disk10.cab, so the next one is checked at
  // each member, before this one is written.
  if ((hasNext && MemberName(writer_->cabinetName, index + 1, split_).size() > MaxNameLength) ||
      (hasNext && DiskLabel(writer_->diskName, index + 1).size() > MaxNameLength)) {
    return Failed(WriterBadName);
  }
  uint64_t tableSize = 0;
  const std::vector<uint8_t> records = EncodeRecords(hasNext, &tableSize);
  const WriterOutput& output = writer_->output;
  if (split_) {
    stream_ = output.open(output.context, index, name.c_str());
    if (stream_ == nullptr) return Failed(WriterWriteFailed);
  } else if (tableSize != reservedTable_ || output.seek(output.context, stream_, 0) != 0) {
    // Tables of another size than the space reserved would overwrite data or leave a gap.
    return Failed(WriterWriteFailed);
  }
  bool written = output.write(output.context, stream_, records.data(), records.size()) == 0;
  if (written && split_ && !member_.data.empty())
    written = output.write(output.context, stream_, member_.data.data(), member_.data.size()) == 0;
  const bool closed = output.close(output.context, stream_) == 0;
  stream_ = nullptr;
  if (!written || !closed) return Failed(WriterWriteFailed);
  writer_->cabinetNames.push_back(name);
  return true;
}

// Without a next member the header drops the neighbour's names that TableBytes counted, so a set's
// last cabinet comes out smaller than planned, not larger.
bool SetLayout::Finish() {
  return WriteMember(false);
}

}  // namespace quillo::writer
