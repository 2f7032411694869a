// The C interface (quillo/quillo.h) over the archive interface: handles are the C++ objects
// under C names, results the same numbers, and records copied into the caller's structs as far
// as their struct_size reaches, so that the structs can grow.
#include <algorithm>
#include <climits>
#include <cstring>

#include "archive/archive.h"
#include "quillo/quillo.h"
#include "quillo/version.h"

struct quillo_archive;
struct quillo_reader;

namespace quillo {
namespace {

static_assert(QUILLO_OK == ArchiveOk && QUILLO_NOT_FOUND == ArchiveNotFound &&
              QUILLO_NOT_A_CABINET == ArchiveNotACabinet &&
              QUILLO_UNSUPPORTED_VERSION == ArchiveUnsupportedVersion &&
              QUILLO_CORRUPT == ArchiveCorrupt &&
              QUILLO_CHECKSUM_MISMATCH == ArchiveChecksumMismatch &&
              QUILLO_DECODE_FAILED == ArchiveDecodeFailed &&
              QUILLO_UNSUPPORTED_METHOD == ArchiveUnsupportedMethod &&
              QUILLO_MEMBER_MISSING == ArchiveMemberMissing &&
              QUILLO_WRONG_SET == ArchiveWrongSet && QUILLO_READ_FAILED == ArchiveReadFailed &&
              QUILLO_WRITE_FAILED == ArchiveWriteFailed && QUILLO_ABORTED == ArchiveAborted &&
              QUILLO_NO_MEMORY == ArchiveNoMemory && QUILLO_BAD_ARGUMENT == ArchiveBadArgument &&
              QUILLO_BUSY == ArchiveBusy && QUILLO_TARGET_IS_MEMBER == ArchiveTargetIsMember &&
              QUILLO_ENTRY_OVERLAPS == ArchiveEntryOverlaps &&
              QUILLO_NO_SUCH_ENTRY == ArchiveNoSuchEntry);
static_assert(QUILLO_SINGLE_CABINET == ArchiveSingleCabinet &&
              QUILLO_FIND_NOCASE == ArchiveFindNoCase);
static_assert(QUILLO_METHOD_STORED == ArchiveStored && QUILLO_METHOD_MSZIP == ArchiveMszip &&
              QUILLO_METHOD_QUANTUM == ArchiveQuantum && QUILLO_METHOD_LZX == ArchiveLzx &&
              QUILLO_METHOD_UNKNOWN == ArchiveUnknownMethod);
static_assert(QUILLO_ENTRY_FROM_PREV == ArchiveEntryFromPrev &&
              QUILLO_ENTRY_INTO_NEXT == ArchiveEntryIntoNext);
static_assert(QUILLO_ATTRIBUTE_READ_ONLY == ArchiveReadOnly &&
              QUILLO_ATTRIBUTE_NAME_IS_UTF8 == ArchiveNameIsUtf8);

Archive* Of(quillo_archive* archive) {
  return reinterpret_cast<Archive*>(archive);
}
const Archive* Of(const quillo_archive* archive) {
  return reinterpret_cast<const Archive*>(archive);
}
ArchiveReader* Of(quillo_reader* reader) {
  return reinterpret_cast<ArchiveReader*>(reader);
}

// An index of the C++ interface that names nothing (all ones in its type) as QUILLO_NO_INDEX.
size_t IndexOf(int32_t place) {
  return place < 0 ? QUILLO_NO_INDEX : static_cast<size_t>(place);
}
size_t IndexOf(uint32_t index) {
  return index == ArchiveNoFolder ? QUILLO_NO_INDEX : index;
}

quillo_error ErrorRecord(const ArchiveError& error) {
  return {.struct_size = sizeof(quillo_error),
          .result = error.result,
          .cabinet = IndexOf(error.cabinet),
          .folder = IndexOf(error.folder),
          .block = IndexOf(error.block),
          .entry = IndexOf(error.entry),
          .system_error = error.systemError,
          .detail = error.detail};
}

quillo_cabinet_info CabinetRecord(const ArchiveCabinet& cabinet) {
  return {.struct_size = sizeof(quillo_cabinet_info),
          .path = cabinet.path,
          .file_name = cabinet.fileName,
          .status = cabinet.status,
          .set_id = cabinet.setId,
          .index = cabinet.index};
}

quillo_entry_info EntryRecord(const ArchiveEntry& entry) {
  return {.struct_size = sizeof(quillo_entry_info),
          .name = entry.name,
          .stored_name = entry.storedName,
          .size = entry.size,
          .has_time = entry.hasTime,
          .time = entry.time,
          .attributes = entry.attributes,
          .folder = IndexOf(entry.folder),
          .folder_offset = entry.folderOffset,
          .method = entry.method,
          .flags = entry.flags,
          .first_cabinet = entry.firstCabinet,
          .last_cabinet = entry.lastCabinet};
}

// Copies the record made of `source` into the caller's *out as far as out->struct_size reaches,
// keeping that size. A missing source or out, or a struct_size smaller than this version's
// struct, is refused.
template <typename Source, typename Record>
int Answer(const Source* source, Record* out, Record (*make)(const Source&)) {
  if (source == nullptr || out == nullptr || out->struct_size < sizeof(Record))
    return QUILLO_BAD_ARGUMENT;
  const size_t reaches = out->struct_size;
  const Record record = make(*source);
  std::memcpy(out, &record, sizeof(Record));
  out->struct_size = reaches;
  return QUILLO_OK;
}

}  // namespace
}  // namespace quillo

