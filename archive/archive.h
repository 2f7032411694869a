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
// The caller's ArchiveIo, its context and its streams must outlive the Archive. Memory: the
// records of the cabinets read (proportional to their file and folder tables: an entry takes
// about 80 bytes besides its names, a cabinet under 1 KiB besides its tables), one input buffer
// for a block, one decode window (160 KiB: the 32 KiB of history and four blocks) and one MSZIP
// decoder, whatever the sizes of the files.
// At most one cabinet stream is open at a time, besides the one being read while opening.
//
// Threads: an Archive is used by one thread at a time. Distinct Archives share nothing mutable
// and may be used in separate threads at once, also over the same cabinet files.
//
// Re-entrancy: while an extraction, test, ArchiveEntryOpen or ArchiveReaderRead runs, its
// Archive is busy. A sink or an ArchiveIo function that calls ArchiveExtractToSink,
// ArchiveExtractToFd, ArchiveExtractToPath, ArchiveTest, ArchiveEntryOpen or ArchiveReaderRead
// on that same Archive is answered ArchiveBusy at once: nothing is decoded, and the running
// operation and its ArchiveLastError are left as they were. The functions that only answer
// records (counts, ArchiveCabinetInfo, ArchiveFolderInfo, ArchiveEntryInfo, ArchiveFindEntry,
// ArchiveLastError) may be called from there, and any call on another Archive is allowed.
// ArchiveClose on the busy Archive from there only marks it: the running operation goes on and
// frees it as it returns, so the caller of that operation must not use the Archive afterwards.
//
// Errors: every operation that can fail answers an ArchiveResult; ArchiveOk is 0. The first
// cause of a failure is kept in the Archive with where it arose and the system's error number
// behind it (ArchiveLastError), never a later consequence in its place, until the next operation
// on that Archive starts. ArchiveResultText gives a fixed English text for every value. Nothing
// is printed, and the library throws nothing of its own.
//
// Indices that do not apply: a place or index that names nothing is all ones in its type,
// ArchiveNoPlace (-1) in the fields of ArchiveError and ArchiveNoFolder in ArchiveEntry::folder.
// Every lookup by index (ArchiveCabinetInfo, ArchiveFolderInfo, ArchiveEntryInfo) answers null
// for an index out of range, so these may be passed to it unchecked.
//
// Callbacks (an ArchiveIo's functions, a sink) must not throw. An exception thrown from one
// passes out through the call that invoked it, releasing what that call held; the operation's
// result is lost and the Archive may then only be closed.
//
// Hostile input: nothing is read or written outside a buffer, the work of every operation is
// linear in the bytes of the cabinets it reads plus the bytes it delivers, counts are bounded by
// the records actually present (a table that ends early makes its cabinet ArchiveCorrupt), names
// are at most 255 bytes as stored, and stored names are offered as stored: a caller that turns
// them into paths must check them itself (see ArchiveEntry::name).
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
  // Called from a sink or an ArchiveIo function of an operation running on the same Archive.
  // Not kept in ArchiveLastError, which stays the running operation's.
  ArchiveBusy = 15,
  // The file to be written is a cabinet of the set (the member's place in ArchiveLastError's
  // cabinet); it is left as it was.
  ArchiveTargetIsMember = 16,
  // The entry's bytes overlap those of an earlier entry of its folder (ArchiveLastError's
  // detail is that entry's index), as no packer makes them: only the first is served.
  ArchiveEntryOverlaps = 17,
  ArchiveNoSuchEntry = 18,  // ArchiveFindEntry found no entry of that name
};

// A fixed text for every result ("checksum mismatch"); "unknown result" for other values.
QUILLO_ARCHIVE_API const char* ArchiveResultText(ArchiveResult result);

// A place of ArchiveError that does not apply.
inline constexpr int32_t ArchiveNoPlace = -1;

