// The cabinet writer: files from paths, memory or callbacks made into one cabinet or a set of
// cabinets split at a maximum size, stored or compressed with MSZIP on as many threads as asked.
//
// Use: WriterCreate (or WriterCreateOutput) with the options, WriterNewFolder whenever a new
// folder is wanted, WriterAddPath / WriterAddMemory / WriterAddSource for each file in the order
// the cabinet lists them, then WriterFinish, which reads, compresses and writes everything, and
// WriterClose.
//
// The cabinets are the same bytes for the same files, names, times, attributes and options,
// whatever the number of threads: every MSZIP block is compressed on its own (its history is the
// folder's previous 32 KiB of uncompressed data, known before compression starts), the set id
// is, unless given, derived from the file records, and every reserve byte is zero.
//
// Ownership: WriterCreate hands out a Writer that the caller releases with WriterClose (which
// discards an unfinished output: nothing of it is left). Names and texts passed in are copied.
// Memory given to WriterAddMemory, and the context of a WriterAddSource, must stay valid until
// WriterFinish returns. Memory while finishing: the records of every file added, and per
// thread sixteen blocks (each 32 KiB in and at most 32780 bytes out: about 1 MiB); a split set
// also holds the data of the member being made (at most maxCabinetSize bytes).
//
// Threads: a Writer is used by one thread at a time. WriterFinish starts its compression threads
// and ends them before it returns; the callbacks (sources, output) are called only from the
// thread that called WriterFinish. Distinct Writers share nothing.
//
// Errors: every call that can fail answers a WriterResult (WriterOk is 0); the first cause is
// kept with the file and cabinet it concerns (WriterLastError) until the next call on that
// Writer. A failed WriterAdd* adds nothing, and the Writer stays usable; a failed WriterFinish
// leaves no cabinet behind (WriterOutput::finish is told to discard). WriterResultText gives a
// fixed English text for every value. Nothing is thrown or printed.
//
// Limits of the format, each a clear error rather than a wrong cabinet: a stored name of 1 to 255
// bytes without NUL; a file below 4 GiB that fits one folder (at most 65,535 blocks of 32 KiB:
// 2,147,450,880 bytes); at most 65,535 file records and 65,535 folders in one cabinet; a single
// cabinet below 4 GiB (a set is split instead when maxCabinetSize is given); at most 65,536
// cabinets in a set. A block is split between two members at most, so a member must hold its
// records and about half a block (16.4 KiB, or 32 KiB and its records for the first of a set to
// be safe); a set too small for that is WriterSplitTooSmall.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillo/export.h"