using namespace quillo;

extern "C" {

const char* quillo_result_text(int result) {
  return ArchiveResultText(static_cast<ArchiveResult>(result));
}

const char* quillo_version(void) {
  return Version();
}

int quillo_archive_open(const char* path, unsigned flags, quillo_archive** archive) {
  if (archive == nullptr) return QUILLO_BAD_ARGUMENT;
  Archive* opened = nullptr;
  const ArchiveResult result = ArchiveOpen(path, flags, &opened);
  *archive = reinterpret_cast<quillo_archive*>(opened);
  return result;
}

void quillo_archive_close(quillo_archive* archive) {
  ArchiveClose(Of(archive));
}

int quillo_archive_last_error(const quillo_archive* archive, quillo_error* error) {
  return Answer(archive == nullptr ? nullptr : ArchiveLastError(Of(archive)), error, ErrorRecord);
}

size_t quillo_archive_cabinet_count(const quillo_archive* archive) {
  return ArchiveCabinetCount(Of(archive));
}

int quillo_archive_cabinet_info(const quillo_archive* archive, size_t index,
                                quillo_cabinet_info* info) {
  return Answer(ArchiveCabinetInfo(Of(archive), index), info, CabinetRecord);
}

size_t quillo_archive_entry_count(const quillo_archive* archive) {
  return ArchiveEntryCount(Of(archive));
}

int quillo_archive_entry_info(const quillo_archive* archive, size_t index,
                              quillo_entry_info* info) {
  return Answer(ArchiveEntryInfo(Of(archive), index), info, EntryRecord);
}

int quillo_archive_find(const quillo_archive* archive, const char* name, unsigned flags,
                        size_t* index) {
  return ArchiveFindEntry(Of(archive), name, flags, index);
}

int quillo_entry_open(quillo_archive* archive, size_t index, quillo_reader** reader) {
  if (reader == nullptr) return QUILLO_BAD_ARGUMENT;
  ArchiveReader* opened = nullptr;
  const ArchiveResult result = ArchiveEntryOpen(Of(archive), index, &opened);
  *reader = reinterpret_cast<quillo_reader*>(opened);
  return result;
}

long long quillo_reader_read(quillo_reader* reader, void* buffer, size_t size) {
  // The count must fit the answer.
  const size_t most = std::min<size_t>(size, LLONG_MAX);
  size_t count = 0;
  const ArchiveResult result = ArchiveReaderRead(Of(reader), buffer, most, &count);
  // Bytes placed before a failure come first; the reader answers the failure again next time.
  if (count > 0 || result == ArchiveOk) return static_cast<long long>(count);
  return -static_cast<long long>(result);
}

void quillo_reader_close(quillo_reader* reader) {
  ArchiveReaderClose(Of(reader));
}

int quillo_archive_extract(quillo_archive* archive, size_t index, const char* path,
                           unsigned flags) {
  if (flags != 0) return QUILLO_BAD_ARGUMENT;
  return ArchiveExtractToPath(Of(archive), index, path);
}

int quillo_archive_test(quillo_archive* archive, size_t index) {
  return ArchiveTest(Of(archive), index);
}

}  // extern "C"
