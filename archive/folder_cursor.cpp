#include "archive/folder_cursor.h"

#include <cstring>

#include "archive/failure.h"
#include "cabinet/data_block.h"
#include "os/heap.h"

namespace quillo::archive {
namespace {

// Decoding again what was decoded before, when no caller asked to go back (records that
// overlap), may cost this much beyond the bytes delivered before it fails: the work stays
// linear in the bytes delivered.
constexpr uint64_t RedecodeAllowance = uint64_t{16} << 20;

struct Serving {
  Archive* archive;
  size_t entry;
  uint32_t folder;
  Place Here() const {
    const FolderCursor& cursor = archive->cursor;
    const uint32_t cabinet = archive->folders[folder].parts[cursor.part].cabinet;
    return {static_cast<int32_t>(cabinet), static_cast<int32_t>(folder),
            static_cast<int32_t>(cursor.nextBlock), static_cast<int32_t>(entry)};
  }
  ArchiveResult FailHere(ArchiveResult result) const { return Fail(archive, result, Here()); }
  // A read that did not give every byte: the stream failed, or the cabinet ends early.
  ArchiveResult FailShortRead(bool failed) const {
    return failed ? FailStream(archive, ArchiveReadFailed, Here()) : FailHere(ArchiveCorrupt);
  }
};

// Opens the cabinet of the cursor's part and moves to the part's first block. A part without
// blocks needs nothing from its cabinet, which is not opened: a folder running through many
// such parts costs no opens each time it restarts.
ArchiveResult EnterPart(const Serving& serving) {
  Archive* archive = serving.archive;
  FolderCursor& cursor = archive->cursor;
  const SetFolder& folder = archive->folders[serving.folder];
  const FolderPart& part = folder.parts[cursor.part];
  // A folder is one stream of one method: a later part that claims another is not its own.
  if (part.typeWord != folder.parts[0].typeWord) return serving.FailHere(ArchiveCorrupt);
  cursor.blocksLeft = part.blockCount;
  if (part.blockCount == 0) return ArchiveOk;
  if (!cursor.reader.IsOpen() || cursor.readerCabinet != part.cabinet) {
    cursor.reader.Close();
    if (!cursor.reader.Open(&archive->io, archive->members[part.cabinet].path.c_str()))
      return FailStream(archive, ArchiveNotFound, serving.Here());
    cursor.readerCabinet = part.cabinet;
  }
  if (!cursor.reader.Seek(part.firstBlockOffset))
    return FailStream(archive, ArchiveReadFailed, serving.Here());
  return ArchiveOk;
}

// Makes the next block record of the folder the one to read, changing part when this one's
// blocks are used up.
ArchiveResult ReachNextRecord(const Serving& serving) {
  Archive* archive = serving.archive;
  FolderCursor& cursor = archive->cursor;
  const SetFolder& folder = archive->folders[serving.folder];
  while (cursor.blocksLeft == 0) {
    if (cursor.part + 1 >= folder.parts.size()) {
      if (folder.tailMissing)
        return Fail(archive, ArchiveMemberMissing,
                    {folder.missingAfter, static_cast<int32_t>(serving.folder),
                     static_cast<int32_t>(cursor.nextBlock), static_cast<int32_t>(serving.entry)});
      return serving.FailHere(ArchiveCorrupt);
    }
    ++cursor.part;
    if (const ArchiveResult result = EnterPart(serving); result != ArchiveOk) return result;
  }
  return ArchiveOk;
}

// Reads one block record and its data behind the `joined` bytes already in the input buffer,
// verifying its checksum. *record is its header.
ArchiveResult ReadBlockPart(const Serving& serving, uint32_t limit, uint32_t* joined,
                            CFDATA* record) {
  Archive* archive = serving.archive;
  FolderCursor& cursor = archive->cursor;
  if (const ArchiveResult result = ReachNextRecord(serving); result != ArchiveOk) return result;
  const Member& member = archive->members[cursor.readerCabinet];
  uint8_t header[LargestDataHeader];
  const uint32_t headerSize = DataFixedSize + member.dataReserve;
  bool failed = false;
  if (!cursor.reader.Read(header, headerSize, &failed)) return serving.FailShortRead(failed);
  *record = DecodeData(header);
  if (!PartFits(*joined, record->compressedSize, limit)) return serving.FailHere(ArchiveCorrupt);
  uint8_t* data = archive->input.data() + *joined;
  if (!cursor.reader.Read(data, record->compressedSize, &failed))
    return serving.FailShortRead(failed);
  if (!ChecksumHolds(header, headerSize, data, record->compressedSize))
    return serving.FailHere(ArchiveChecksumMismatch);
  *joined += record->compressedSize;
  --cursor.blocksLeft;
  ++cursor.nextBlock;
  return ArchiveOk;
}

// Decodes the joined block in the input buffer into the window with the folder's method, making
// that method's decoder first when no block of it was decoded before.
ArchiveResult Decode(const Serving& serving, const CompressionMethod& method, uint32_t joined,
                     uint16_t expected, Place place) {
  Archive* archive = serving.archive;
  MethodDecoder& slot = archive->decoders[MethodSlot(&method)];
  if (!slot.made) {
    if (!method.create(os::HeapAllocate, os::HeapRelease, &slot.decoder))
      return Fail(archive, ArchiveNoMemory, place);
    slot.made = true;
  }
  // Every method's bytes go into the window, stored ones too: a later MSZIP folder's
  // back-references before its first byte read them.
  uint8_t* const output = NextBlockOutput(archive->window.data(), archive->windowAt);
  uint32_t count = LargestDecodedBlock;
  if (!method.decode(slot.decoder, archive->input.data(), joined, output, &count) ||
      count != expected)
    return Fail(archive, ArchiveDecodeFailed, place);
  if (method.storedAsDecoded) std::memcpy(output, archive->input.data(), joined);
  DecodedIntoWindow(archive->windowAt, count);
  return ArchiveOk;
}

// Makes the folder's next block the block in hand: its parts read, joined and decoded.
ArchiveResult NextBlock(const Serving& serving) {
  Archive* archive = serving.archive;
  FolderCursor& cursor = archive->cursor;
  // ServeEntry let only folders of a decoded method this far.
  const CompressionMethod& method = *DecodedMethod(archive->folders[serving.folder].info.typeWord);
  const uint32_t limit = method.inputSize;
  cursor.blockStart += cursor.blockSize;
  cursor.blockSize = 0;
  const Place first = serving.Here();
  uint32_t joined = 0;
  CFDATA record{};
  // A block split across cabinets is read part by part, joined in the input buffer.
  do {
    if (const ArchiveResult result = ReadBlockPart(serving, limit, &joined, &record);
        result != ArchiveOk)
      return result;
  } while (IsLeadingPart(record));
  if (const ArchiveResult result = Decode(serving, method, joined, record.uncompressedSize, first);
      result != ArchiveOk)
    return result;
  cursor.blockSize = record.uncompressedSize;
  if (cursor.charging) {
    archive->bytesRedecoded += cursor.blockSize;
    if (archive->bytesRedecoded > archive->bytesDelivered + RedecodeAllowance)
      return Fail(archive, ArchiveCorrupt, first);
  }
  return ArchiveOk;
}

ArchiveResult Restart(const Serving& serving) {
  Archive* archive = serving.archive;
  FolderCursor& cursor = archive->cursor;
  const SetFolder& folder = archive->folders[serving.folder];
  cursor.started = false;
  if (folder.startMissing)
    return Fail(archive, ArchiveMemberMissing,
                {folder.missingBefore, static_cast<int32_t>(serving.folder), 0,
                 static_cast<int32_t>(serving.entry)});
  cursor.folder = serving.folder;
  cursor.part = 0;
  cursor.nextBlock = 0;
  cursor.blockStart = 0;
  cursor.blockSize = 0;
  cursor.failed = false;
  const CompressionMethod* method = DecodedMethod(folder.info.typeWord);
  const MethodDecoder& slot = archive->decoders[MethodSlot(method)];
  if (slot.made && !method->reset(slot.decoder))
    return Fail(archive, ArchiveDecodeFailed, serving.Here());
  if (const ArchiveResult result = EnterPart(serving); result != ArchiveOk) return result;
  cursor.started = true;
  return ArchiveOk;
}

// Remembers a failure inside the folder so that the entries behind it share it.
ArchiveResult Remember(Archive* archive, ArchiveResult result) {
  FolderCursor& cursor = archive->cursor;
  cursor.failed = true;
  cursor.failedAt = cursor.blockStart + cursor.blockSize;
  cursor.failure = archive->error;
  return result;
}

// Makes the cursor able to give the folder's bytes from `position` on, restarting the folder
// when the block in hand lies beyond it or the folder failed there. A restart that no caller
// asked for (`requested` false: records that overlap) is charged against the bytes delivered.
ArchiveResult Reach(const Serving& serving, uint64_t position, bool requested) {
  FolderCursor& cursor = serving.archive->cursor;
  const bool sameFolder = cursor.started && cursor.folder == serving.folder;
  const bool restart = !sameFolder || cursor.failed || position < cursor.blockStart;
  if (restart) {
    if (const ArchiveResult result = Restart(serving); result != ArchiveOk) return result;
  }
  cursor.charging = restart && !requested;
  cursor.lastEntry = serving.entry;
  ++cursor.serial;
  return ArchiveOk;
}

}  // namespace

ArchiveResult BeginEntry(Archive* archive, size_t index, EntryRange* range) {
  const Entry& entry = archive->entries[index];
  *range = {index, entry.info.folder, entry.info.folderOffset,
            uint64_t{entry.info.folderOffset} + entry.info.size, 0};
  const Place place{static_cast<int32_t>(entry.info.firstCabinet), static_cast<int32_t>(entry.info.folder),
                    NoPlace, static_cast<int32_t>(index)};
  // An empty file needs no data, so neither its folder nor its method matters.
  if (entry.info.size == 0) return ArchiveOk;
  if (entry.info.folder == NoFolder) return Fail(archive, ArchiveCorrupt, place);
  if (entry.overlapped != NoEntry)
    return Fail(archive, ArchiveEntryOverlaps, place, entry.overlapped);
  if (DecodedMethod(archive->folders[entry.info.folder].info.typeWord) == nullptr)
    return Fail(archive, ArchiveUnsupportedMethod, place);

  const FolderCursor& cursor = archive->cursor;
  const bool sameFolder = cursor.started && cursor.folder == entry.info.folder;
  const bool goingBack = !sameFolder || index <= cursor.lastEntry;
  if (sameFolder && !goingBack && cursor.failed && range->end > cursor.failedAt) {
    ArchiveError shared = cursor.failure;
    shared.entry = static_cast<int32_t>(index);
    return Fail(archive, shared.result, {shared.cabinet, shared.folder, shared.block, shared.entry},
                shared.detail, shared.systemError);
  }
  if (const ArchiveResult result =
          Reach({archive, index, entry.info.folder}, range->position, goingBack);
      result != ArchiveOk)
    return result;
  range->serial = cursor.serial;
  return ArchiveOk;
}

ArchiveResult NextPiece(Archive* archive, EntryRange* range, size_t most, const uint8_t** data,
                        size_t* size) {
  *size = 0;
  if (range->position >= range->end || most == 0) return ArchiveOk;
  FolderCursor& cursor = archive->cursor;
  const Serving serving{archive, range->entry, range->folder};
  // Another entry moved the cursor since, or it was stopped (its stream moved): back to this
  // one's place, as going back does.
  if (range->serial != cursor.serial || !cursor.started) {
    if (const ArchiveResult result = Reach(serving, range->position, true); result != ArchiveOk)
      return result;
    range->serial = cursor.serial;
  }
  while (range->position >= cursor.blockStart + cursor.blockSize) {
    if (const ArchiveResult result = NextBlock(serving); result != ArchiveOk)
      return Remember(archive, result);
  }
  cursor.charging = false;
  const uint64_t blockEnd = cursor.blockStart + cursor.blockSize;
  const uint64_t stop = range->end < blockEnd ? range->end : blockEnd;
  const uint64_t available = stop - range->position;
  *size = available < most ? static_cast<size_t>(available) : most;
  *data = archive->window.data() + archive->windowAt.offset + (range->position - cursor.blockStart);
  range->position += *size;
  archive->bytesDelivered += *size;
  return ArchiveOk;
}

ArchiveResult ServeEntry(Archive* archive, size_t index, ByteSink sink, void* context) {
  EntryRange range{};
  if (const ArchiveResult result = BeginEntry(archive, index, &range); result != ArchiveOk)
    return result;
  while (range.position < range.end) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (const ArchiveResult result = NextPiece(archive, &range, SIZE_MAX, &data, &size);
        result != ArchiveOk)
      return result;
    if (const ArchiveResult result = sink(archive, context, data, size); result != ArchiveOk)
      return result;
  }
  return ArchiveOk;
}

void ReleaseDecoding(Archive* archive) {
  archive->cursor.reader.Close();
  for (size_t slot = 0; slot < CompressionMethodCount; ++slot) {
    MethodDecoder& made = archive->decoders[slot];
    if (made.made) CompressionMethods[slot].release(made.decoder);
    made = MethodDecoder{};
  }
}

}  // namespace quillo::archive
