// The archive interface over an in-memory set of one to three cabinets cut from the input.
//
// Input: a head of 5 bytes, then the cabinets' bytes.
//   0  bits 0-1 cabinets - 1 (3 counts as 3); bits 2-3 the member opened (modulo the count);
//      bit 4 that member alone (ArchiveSingleCabinet); bit 5 cabinets in "dir/"; bit 6 the
//      extracting sink calls back into its own Archive, bit 7 into a second Archive of the set
//   1-2, 3-4  sizes of the first and second cabinet (u16 LE); the third takes the rest
// The cabinets are "cabinet1.cab" to "cabinet3.cab", the names the set builder gives.
//
// Checks, besides the sanitizers:
// - every record answered is consistent: names end within their bounds, indices are in range,
//   no more entries than the cabinets hold file records, no more places than cabinets asked for;
// - every entry is tested, then extracted, in order: no extraction delivers more than the
//   entry's size, a success delivers exactly it, both passes answer alike, and the error kept
//   is the result answered;
// - a sink that calls back into its own Archive is answered ArchiveBusy and changes nothing of
//   the extraction; one that calls into a second Archive is served as that Archive's own calls;
// - after ArchiveClose no stream is open.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace {

using namespace quillo;

constexpr size_t HeadSize = 5;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "archive_fuzzer: %s\n", what);
  std::abort();
}

struct Files {
  std::map<std::string, std::vector<uint8_t>> bytes;
  int openStreams = 0;
  int opens = 0;
};

struct Stream {
  const std::vector<uint8_t>* bytes;
  uint64_t position;
};

void* Open(void* context, const char* name) {
  auto* files = static_cast<Files*>(context);
  ++files->opens;
  const auto found = files->bytes.find(name);
  if (found == files->bytes.end()) return nullptr;
  ++files->openStreams;
  return new Stream{&found->second, 0};
}

int64_t Read(void*, void* stream, void* buffer, size_t count) {
  auto* open = static_cast<Stream*>(stream);
  const uint64_t size = open->bytes->size();
  const uint64_t left = open->position < size ? size - open->position : 0;
  const size_t take = count < left ? count : static_cast<size_t>(left);
  if (take > 0) std::memcpy(buffer, open->bytes->data() + open->position, take);
  open->position += take;
  return static_cast<int64_t>(take);
}

int32_t Seek(void*, void* stream, uint64_t offset) {
  static_cast<Stream*>(stream)->position = offset;
  return 0;
}

void Close(void* context, void* stream) {
  --static_cast<Files*>(context)->openStreams;
  delete static_cast<Stream*>(stream);
}

struct Delivered {
  uint64_t bytes = 0;
  // Called back from the sink, when set: the Archive extracting, and a second one.
  Archive* self = nullptr;
  Archive* other = nullptr;
  size_t calls = 0;
};

int32_t Count(void* context, const uint8_t* data, size_t size);

// From inside a sink: every operation on the running Archive is refused, on another one served.
void CallBack(Delivered* delivered) {
  const size_t call = delivered->calls++;
  if (delivered->self != nullptr) {
    const size_t entries = ArchiveEntryCount(delivered->self);
    const size_t entry = entries == 0 ? 0 : call % entries;
    Delivered ignored;
    uint64_t stored = 0;
    uint64_t decoded = 0;
    Check(ArchiveTest(delivered->self, entry) == ArchiveBusy &&
              ArchiveExtractToSink(delivered->self, entry, Count, &ignored) == ArchiveBusy &&
              ignored.bytes == 0 &&
              ArchiveMeasureFolder(delivered->self, 0, &stored, &decoded) == ArchiveBusy,
          "a call back into the running Archive was not refused");
  }
  if (delivered->other != nullptr && call < 4) {
    const size_t entries = ArchiveEntryCount(delivered->other);
    if (entries == 0) return;
    Delivered inner;
    const ArchiveResult result =
        ArchiveExtractToSink(delivered->other, call % entries, Count, &inner);
    Check(result != ArchiveBusy, "a second Archive answered busy");
    Check(ArchiveLastError(delivered->other)->result == result,
          "the second Archive's error is not its answer");
  }
}

int32_t Count(void* context, const uint8_t* data, size_t size) {
  Check(data != nullptr || size == 0, "a sink was handed no bytes");
  auto* delivered = static_cast<Delivered*>(context);
  delivered->bytes += size;
  CallBack(delivered);
  return 0;
}

bool Bounded(const char* text, size_t limit) {
  return text != nullptr && std::strlen(text) <= limit;
}

