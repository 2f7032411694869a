// A folder's stored and decoded sizes, read from its data block headers.
#include "archive/archive_state.h"
#include "archive/failure.h"
#include "cabinet/data_block.h"

namespace quillo {
namespace {

// Walks every block record of the folder, cabinet by cabinet, skipping the data behind each
// header. `reader` is the cursor's own, so no second stream is open at a time.
ArchiveResult SumBlockHeaders(Archive* archive, uint32_t index, uint64_t* stored,
                              uint64_t* decoded) {
  const archive::SetFolder& folder = archive->folders[index];
  archive::Place place{archive::NoPlace, static_cast<int32_t>(index), archive::NoPlace,
                       archive::NoPlace};
  if (folder.startMissing || folder.tailMissing) {
    place.cabinet = folder.startMissing ? folder.missingBefore : folder.missingAfter;
    return archive::Fail(archive, ArchiveMemberMissing, place);
  }
  archive::RecordReader& reader = archive->cursor.reader;
  int32_t block = 0;
  for (const archive::FolderPart& part : folder.parts) {
    const archive::Member& member = archive->members[part.cabinet];
    place.cabinet = static_cast<int32_t>(part.cabinet);
    if (!reader.IsOpen() || archive->cursor.readerCabinet != part.cabinet) {
      reader.Close();
      if (!reader.Open(&archive->io, member.path.c_str()))
        return archive::Fail(archive, ArchiveNotFound, place);
      archive->cursor.readerCabinet = part.cabinet;
    }
    uint64_t offset = part.firstBlockOffset;
    const uint32_t headerSize = DataFixedSize + member.dataReserve;
    for (uint16_t i = 0; i < part.blockCount; ++i, ++block) {
      place.block = block;
      uint8_t header[LargestDataHeader];
      bool failed = false;
      if (!reader.Seek(offset)) return archive::Fail(archive, ArchiveReadFailed, place);
      if (!reader.Read(header, headerSize, &failed))
        return archive::Fail(archive, failed ? ArchiveReadFailed : ArchiveCorrupt, place);
      const CFDATA record = DecodeData(header);
      *stored += record.compressedSize;
      *decoded += record.uncompressedSize;  // 0 for the leading part of a split block
      offset += headerSize + record.compressedSize;
    }
  }
  return ArchiveOk;
}

}  // namespace

ArchiveResult ArchiveMeasureFolder(Archive* archive, size_t index, uint64_t* storedBytes,
                                   uint64_t* decodedBytes) {
  if (archive == nullptr || storedBytes == nullptr || decodedBytes == nullptr)
    return ArchiveBadArgument;
  if (archive->busy) return ArchiveBusy;
  archive::BeginOperation(archive);
  *storedBytes = 0;
  *decodedBytes = 0;
  if (index >= archive->folders.size()) {
    return archive::Fail(archive, ArchiveBadArgument,
                         {archive::NoPlace, archive::NoPlace, archive::NoPlace, archive::NoPlace});
  }
  // The cursor's stream is moved: decoding in hand starts its folder again next time.
  archive->cursor.started = false;
  archive->busy = true;
  const ArchiveResult result =
      SumBlockHeaders(archive, static_cast<uint32_t>(index), storedBytes, decodedBytes);
  archive->busy = false;
  if (result != ArchiveOk) {
    *storedBytes = 0;
    *decodedBytes = 0;
  }
  if (archive->closeAsked) ArchiveClose(archive);
  return result;
}

}  // namespace quillo