// The first cause of the last failure, with where it arose; ArchiveNoPlace where a place does
// not apply.
struct ArchiveError {
  ArchiveResult result;
  // Index into the set's cabinets (ArchiveCabinetInfo): the cabinet being read, for
  // ArchiveMemberMissing the place of the member needed (-1 when the Archive has no place for
  // it, as with ArchiveSingleCabinet), for ArchiveTargetIsMember the member the target is.
  int32_t cabinet;
  int32_t folder;  // index into the set's folders (ArchiveFolderInfo)
  // Index of the data block record within its folder, counted from the folder's start over all
  // its cabinets (each part of a split block is a record); for a block that does not decode, its
  // first part.
  int32_t block;
  int32_t entry;  // index of the entry being extracted, tested or read
  // The version word for ArchiveUnsupportedVersion, the index of the entry overlapped for
  // ArchiveEntryOverlaps, else 0.
  uint32_t detail;
  // The system's error number (errno) behind an ArchiveNotFound or ArchiveReadFailed of a
  // cabinet opened by ArchiveOpen, or behind an ArchiveWriteFailed; 0 when there is none, and
  // always for cabinets read through a caller's ArchiveIo.
  int32_t systemError;
};

inline constexpr uint32_t ArchiveIoVersion = 1;

// Caller-supplied input: cabinets in memory, in an archive of archives, over a network. Every
// function gets the caller's `context`. `name` is the path or name the caller gave to
// ArchiveOpenIo, or, for a neighbour, the name its neighbour records, prefixed with the
// directory part of the first name (up to and including its last `/` or `\`). The functions
// are called only from the thread using the Archive; a cabinet may be opened again later (each
// extraction opens the cabinets its folder lies in), and every stream opened is closed.
// `version` says which fields the caller filled in: leave it at its default, ArchiveIoVersion
// of the header compiled against, so that later fields can be added behind it; any other
// value makes ArchiveOpenIo answer ArchiveBadArgument.
struct ArchiveIo {
  void* context;
  // A stream positioned at the start, or null when the cabinet cannot be opened.
  void* (*open)(void* context, const char* name);
  // Up to `count` bytes: the number read (0 at the end; fewer than asked is not the end), or -1.
  int64_t (*read)(void* context, void* stream, void* buffer, size_t count);
  // Moves to `offset` bytes from the start: 0, or -1. An offset past the end may succeed; reads
  // there give 0.
  int32_t (*seek)(void* context, void* stream, uint64_t offset);
  void (*close)(void* context, void* stream);
  uint32_t version = ArchiveIoVersion;
};

enum ArchiveOpenFlags : uint32_t {
  ArchiveWholeSet = 0,  // walk back to the first cabinet and on to the last
  // Only the cabinet named: its neighbours are neither read nor given places, and an entry that
  // needs one answers ArchiveMemberMissing with cabinet -1.
  ArchiveSingleCabinet = 1,
};

struct Archive;  // opaque

// Opens the cabinet at `path` (and, unless ArchiveSingleCabinet, every cabinet of its set, found
// by their recorded names in the same directory; a recorded name holding a path separator, or
// `.` or `..`, is a missing member). Fails, with *archive null, only when the cabinet named
// itself cannot be read (ArchiveNotFound, ArchiveNotACabinet, ArchiveUnsupportedVersion,
// ArchiveCorrupt, ArchiveReadFailed, ArchiveNoMemory; ArchiveBadArgument for a null argument or
// an ArchiveIo without its functions or of another version); after an ArchiveNotFound or
// ArchiveReadFailed of ArchiveOpen, errno holds the system's error number behind it, since there
// is no Archive to ask. A neighbour that is missing, unreadable, of another set (setId differs),
// with an index other than one more or one less than its neighbour's (which a cycle always
// gives), or named with a path in it, ends the walk on that side: the Archive opens (ArchiveOk),
// the problem is in ArchiveCabinetInfo's `status` of the missing member's place, and
// ArchiveLastError holds it as the cause of that partial open (walking back is done first), and
// every entry that does not need it stays usable. The walk never goes back from index 0 nor on
// from index 65535.
QUILLO_ARCHIVE_API ArchiveResult ArchiveOpen(const char* path, uint32_t flags, Archive** archive);
QUILLO_ARCHIVE_API ArchiveResult ArchiveOpenIo(const ArchiveIo* io, const char* name,
                                               uint32_t flags, Archive** archive);

