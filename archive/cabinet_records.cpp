#include "archive/cabinet_records.h"

#include <cstring>
#include <memory>
#include <new>

#include "cabinet/cabinet_front.h"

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

// The front of a cabinet as the archive keeps it: every part in the member, the header reserve
// passed over with this cabinet's own size.
struct RecordsSource {
  RecordReader& reader;
  Member* member;
  bool failed = false;
  ArchiveResult refusal = ArchiveOk;  // why one of the steps below said no

  bool Read(uint8_t* bytes, uint32_t count) { return reader.Read(bytes, count, &failed); }
  bool Accept(const CFHEADER&) const { return true; }
  bool TakeReserves(const ReserveSizes* sizes) {
    if (sizes == nullptr) return true;
    member->headerReserve = sizes->header;
    member->folderReserve = sizes->folder;
    member->dataReserve = sizes->data;
    if (SkipBytes(reader, sizes->header, &failed)) return true;
    refusal = ShortRead(failed, ArchiveNotACabinet);
    return false;
  }
  bool WantsName(FrontName) const { return true; }
  bool Name(FrontName name, bool present) {
    if (!present) return true;
    std::string* const texts[] = {&member->prevCabinet, &member->prevDisk, &member->nextCabinet,
                                  &member->nextDisk};
    refusal = ReadText(reader, texts[static_cast<int>(name)]);
    return refusal == ArchiveOk;
  }
};

ArchiveResult ReadHeaderPart(RecordReader& reader, Member* member, uint32_t* detail) {
  RecordsSource source{reader, member};
  switch (ReadCabinetFront(source, &member->header)) {
    case FrontFailure::None:
      return ArchiveOk;
    case FrontFailure::ShortHeader:
    case FrontFailure::ShortReserveFields:
      return ShortRead(source.failed, ArchiveNotACabinet);
    case FrontFailure::NoSignature:
      return ArchiveNotACabinet;
    case FrontFailure::UnsupportedVersion:
      *detail = member->header.VersionWord();
      return ArchiveUnsupportedVersion;
    case FrontFailure::Refused:
      break;
  }
  return source.refusal;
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

ArchiveResult ReadFileTable(RecordReader& reader, Member* member, NamePool* names) {
  if (!reader.Seek(member->header.firstFileOffset)) return ArchiveReadFailed;
  for (uint32_t i = 0; i < member->header.fileCount; ++i) {
    uint8_t bytes[FileFixedSize];
    char name[TextCapacity];
    bool failed = false;
    if (!reader.Read(bytes, FileFixedSize, &failed)) return ShortRead(failed, ArchiveCorrupt);
    if (!reader.ReadText(name, sizeof name, &failed)) return ShortRead(failed, ArchiveCorrupt);
    member->files.push_back({DecodeFile(bytes), AddName(names, name)});
  }
  // Held for the whole open: no room left over from growing.
  member->files.shrink_to_fit();
  return ArchiveOk;
}

}  // namespace

uint32_t AddName(NamePool* names, const char* name) {
  const size_t at = names->size();
  const size_t length = std::strlen(name) + 1;
  if (at + length > UINT32_MAX) throw std::bad_alloc();
  names->append(name, length);
  return static_cast<uint32_t>(at);
}

ArchiveResult ReadCabinetRecords(const ArchiveIo* io, const char* path, Member* member,
                                 NamePool* names, uint32_t* detail) {
  // The reader's buffer is large; it lives on the heap only while the records are read.
  auto reader = std::make_unique<RecordReader>();
  if (!reader->Open(io, path)) return ArchiveNotFound;
  ArchiveResult result = ReadHeaderPart(*reader, member, detail);
  if (result == ArchiveOk) result = ReadFolderTable(*reader, member);
  if (result == ArchiveOk) result = ReadFileTable(*reader, member, names);
  member->status = result;
  return result;
}

}  // namespace quillo::archive
