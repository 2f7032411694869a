// The archive interface: a cabinet, or a whole set of cabinets, as a list of entries that can be
// listed, tested and extracted one by one.
//
// Beside the callback decoder of cabinet/cabinet.h, for programs that want to look into
// cabinets rather than steer a run: open a set from any of its members, read every file's
// stored facts, and extract or test any file, including one that begins in a later cabinet
// inside a folder continued from an earlier one.
//
// Ownership: ArchiveOpen / ArchiveOpenIo hand out an Archive that the caller releases with
// ArchiveClose. Every string and record an Archive answers (names, paths, ArchiveEntry,
// ArchiveCabinet, ArchiveFolder, ArchiveError) belongs to it and stays valid until it is closed.
// The caller's ArchiveIo, its context and its streams must outlive the Archive.
//
// Threads: an Archive is used by one thread at a time. Distinct Archives share nothing mutable
// and may be used in separate threads at once, also over the same cabinet files.
//
// Errors: every operation that can fail answers an ArchiveResult; ArchiveOk is 0. The first
// cause of a failure is kept in the Archive with where it arose (ArchiveLastError), never a
// later consequence in its place, until the next operation on that Archive starts.
// ArchiveResultText gives a fixed English text for every value. Nothing is thrown or printed.
//
// Hostile input: nothing is read or written outside a buffer, the work of every operation is
// linear in the bytes of the cabinets it reads plus the bytes it delivers, and stored names are
// offered as stored: a caller that turns them into paths must check them itself (see
// ArchiveEntry::name).
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillo/export.h"

