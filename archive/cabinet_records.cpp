#include "archive/cabinet_records.h"

#include <memory>

namespace quillo::archive {
namespace {

// The answer for a read that did not give every byte asked for.
ArchiveResult ShortRead(bool failed, ArchiveResult otherwise) {
  return failed ? ArchiveReadFailed : otherwise;
}

// Passes over `count` bytes by reading them, so that bytes missing at the end are noticed.
bool SkipBytes(RecordReader& reader, uint32_t count, bool* failed) {
  uint8_t scratch[256];
  while (count > 0) {
    const uint32_t step = count < sizeof scratch ? count : sizeof scratch;
    if (!reader.Read(scratch, step, failed)) return false;
    count -= step;
  }
  return true;
}

ArchiveResult ReadText(RecordReader& reader, std::string* text) {
  char buffer[TextCapacity];
  bool failed = false;
  if (!reader.ReadText(buffer, sizeof buffer, &failed)) return ShortRead(failed, ArchiveCorrupt);
  *text = buffer;
  return ArchiveOk;
}

ArchiveResult ReadHeaderPart(RecordReader& reader, Member* member, uint32_t* detail) {
  uint8_t bytes[HeaderSize];
  bool failed = false;
  if (!reader.Read(bytes, HeaderSize, &failed)) return ShortRead(failed, ArchiveNotACabinet);
  member->header = DecodeHeader(bytes);
  const CFHEADER& header = member->header;
  if (header.signature != CabinetSignature) return ArchiveNotACabinet;
  if (header.VersionWord() != CabinetVersion) {
    *detail = header.VersionWord();
    return ArchiveUnsupportedVersion;
  }
  if ((header.flags & HasReserve) != 0) {
    uint8_t sizes[ReserveFieldsSize];
    if (!reader.Read(sizes, ReserveFieldsSize, &failed))
      return ShortRead(failed, ArchiveNotACabinet);
    member->headerReserve = ReadLe16(sizes);
    member->folderReserve = sizes[2];
    member->dataReserve = sizes[3];
    if (!SkipBytes(reader, member->headerReserve, &failed))
      return ShortRead(failed, ArchiveNotACabinet);
  }
  ArchiveResult result = ArchiveOk;
  if ((header.flags & HasPrevCabinet) != 0) {
    if ((result = ReadText(reader, &member->prevCabinet)) != ArchiveOk) return result;
    if ((result = ReadText(reader, &member->prevDisk)) != ArchiveOk) return result;
  }
  if ((header.flags & HasNextCabinet) != 0) {
    if ((result = ReadText(reader, &member->nextCabinet)) != ArchiveOk) return result;
    if ((result = ReadText(reader, &member->nextDisk)) != ArchiveOk) return result;
  }
  return ArchiveOk;
}

ArchiveResult ReadFolderTable(RecordReader& reader, Member* member) {
  for (uint32_t i = 0; i < member->header.folderCount; ++i) {
    uint8_t bytes[FolderFixedSize];
    bool failed = false;
    if (!reader.Read(bytes, FolderFixedSize, &failed) ||
        !SkipBytes(reader, member->folderReserve, &failed))
      return ShortRead(failed, ArchiveCorrupt);
    member->folders.push_back(DecodeFolder(bytes));
  }
  return ArchiveOk;
}

ArchiveResult ReadFileTable(RecordReader& reader, Member* member) {
  if (!reader.Seek(member->header.firstFileOffset)) return ArchiveReadFailed;
  for (uint32_t i = 0; i < member->header.fileCount; ++i) {
    uint8_t bytes[FileFixedSize];
    bool failed = false;
    if (!reader.Read(bytes, FileFixedSize, &failed)) return ShortRead(failed, ArchiveCorrupt);
    FileRecord file{DecodeFile(bytes), {}};
    if (const ArchiveResult result = ReadText(reader, &file.name); result != ArchiveOk)
      return result;
    member->files.push_back(std::move(file));
  }
  return ArchiveOk;
}

}  // namespace

ArchiveResult ReadCabinetRecords(const ArchiveIo* io, const char* path, Member* member,
                                 uint32_t* detail) {
  // The reader's buffer is large; it lives on the heap only while the records are read.
  auto reader = std::make_unique<RecordReader>();
  if (!reader->Open(io, path)) return ArchiveNotFound;
  ArchiveResult result = ReadHeaderPart(*reader, member, detail);
  if (result == ArchiveOk) result = ReadFolderTable(*reader, member);
  if (result == ArchiveOk) result = ReadFileTable(*reader, member);
  member->status = result;
  return result;
}

}  // namespace quillo::archive