void CheckRecords(const Archive* archive, size_t cabinetsGiven) {
  const size_t cabinets = ArchiveCabinetCount(archive);
  Check(cabinets >= 1 && cabinets <= cabinetsGiven + 2, "places beyond the cabinets walked");
  size_t records = 0;
  for (size_t c = 0; c < cabinets; ++c) {
    const ArchiveCabinet* info = ArchiveCabinetInfo(archive, c);
    Check(info != nullptr, "a place without its record");
    Check(Bounded(info->path, 4 + 255) && Bounded(info->fileName, 4 + 255) &&
              Bounded(info->prevCabinet, 255) && Bounded(info->prevDisk, 255) &&
              Bounded(info->nextCabinet, 255) && Bounded(info->nextDisk, 255),
          "a cabinet text out of bounds");
    if (info->status == ArchiveOk) records += info->fileCount;
  }
  Check(ArchiveCabinetInfo(archive, cabinets) == nullptr, "a place past the end");
  const size_t folders = ArchiveFolderCount(archive);
  for (size_t f = 0; f < folders; ++f) {
    const ArchiveFolder* folder = ArchiveFolderInfo(archive, f);
    Check(folder->firstCabinet <= folder->lastCabinet && folder->lastCabinet < cabinets,
          "a folder's cabinets out of range");
  }
  const size_t entries = ArchiveEntryCount(archive);
  Check(entries <= records, "more entries than file records");
  for (size_t i = 0; i < entries; ++i) {
    const ArchiveEntry* entry = ArchiveEntryInfo(archive, i);
    Check(Bounded(entry->storedName, 255) && Bounded(entry->name, 3 * 255), "a name out of bounds");
    Check(entry->folder < folders || entry->folder == ArchiveNoFolder, "a folder out of range");
    Check(entry->firstCabinet <= entry->lastCabinet && entry->lastCabinet < cabinets,
          "an entry's cabinets out of range");
    Check(entry->hasTime == 0 || entry->hasTime == 1, "hasTime neither 0 nor 1");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HeadSize) return 0;
  const size_t count = (data[0] & 3) == 0 ? 1 : (data[0] & 3) == 1 ? 2 : 3;
  const size_t opened = ((data[0] >> 2) & 3) % count;
  const uint32_t flags = (data[0] & 0x10) != 0 ? ArchiveSingleCabinet : ArchiveWholeSet;
  const std::string directory = (data[0] & 0x20) != 0 ? "dir/" : "";
  const bool callSelf = (data[0] & 0x40) != 0;
  const bool callOther = (data[0] & 0x80) != 0;
  size_t sizes[2] = {static_cast<size_t>(data[1] | (data[2] << 8)),
                     static_cast<size_t>(data[3] | (data[4] << 8))};
  Files files;
  size_t at = HeadSize;
  for (size_t i = 0; i < count; ++i) {
    const size_t left = size - at;
    const size_t take = i + 1 == count ? left : (sizes[i] < left ? sizes[i] : left);
    files.bytes[directory + "cabinet" + std::to_string(i + 1) + ".cab"] =
        std::vector<uint8_t>(data + at, data + at + take);
    at += take;
  }

  const ArchiveIo io{&files, Open, Read, Seek, Close};
  Archive* archive = nullptr;
  const std::string name = directory + "cabinet" + std::to_string(opened + 1) + ".cab";
  const ArchiveResult result = ArchiveOpenIo(&io, name.c_str(), flags, &archive);
  if (result != ArchiveOk) {
    Check(archive == nullptr, "a failed open handed out an Archive");
    Check(files.openStreams == 0, "a failed open left a stream open");
    return 0;
  }
  CheckRecords(archive, count);

  Archive* other = nullptr;
  if (callOther && ArchiveOpenIo(&io, name.c_str(), flags, &other) != ArchiveOk) other = nullptr;

  // Measuring every folder first leaves the tests and extractions below their answers.
  for (size_t f = 0; f < ArchiveFolderCount(archive); ++f) {
    uint64_t stored = 1;
    uint64_t decoded = 1;
    const ArchiveResult measured = ArchiveMeasureFolder(archive, f, &stored, &decoded);
    Check(ArchiveLastError(archive)->result == measured, "the error kept is not the answer");
    Check(measured == ArchiveOk || (stored == 0 && decoded == 0), "a failed measure counted");
    Check(decoded <= uint64_t{65535} * ArchiveFolderInfo(archive, f)->blockCount,
          "more decoded bytes than the blocks can hold");
  }
  Check(files.openStreams <= 1, "a measure left more than the cursor's stream open");

  const size_t entries = ArchiveEntryCount(archive);
  std::vector<ArchiveResult> tested(entries);
  for (size_t i = 0; i < entries; ++i) {
    tested[i] = ArchiveTest(archive, i);
    Check(ArchiveLastError(archive)->result == tested[i], "the error kept is not the answer");
  }
  for (size_t i = 0; i < entries; ++i) {
    Delivered delivered;
    delivered.self = callSelf ? archive : nullptr;
    delivered.other = other;
    const ArchiveResult extracted = ArchiveExtractToSink(archive, i, Count, &delivered);
    const uint32_t declared = ArchiveEntryInfo(archive, i)->size;
    Check(delivered.bytes <= declared, "more bytes delivered than the entry's size");
    Check(extracted != ArchiveOk || delivered.bytes == declared, "a success short of the size");
    Check(extracted == tested[i], "testing and extracting answer differently");
    const ArchiveError* error = ArchiveLastError(archive);
    Check(error->result == extracted, "the error kept is not the answer");
    Check(extracted == ArchiveOk || error->entry == static_cast<int32_t>(i),
          "a failure placed at another entry");
  }
  ArchiveClose(archive);
  ArchiveClose(other);
  Check(files.openStreams == 0, "a stream left open after ArchiveClose");
  return 0;
}