// Closes every stream and frees everything. Null is allowed.
QUILLO_ARCHIVE_API void ArchiveClose(Archive* archive);

// The first cause of the last failed operation; result ArchiveOk when the last one succeeded.
// After ArchiveOpen / ArchiveOpenIo, until the next operation: the first member of the set that
// could not be read, as a partial open's cause, or ArchiveOk when every member was read. For a
// null Archive, ArchiveBadArgument with no place.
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
  // For a member that could not be opened or read, the system's error number behind it (as in
  // ArchiveError::systemError), else 0.
  int32_t systemError;
};

// The cabinets, first to last, a missing one included in its place (status not ArchiveOk:
// ArchiveNotFound, ArchiveNotACabinet, ArchiveUnsupportedVersion, ArchiveCorrupt,
// ArchiveReadFailed or ArchiveWrongSet; path the name tried, fileName the recorded name, setId
// and index those it should have had, names empty, counts 0) when its neighbour names it. Each
// cabinet is read with its own reserve sizes.
QUILLO_ARCHIVE_API size_t ArchiveCabinetCount(const Archive* archive);
QUILLO_ARCHIVE_API const ArchiveCabinet* ArchiveCabinetInfo(const Archive* archive, size_t index);

enum ArchiveMethod : int32_t {
  ArchiveStored = 0,
  ArchiveMszip = 1,
  ArchiveQuantum = 2,
  ArchiveLzx = 3,
  ArchiveUnknownMethod = 4,
};

// A folder of the set, counted once however many cabinets it runs through. A cabinet's folder 0
// carries on the previous cabinet's last folder when a file record of either says so
// (ContinuedToNext there, ContinuedFromPrev here) or when the lowest offset of the files listed
// in folder 0 is not 0 (they count from the folder's start in an earlier cabinet). A folder that
// begins in a member the Archive lacks has that member's place as firstCabinet (when there is
// one); its data cannot be decoded.
struct ArchiveFolder {
  ArchiveMethod method;
  uint16_t typeWord;      // the compression type word as stored
  uint32_t blockCount;    // over all its cabinets
  uint32_t firstCabinet;  // indices into the cabinets
  uint32_t lastCabinet;
};

QUILLO_ARCHIVE_API size_t ArchiveFolderCount(const Archive* archive);
QUILLO_ARCHIVE_API const ArchiveFolder* ArchiveFolderInfo(const Archive* archive, size_t index);

// The bytes folder `index` takes in its data blocks (their data, headers and reserves left out)
// and the bytes they decode to, as the block headers record them: nothing is decoded or
// verified. Reads one block header after another through every cabinet the folder runs
// through, so it costs a read per block; the decoding in hand is given up, so that the next
// extraction starts its folder again. Both counts are 0 on failure: ArchiveBadArgument (null
// pointers, an index out of range), ArchiveBusy (called from inside a sink or an ArchiveIo
// callback of the same Archive), ArchiveMemberMissing (the folder runs through a member the
// Archive lacks), ArchiveNotFound, ArchiveReadFailed, or ArchiveCorrupt (a header cut short by
// the cabinet's end), with the place in ArchiveLastError.
QUILLO_ARCHIVE_API ArchiveResult ArchiveMeasureFolder(Archive* archive, size_t index,
                                                      uint64_t* storedBytes,
                                                      uint64_t* decodedBytes);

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
  // As valid UTF-8 with `/` separators: read as ISO-8859-1 unless NameIsUtf8; with it, each
  // ill-formed part of the stored bytes becomes U+FFFD (storedName keeps them). At most 765
  // bytes. Unchecked as a path: may be absolute, hold `..` or a drive prefix.
  const char* name;
  uint32_t size;
  int32_t hasTime;   // 1 when the stored date and time name a valid moment
  int64_t time;      // last-write time, seconds since 1970-01-01 UTC, when hasTime
  uint16_t dosDate;  // as stored
  uint16_t dosTime;
  uint16_t attributes;    // as stored
  uint32_t folder;        // index into the set's folders, or ArchiveNoFolder
  uint32_t folderOffset;  // where the file's bytes begin in its folder's data
  ArchiveMethod method;   // its folder's
  // The cabinets it starts and ends in (indices): the first and last cabinets that list it,
  // or the missing member's place for a file continued from a member the Archive lacks.
  uint32_t firstCabinet;
  uint32_t lastCabinet;
  // The entry's place in the order the cabinets list their files: its first record counted
  // over the file tables of the cabinets read, first to last, the later records of a file
  // continued across cabinets not counted. 0 to ArchiveEntryCount - 1, each once; a listing in
  // this order shows the files as the cabinets store them, while extracting in entry order
  // decodes each folder once.
  uint32_t recordPosition;
  // ArchiveEntryFromPrev when the record in its first cabinet says the file continues from a
  // previous cabinet, ArchiveEntryIntoNext when the one in its last cabinet says it continues
  // into a next. With every member of the set in the Archive no entry has either; with
  // ArchiveSingleCabinet, or a member missing, they mark the files that are not all there.
  uint32_t flags;
};