namespace quillo {

enum WriterResult : int32_t {
  WriterOk = 0,
  WriterBadArgument = 1,         // a null pointer, an option out of range, a call out of order
  WriterBadName = 2,             // a stored, cabinet or disk name empty or longer than 255 bytes
  WriterFileTooLarge = 3,        // a file of more than 2,147,450,880 bytes
  WriterTooManyRecords = 4,      // more than 65,535 files or folders in one cabinet
  WriterCabinetTooLarge = 5,     // a single cabinet would reach 4 GiB
  WriterSplitTooSmall = 6,       // a member too small for its records and a whole block
  WriterTooManyCabinets = 7,     // a set of more than 65,536 cabinets
  WriterReadFailed = 8,          // a source failed, or gave another number of bytes than its size
  WriterWriteFailed = 9,         // the output failed
  WriterCompressionFailed = 10,  // zlib failed
  WriterNoMemory = 11,
  WriterAborted = 12,  // the progress function asked to stop
};

// A fixed text for every result ("a name is empty or longer than 255 bytes"); "unknown result"
// for other values.
QUILLO_WRITER_API const char* WriterResultText(WriterResult result);

// The first cause of the last failure; -1 where a place does not apply.
struct WriterError {
  WriterResult result;
  int64_t file;         // index of the file concerned, in the order added
  int32_t cabinet;      // index of the cabinet being made
  int32_t systemError;  // errno of a failed read or write of a path, else 0
};

enum WriterMethod : int32_t {
  WriterStored = 0,
  WriterMszip = 1,
};

struct WriterOptions {
  WriterMethod method;  // of the first folder, and of every folder WriterNewFolder does not name
  int32_t level;        // MSZIP level 1 to 9; 0 is the default, 6
  uint32_t threads;     // compression threads; 0 is one per core; more than 256 count as 256
  // A new folder begins before a file that would take the folder's uncompressed bytes past this
  // (a folder holds at least one file); 0 is no threshold.
  uint64_t folderSizeThreshold;
  // 0: one cabinet. Otherwise a set whose members are at most this many bytes, data blocks split
  // between members where one fills up.
  uint32_t maxCabinetSize;
  uint16_t headerReserve;  // zero bytes reserved in each header, each folder and each data record
  uint8_t folderReserve;
  uint8_t dataReserve;
  int32_t hasSetId;  // 1: setId below; 0: derived from the file records
  uint16_t setId;
  // The label of each member's disk, recorded by its neighbours; each `#` in it is replaced by
  // the member's number (from 1). Null or "": no label.
  const char* diskName;
  // Called by WriterFinish after each block is laid out, with the uncompressed bytes done and in
  // all; an answer other than 0 stops the finish with WriterAborted. Null: none.
  int32_t (*progress)(void* context, uint64_t done, uint64_t total);
  void* progressContext;
};

// The options above with their defaults: MSZIP at level 6, one thread per core, one cabinet, no
// reserves, a derived set id, no disk label, no progress function.
QUILLO_WRITER_API WriterOptions WriterDefaultOptions();

// Where the cabinets go. `open` begins cabinet `index` (0 for the first) under `name` (its file
// name, as its neighbours record it) and answers a stream, or null on failure; `write` appends
// (0, or -1); `seek` moves to an offset from the start (0, or -1), after which `write` writes
// there (a single cabinet's records are written again once its data are known); `close` ends
// the stream (0, or -1). `finish` is called once at the end, after every stream is closed, with
// keep 1 when every cabinet is complete (they take their names then) or 0 when they are to be
// discarded; it answers 0, or -1 when keeping failed.
struct WriterOutput {
  void* context;
  void* (*open)(void* context, uint32_t index, const char* name);
  int32_t (*write)(void* context, void* stream, const void* data, size_t size);
  int32_t (*seek)(void* context, void* stream, uint64_t offset);
  int32_t (*close)(void* context, void* stream);
  int32_t (*finish)(void* context, int32_t keep);
};

struct Writer;  // opaque

// A writer of the cabinet at `path`, or of a set named after it: with maxCabinetSize the members
// are named by inserting their number (from 1) before the extension, `disk.cab` giving
// `disk1.cab`, `disk2.cab`, ... (or after the name when it has none). Each member is written to a
// new temporary file in the same directory and takes its name only when the whole set is
// complete; with `replace` 0 an existing file of that name makes the finish fail
// (WriterWriteFailed) and stay as it was, and every member renamed before is removed. Fails
// (*writer null) with WriterBadArgument for bad options, WriterBadName for a member name of more
// than 255 bytes, WriterWriteFailed when the directory does not exist (it is not created).
QUILLO_WRITER_API WriterResult WriterCreate(const char* path, const WriterOptions* options,
                                            int32_t replace, Writer** writer);

// The same into the caller's output; `cabinetName` is the file name members are named after.
// The output, its context and its streams must outlive the Writer.
QUILLO_WRITER_API WriterResult WriterCreateOutput(const WriterOutput* output,
                                                  const char* cabinetName,
                                                  const WriterOptions* options, Writer** writer);

// Discards an unfinished output (nothing is left of it) and frees everything. Null is allowed.
QUILLO_WRITER_API void WriterClose(Writer* writer);

QUILLO_WRITER_API const WriterError* WriterLastError(const Writer* writer);

// What is stored about each file. `name` is valid UTF-8 (a name with a byte above 0x7F gets
// the attribute WriterNameIsUtf8; one that is not UTF-8 is WriterBadName); folders are separated by `\`, as the format stores them.
// `time` is seconds since 1970 UTC, stored as an MS-DOS date and time (even seconds, rounded
// down; clamped to 1980-01-01 00:00:00 ... 2107-12-31 23:59:58). `attributes` are stored as given
// (read-only 0x01, hidden 0x02, system 0x04, archive 0x20, run after extraction 0x40).
struct WriterFileInfo {
  const char* name;
  int64_t time;
  uint16_t attributes;
};

inline constexpr uint16_t WriterNameIsUtf8 = 0x80;

// Reads up to `count` bytes of the file into `buffer`: the number read (0 at the end; fewer than
// asked is not the end), or -1.
using WriterReadFn = int64_t (*)(void* context, void* buffer, size_t count);

// Adds the file at `path`, whose size is taken now and whose bytes are read by WriterFinish
// (WriterReadFailed then when they differ in number). Fails with WriterReadFailed when the
// path is not a regular file that can be opened.
QUILLO_WRITER_API WriterResult WriterAddPath(Writer* writer, const WriterFileInfo* info,
                                             const char* path);
// Adds `size` bytes at `data` (not copied).
QUILLO_WRITER_API WriterResult WriterAddMemory(Writer* writer, const WriterFileInfo* info,
                                               const void* data, uint64_t size);
// Adds a file of `size` bytes read through `read` by WriterFinish, exactly `size` bytes.
QUILLO_WRITER_API WriterResult WriterAddSource(Writer* writer, const WriterFileInfo* info,
                                               uint64_t size, WriterReadFn read, void* context);

// The files added next go into a new folder with `method` (the folder begun so far stays as it
// is when it holds no file yet, and takes this method).
QUILLO_WRITER_API WriterResult WriterNewFolder(Writer* writer, WriterMethod method);

// Reads, compresses and writes every cabinet; then the output keeps them (or, on failure,
// discards them). Called once; the Writer answers WriterBadArgument to every call after it.
QUILLO_WRITER_API WriterResult WriterFinish(Writer* writer);

// The file name of member `index` (from 0) of a set named after `cabinetName` (numbered 1),
// or `cabinetName` itself when `numbered` is 0 (a single cabinet): what WriterCreate and
// WriterCreateOutput name the members. Fills `name` (256 bytes) and answers 0, or -1 when the
// name would pass 255 bytes.
QUILLO_WRITER_API int32_t WriterMemberName(const char* cabinetName, uint32_t index,
                                           int32_t numbered, char name[256]);

// After a successful finish: the number of cabinets written and the name of each.
QUILLO_WRITER_API uint32_t WriterCabinetCount(const Writer* writer);
QUILLO_WRITER_API const char* WriterCabinetName(const Writer* writer, uint32_t index);

}  // namespace quillo
