// The cabinet decoder's public contract.
//
// The decoder reads cabinet archives (signature "MSCF", format 1.3) and never touches the
// operating system itself: every allocation and every file access goes through the seven
// service callbacks its client hands to CreateDecoder, every cabinet and file it meets is
// reported through the client's NotifyFn, whose answers steer the run, and the reason for
// every failure is written into an ErrorRecord that the client owns.
//
// Calling order: CreateDecoder; then any number of ProbeCabinet and ExtractFiles calls, one at
// a time; DestroyDecoder last. Every operation answers true (1) or false (0), except
// CreateDecoder, which answers the new context or null. The reason for a false answer is in the
// ErrorRecord; the decoder records it once, where the failure arises, and never clears it.
//
// Threads: a context is used by one caller at a time (its operations must not overlap, and a
// callback must not call back into the same context). Separate contexts share nothing: each
// owns its buffers and its MSZIP decoder, and the decoder keeps no process-wide state, so
// separate contexts may run in separate threads at the same time, as long as the client's
// callbacks are themselves safe to call from those threads.
#pragma once

#include <cstdint>

#include "quillo/export.h"

namespace quillo {

// The client's error record. The decoder keeps a pointer to it and writes all three fields at
// every failure (SetError); after several failures it holds the last one.
struct ErrorRecord {
  int32_t code;    // a CabError
  int32_t detail;  // the version word for UnsupportedVersion, 0 for every other code
  int32_t isSet;   // 1 once any failure was recorded
};

enum CabError : int32_t {
  CabinetNotFound = 1,     // a cabinet path could not be opened
  NotACabinet = 2,         // short header, no "MSCF", short reserve fields or header reserve
  UnsupportedVersion = 3,  // version word other than 0x0103; detail = the word
  CorruptCabinet = 4,  // short records, bad strings, failed seeks, bad checksums, oversize blocks
  OutOfMemory = 5,     // AllocFn answered null
  BadCompressionType = 6,  // a folder type whose low 4 bits are neither 0 nor 1
  DecompressFailed = 7,    // data that do not decode, or decode to another size
  TargetFileFailed = 8,    // WriteFn wrote another count, or CloseFileInfo was answered 0
  ReserveMismatch = 9,     // folder or data reserve size differs from the first cabinet's
  WrongCabinet = 10,       // a next cabinet of another set or with the wrong index
  UserAbort = 11,          // a notification or block hook answered -1
};

// Records a failure: code, detail and isSet = 1, all at once.
QUILLO_CABINET_API void SetError(ErrorRecord* record, int32_t code, int32_t detail);

// A fixed English text for every CabError ("corrupt cabinet"); "no error" for 0 and "unknown
// error" for other values. Pure; the decoder itself never calls it.
QUILLO_CABINET_API const char* CabErrorText(int32_t code);

// ---- Service callbacks -------------------------------------------------------------------
// They carry no context of their own; a client that needs one keeps it process-wide.

// A new block of `size` bytes, or null when memory is exhausted.
using AllocFn = void* (*)(uint32_t size);
// Returns a block obtained from AllocFn.
using FreeFn = void (*)(void* block);
// Opens `path`; answers a handle (0 or more; a client that answers CopyFile with handles should
// never hand out 0, 1 or 2) or -1. Bits of `flags`: low two bits 0 read only, 1 write only;
// 0x0020 front-to-back hint; 0x0100 create if missing; 0x0200 truncate; 0x8000 untranslated.
// `permission` 0x180 lets the owner read and write a created file.
using OpenFn = int32_t (*)(const char* path, int32_t flags, int32_t permission);
// Reads up to `count` bytes: the count read (0 at end of file), or -1.
using ReadFn = int32_t (*)(int32_t handle, void* buffer, uint32_t count);
// Writes `count` bytes: the count written, or -1.
using WriteFn = int32_t (*)(int32_t handle, const void* buffer, uint32_t count);
// 0 on success, -1 on failure.
using CloseFn = int32_t (*)(int32_t handle);
// Moves the position; origin 0 from the start, 1 from the current position, 2 from the end.
// Answers the new position from the start, or -1. The decoder uses origins 0 and 1 only.
using SeekFn = int32_t (*)(int32_t handle, int32_t offset, int32_t origin);

// Open flag words used by the decoder and its client.
inline constexpr int32_t OpenReadOnly = 0x0000;
inline constexpr int32_t OpenWriteOnly = 0x0001;
inline constexpr int32_t OpenSequential = 0x0020;
inline constexpr int32_t OpenCreate = 0x0100;
inline constexpr int32_t OpenTruncate = 0x0200;
inline constexpr int32_t OpenBinary = 0x8000;
inline constexpr int32_t PermissionReadWrite = 0x180;

// ---- Notifications -----------------------------------------------------------------------

enum NotificationKind : int32_t {
  CabinetInfo = 0,    // a cabinet was opened: text1 nextCabinet, text2 nextDisk, text3 cabinetDir,
                      // setId, cabinetIndex. -1 aborts; anything else goes on.
  PartialFile = 1,    // a file continued from an earlier cabinet, met in the first cabinet of the
                      // run: size, text1 name, text2 prevCabinet, text3 prevDisk, date, time,
                      // attributes. -1 aborts; anything else passes the file over.
  CopyFile = 2,       // a file offered for extraction, same fields as PartialFile. -1 aborts; 0
                      // skips the file; any other value is the handle to write the file to.
  CloseFileInfo = 3,  // the file's last byte was written: text1 name, handle, date, time,
                      // attributes without 0x40, size = 1 if 0x40 was set. -1 aborts and the
                      // decoder closes the handle; 0 is TargetFileFailed; anything else success.
                      // For every answer but -1 the handle is the client's again.
  NextCabinet = 4,    // the folder runs on: text1 nextCabinet, text2 nextDisk, text3 cabinetDir,
                      // setId, cabinetIndex (the wanted one), errorCode (0 at the first attempt,
                      // else the code of the failed one). -1 aborts; anything else makes an
                      // attempt at cabinetDir + nextCabinet. text1 and text3 point into the
                      // decoder's own 257-byte buffers, which the client may rewrite in place.
};

// One record for every notification of a context; fields a kind does not fill keep what an
// earlier notification left in them.
struct Notification {
  uint32_t size;
  char* text1;
  char* text2;
  char* text3;
  uint32_t userValue;  // the value given to ExtractFiles, for every kind
  int32_t handle;
  uint16_t date;        // MS-DOS date
  uint16_t time;        // MS-DOS time
  uint16_t attributes;  // 0x01 read-only, 0x02 hidden, 0x04 system, 0x20 archive
  uint16_t setId;
  uint16_t cabinetIndex;
  int32_t errorCode;
};

using NotifyFn = int32_t (*)(int32_t kind, Notification* notification);

// ---- Block hook --------------------------------------------------------------------------

enum BlockHookKind : uint32_t {
  NewCabinet = 0,  // reserve = header reserve (null when none), setId, cabinetIndex
  NewFolder = 1,   // reserve = folder reserve (null when its size is 0), folderIndex
  DataBlock = 2,   // reserve = data reserve, data, compressedSize, isSplit, firstPartSize
};

struct BlockHookEvent {
  uint32_t kind;  // a BlockHookKind
  uint32_t userValue;
  const uint8_t* reserve;
  uint16_t reserveSize;
  union {
    uint16_t setId;        // NewCabinet
    uint16_t folderIndex;  // NewFolder: index in its cabinet (0 for a continued folder)
  };
  union {
    uint32_t cabinetIndex;  // NewCabinet
    const uint8_t* data;    // DataBlock: the bytes just read, in the input buffer
  };
  uint16_t compressedSize;  // DataBlock: first part plus this part
  int32_t isSplit;          // DataBlock: 1 for either part of a split block
  uint16_t firstPartSize;   // DataBlock: size of the first part already in the buffer, else 0
};

// -1 ends the run with UserAbort; anything else goes on.
using BlockHookFn = int32_t (*)(BlockHookEvent* event);

// ---- Operations --------------------------------------------------------------------------

struct CabinetSummary {
  uint32_t cabinetSize;
  uint16_t folderCount;
  uint16_t fileCount;
  uint16_t setId;
  uint16_t cabinetIndex;
  int32_t hasReserve;  // 1 or 0
  int32_t hasPrev;     // 1 or 0
  int32_t hasNext;     // 2 or 0: the flag bit itself
};

struct DecoderContext;  // opaque: made by CreateDecoder, released by DestroyDecoder

// Allocates a context through `alloc` and stores the callbacks, the opaque creation hint and
// the error record. Null, with OutOfMemory recorded, when there is no memory.
QUILLO_CABINET_API DecoderContext* CreateDecoder(AllocFn alloc, FreeFn free, OpenFn open,
                                                 ReadFn read, WriteFn write, CloseFn close,
                                                 SeekFn seek, int32_t creationHint,
                                                 ErrorRecord* errors);

// Releases everything the context holds (decompressor, buffers, any open cabinet handle) and
// the context itself. A target handle held by a failed run is not touched. Always true.
QUILLO_CABINET_API bool DestroyDecoder(DecoderContext* context);

// Reads one fixed header at the current position of a handle the client opened itself and
// leaves the handle there, behind the 36 bytes. False without recording anything for a short
// header or a wrong signature; false with UnsupportedVersion (detail = the version word) for
// another version. `summary` is written only on success.
QUILLO_CABINET_API bool ProbeCabinet(DecoderContext* context, int32_t handle,
                                     CabinetSummary* summary);

// The extraction run: opens `directory` + `cabinet`, offers its files through `notify` in stored
// order, writes each accepted file to the handle the client answered, follows a folder into the
// next cabinets of its set, and closes every cabinet handle it opened whichever way it ends.
// `directory` is empty or ends with a separator (at most 256 characters); `runFlags` is not
// looked at; `blockHook` may be null. Answers 1 on success, 0 with the reason recorded.
QUILLO_CABINET_API bool ExtractFiles(DecoderContext* context, const char* cabinet,
                                     const char* directory, uint32_t runFlags, NotifyFn notify,
                                     BlockHookFn blockHook, uint32_t userValue);

}  // namespace quillo