inline constexpr uint32_t ArchiveEntryFromPrev = 0x1;
inline constexpr uint32_t ArchiveEntryIntoNext = 0x2;

// An entry's folder when its record names a folder its cabinet does not have.
inline constexpr uint32_t ArchiveNoFolder = 0xFFFFFFFF;

// Every file of the set exactly once, in folder order as the cabinets list them: sorted by folder
// and, within a folder, by folderOffset (records of equal offset in the order listed); entries
// whose folder is ArchiveNoFolder come last. A file listed in several cabinets (continued across
// them) is one entry; its later records are recognised by their place at the head of the next
// cabinet's table and by an equal name, size and offset, and a record that differs is an entry of
// its own. The order the cabinets list the files in is each entry's recordPosition.
QUILLO_ARCHIVE_API size_t ArchiveEntryCount(const Archive* archive);
QUILLO_ARCHIVE_API const ArchiveEntry* ArchiveEntryInfo(const Archive* archive, size_t index);

enum ArchiveFindFlags : uint32_t {
  ArchiveFindExact = 0,   // the bytes of the name, `/` and `\` alike
  ArchiveFindNoCase = 1,  // and the letters A to Z alike in either case
};

// The first entry, in entry order, whose `name` equals `name` (UTF-8, `/` or `\` separating
// its parts) under `flags`: its index in *index. ArchiveNoSuchEntry when there is none,
// ArchiveBadArgument for a null argument. Work linear in the entries' names; it records no
// error and may be called while the Archive is used, from the same thread.
QUILLO_ARCHIVE_API ArchiveResult ArchiveFindEntry(const Archive* archive, const char* name,
                                                  uint32_t flags, size_t* index);

// ---- Extraction --------------------------------------------------------------------------

// Receives the entry's bytes in order, in pieces of any size. 0 goes on; anything else stops
// the extraction with ArchiveAborted.
using ArchiveSinkFn = int32_t (*)(void* context, const uint8_t* data, size_t size);

// Decodes the entry and verifies every checksum on the way (a block checksum of 0 is not
// verified), giving its bytes to `sink`. The folder is decoded from its first block, in
// whichever cabinet that lies; extracting the entries of a folder in order decodes that folder
// once, and opens each cabinet it lies in once (a cabinet whose part of the folder holds no
// block is not opened). An entry whose bytes overlap those of an earlier entry of its folder
// (in entry order: a lower folderOffset, or an equal one listed first; empty entries overlap
// nothing) answers ArchiveEntryOverlaps without decoding, so testing or extracting a whole set
// decodes each folder about once. An entry that lies before the block in hand restarts its
// folder: always when it comes before the entry extracted last (the caller went back), and
// otherwise only while the bytes decoded again stay within the bytes delivered so far plus
// 16 MiB, after which such entries answer ArchiveCorrupt. A failure inside a folder is answered
// again, with the same place, for the later entries that need the bytes behind it, without decoding
// again; going back tries again. An entry of size 0 always succeeds without reading. A failure may
// come after part of the bytes were delivered. Memory stays the same whatever the sizes.
QUILLO_ARCHIVE_API ArchiveResult ArchiveExtractToSink(Archive* archive, size_t entry,
                                                      ArchiveSinkFn sink, void* context);