namespace quillo {

enum ArchiveResult : int32_t {
  ArchiveOk = 0,
  ArchiveNotFound = 1,            // a cabinet could not be opened
  ArchiveNotACabinet = 2,         // no "MSCF" signature, or a header too short
  ArchiveUnsupportedVersion = 3,  // a format version other than 1.3; detail = the version word
  ArchiveCorrupt = 4,             // records that are short, out of range or inconsistent
  ArchiveChecksumMismatch = 5,    // a data block whose checksum does not match
  ArchiveDecodeFailed = 6,        // data that do not decode, or decode to another size
  ArchiveUnsupportedMethod = 7,   // a folder compressed with a method other than stored or MSZIP
  ArchiveMemberMissing = 8,       // a cabinet of the set that the operation needs is missing
  ArchiveWrongSet = 9,            // a neighbour of another set, with the wrong index, or a cycle
  ArchiveReadFailed = 10,         // a read or seek on a cabinet failed
  ArchiveWriteFailed = 11,        // a write to the target failed
  ArchiveAborted = 12,            // the caller's sink asked to stop
  ArchiveNoMemory = 13,
  ArchiveBadArgument = 14,  // a null pointer or an entry index out of range
};

// A fixed text for every result ("checksum mismatch"); "unknown result" for other values.
QUILLO_ARCHIVE_API const char* ArchiveResultText(ArchiveResult result);

// The first cause of the last failure, with where it arose; -1 where a place does not apply.
struct ArchiveError {
  ArchiveResult result;
  int32_t cabinet;  // index into the set's cabinets (ArchiveCabinetInfo)
  int32_t folder;   // index into the set's folders (ArchiveFolderInfo)
  int32_t block;    // index of the data block within its folder, counted from the folder's start
  int32_t entry;    // index of the entry being extracted or tested
  uint32_t detail;  // the version word for ArchiveUnsupportedVersion, else 0
};

// Caller-supplied input: cabinets in memory, in an archive of archives, over a network. Every
// function gets the caller's `context`. `name` is the path or name the caller gave to
// ArchiveOpenIo, or, for a neighbour, the name its neighbour records, prefixed with the
// directory part of the first name (up to and including its last `/` or `\`).
struct ArchiveIo {
  void* context;
  // A stream positioned at the start, or null when the cabinet cannot be opened.
  void* (*open)(void* context, const char* name);
  // Up to `count` bytes: the number read (0 at the end), or -1.
  int64_t (*read)(void* context, void* stream, void* buffer, size_t count);
  // Moves to `offset` bytes from the start: 0, or -1.
  int32_t (*seek)(void* context, void* stream, uint64_t offset);
  void (*close)(void* context, void* stream);
};

enum ArchiveOpenFlags : uint32_t {
  ArchiveWholeSet = 0,       // walk back to the first cabinet and on to the last
  ArchiveSingleCabinet = 1,  // only the cabinet named
};

struct Archive;  // opaque

// Opens the cabinet at `path` (and, unless ArchiveSingleCabinet, every cabinet of its set, found
// by their recorded names in the same directory; a recorded name holding a path separator, or
// `.` or `..`, is a missing member). Fails, with *archive null, only when the cabinet named
// itself cannot be read (ArchiveNotFound, ArchiveNotACabinet, ArchiveUnsupportedVersion,
// ArchiveCorrupt, ArchiveNoMemory). A neighbour that is missing, unreadable or of another set
// ends the walk on that side: the Archive opens, the problem is in ArchiveCabinetInfo's
// `status` of the missing member's place and in ArchiveLastError, and every entry that does not
// need it stays usable.
QUILLO_ARCHIVE_API ArchiveResult ArchiveOpen(const char* path, uint32_t flags, Archive** archive);
QUILLO_ARCHIVE_API ArchiveResult ArchiveOpenIo(const ArchiveIo* io, const char* name,
                                               uint32_t flags, Archive** archive);

// Closes every stream and frees everything. Null is allowed.
QUILLO_ARCHIVE_API void ArchiveClose(Archive* archive);

// The first cause of the last failed operation; result ArchiveOk when the last one succeeded.
QUILLO_ARCHIVE_API const ArchiveError* ArchiveLastError(const Archive* archive);

// ---- The set -----------------------------------------------------------------------------

struct ArchiveCabinet {
  const char* path;      // as opened (ArchiveIo: the name given to open)
  const char* fileName;  // the last component of path
  ArchiveResult status;  // ArchiveOk for a member that was read
  uint16_t setId;
  uint16_t index;           // the cabinet's index in its set, as recorded
  const char* prevCabinet;  // recorded names, "" when none
  const char* prevDisk;
  const char* nextCabinet;
  const char* nextDisk;
  uint16_t headerReserve;  // reserve sizes
  uint8_t folderReserve;
  uint8_t dataReserve;
  uint16_t folderCount;  // records in this cabinet
  uint16_t fileCount;
  uint32_t cabinetSize;  // as recorded
};

// The cabinets, first to last, a missing one included in its place (status not ArchiveOk,
// names empty) when its neighbours name it.
QUILLO_ARCHIVE_API size_t ArchiveCabinetCount(const Archive* archive);
QUILLO_ARCHIVE_API const ArchiveCabinet* ArchiveCabinetInfo(const Archive* archive, size_t index);

enum ArchiveMethod : int32_t {
  ArchiveStored = 0,
  ArchiveMszip = 1,
  ArchiveQuantum = 2,
  ArchiveLzx = 3,
  ArchiveUnknownMethod = 4,
};

// A folder of the set, counted once however many cabinets it runs through.
struct ArchiveFolder {
  ArchiveMethod method;
  uint16_t typeWord;      // the compression type word as stored
  uint32_t blockCount;    // over all its cabinets
  uint32_t firstCabinet;  // indices into the cabinets
  uint32_t lastCabinet;
};

QUILLO_ARCHIVE_API size_t ArchiveFolderCount(const Archive* archive);
QUILLO_ARCHIVE_API const ArchiveFolder* ArchiveFolderInfo(const Archive* archive, size_t index);

// ---- Entries -----------------------------------------------------------------------------

// Attribute bits as stored.
inline constexpr uint16_t ArchiveReadOnly = 0x01;
inline constexpr uint16_t ArchiveHidden = 0x02;
inline constexpr uint16_t ArchiveSystem = 0x04;
inline constexpr uint16_t ArchiveArchiveBit = 0x20;
inline constexpr uint16_t ArchiveRunAfterExtract = 0x40;
inline constexpr uint16_t ArchiveNameIsUtf8 = 0x80;

struct ArchiveEntry {
  const char* storedName;  // the bytes as stored, NUL-terminated
  const char* name;        // as UTF-8 with `/` separators (ISO-8859-1 unless NameIsUtf8);
                           // unchecked: may be absolute, hold `..` or a drive prefix
  uint32_t size;
  int32_t hasTime;   // 1 when the stored date and time name a valid moment
  int64_t time;      // last-write time, seconds since 1970-01-01 UTC, when hasTime
  uint16_t dosDate;  // as stored
  uint16_t dosTime;
  uint16_t attributes;    // as stored
  uint32_t folder;        // index into the set's folders, or ArchiveNoFolder
  uint32_t folderOffset;  // where the file's bytes begin in its folder's data
  ArchiveMethod method;   // its folder's
  uint32_t firstCabinet;  // the cabinets it starts and ends in (indices)
  uint32_t lastCabinet;
};

// An entry's folder when its record names a folder its cabinet does not have.
inline constexpr uint32_t ArchiveNoFolder = 0xFFFFFFFF;

// Every file of the set exactly once, in folder order as the cabinets list them.
QUILLO_ARCHIVE_API size_t ArchiveEntryCount(const Archive* archive);
QUILLO_ARCHIVE_API const ArchiveEntry* ArchiveEntryInfo(const Archive* archive, size_t index);

// ---- Extraction --------------------------------------------------------------------------

// Receives the entry's bytes in order, in pieces of any size. 0 goes on; anything else stops
// the extraction with ArchiveAborted.
using ArchiveSinkFn = int32_t (*)(void* context, const uint8_t* data, size_t size);

// Decodes the entry and verifies every checksum on the way, giving its bytes to `sink`. The
// folder is decoded from its first block, in whichever cabinet that lies; extracting the
// entries of a folder in order decodes that folder once. A failure may come after part of the
// bytes were delivered. Memory stays the same whatever the sizes.
QUILLO_ARCHIVE_API ArchiveResult ArchiveExtractToSink(Archive* archive, size_t entry,
                                                      ArchiveSinkFn sink, void* context);

// The same into an open file descriptor (written from its current position; not closed).
QUILLO_ARCHIVE_API ArchiveResult ArchiveExtractToFd(Archive* archive, size_t entry, int fd);

// The same into a file at `path`, created or truncated; no symbolic link at `path` is followed.
// On success the stored last-write time is applied (when it names a valid moment); attributes
// are not. On failure the file is removed.
QUILLO_ARCHIVE_API ArchiveResult ArchiveExtractToPath(Archive* archive, size_t entry,
                                                      const char* path);

// Decodes the entry and verifies every checksum; writes nothing.
QUILLO_ARCHIVE_API ArchiveResult ArchiveTest(Archive* archive, size_t entry);

}  // namespace quillo