// The same into an open file descriptor (written from its current position; not closed). A
// write that fails is ArchiveWriteFailed, also into a pipe or socket whose reader is gone: there
// SIGPIPE is held back on the calling thread around each write and the one the write raised is
// taken back, so the caller need not ignore SIGPIPE (a SIGPIPE already pending stays pending). A
// descriptor open on one of the set's cabinets is refused with ArchiveTargetIsMember before
// anything is written.
QUILLO_ARCHIVE_API ArchiveResult ArchiveExtractToFd(Archive* archive, size_t entry, int fd);

// The same into a file at `path`, created (mode 0666 less the umask) or truncated. A `path`
// that names one of the set's cabinets (itself, through a hard link, or through symbolic links)
// is refused with ArchiveTargetIsMember before anything is opened for writing, and checked
// again on the descriptor before it is truncated; that file is left as it is. Any other
// symbolic link or anything but a regular file at `path` is refused with ArchiveWriteFailed and
// left as it is. On success the stored last-write time is applied (when it names a valid
// moment); attributes are not. On any other failure the file is removed, also when it existed
// before.
//
// Members are known by device and file number, taken from every cabinet stream ArchiveOpen's
// Archive opens. Streams of the caller's ArchiveIo are not files the Archive can know: with
// ArchiveOpenIo, keeping targets apart from the cabinets read is the caller's part.
QUILLO_ARCHIVE_API ArchiveResult ArchiveExtractToPath(Archive* archive, size_t entry,
                                                      const char* path);

// Decodes the entry and verifies every checksum; writes nothing.
QUILLO_ARCHIVE_API ArchiveResult ArchiveTest(Archive* archive, size_t entry);

// ---- Reading an entry like a file --------------------------------------------------------

struct ArchiveReader;  // opaque

// Opens entry `entry` for reading its bytes in order, *reader null on failure. It checks what
// ArchiveExtractToSink checks before delivering anything (the entry's folder and method, a
// failure shared with an entry before it), and makes the folder ready to read. Readers and
// extractions share the Archive's decoding: reading the entries of a folder in order, one
// reader after another (or an extraction between them), decodes that folder once, as extracting
// them does, and memory stays the same whatever the sizes. Several readers may be open at once,
// also on one entry, each with its place; a reader whose folder another operation has moved on
// from, or away from, comes back to its place by decoding its folder again from the first
// block, as going back does, so reading two entries of one folder turn by turn costs a decoding
// of the folder at every turn. A reader is used by the thread using its Archive.
QUILLO_ARCHIVE_API ArchiveResult ArchiveEntryOpen(Archive* archive, size_t entry,
                                                  ArchiveReader** reader);

// Fills `buffer` with the entry's next `size` bytes, fewer only when its end comes first, and
// says in *count how many (0 at the end). Every checksum is verified on the way. A failure
// answers its cause (also in ArchiveLastError) with *count the bytes placed before it, and
// every later read answers that cause again. ArchiveBadArgument for a null argument, or once
// the reader's Archive was closed.
QUILLO_ARCHIVE_API ArchiveResult ArchiveReaderRead(ArchiveReader* reader, void* buffer, size_t size,
                                                   size_t* count);

// Frees the reader; null is allowed. Readers may be closed before or after their Archive; a
// close from a callback of the reader's own read (an ArchiveIo function) is done as that read
// returns, and its caller must not use the reader afterwards.
QUILLO_ARCHIVE_API void ArchiveReaderClose(ArchiveReader* reader);

}  // namespace quillo
