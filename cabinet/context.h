// The decoder's per-instance state. All per-run state lives here, including the text buffers and
// the records handed to the client, so that neither a file record nor a notification costs an
// allocation.
#pragma once

#include <cstdint>

#include "cabinet/cabinet.h"
#include "cabinet/data_block.h"
#include "cabinet/format.h"
#include "cabinet/methods.h"

namespace quillo {

// Text buffers: at most 256 characters and the NUL.
inline constexpr uint32_t TextBufferSize = 257;
// Strings inside a cabinet: at most 255 characters and the NUL, read with one read of this many.
inline constexpr uint32_t CabinetStringCapacity = 256;
static_assert(CabinetStringCapacity <= TextBufferSize, "a string's one read fits its buffer");

// Room behind inputBufferSize in the allocation of inputBuffer, for the header of the folder's
// next block read with the data before it: the largest data record (a reserve of up to 255).
inline constexpr uint32_t HeaderAheadRoom = LargestDataHeader;

inline constexpr uint32_t NotLearnt = 0xFFFF;  // a reserve or record size not yet learnt
inline constexpr int32_t NoFolder = 0xFFFF;    // currentFolder before any folder is current

// The type word of a context with no method set up: nothing held. A folder's type word with
// these low bits (no method of cabinet/methods.h) sets up nothing either.
inline constexpr uint16_t CompressUnset = 15;

// Debug builds, and the sanitizer builds the fuzzers run in (QUILLO_FAILURE_PLACES), keep where
// each failure was recorded, so that a failing test or a fuzzer finding names the check that
// refused the input. The client's ErrorRecord is the same in every build.
#if !defined(NDEBUG) || defined(QUILLO_FAILURE_PLACES)
inline constexpr bool KeepFailurePlaces = true;
#else
inline constexpr bool KeepFailurePlaces = false;
#endif

// The source file and line of the check behind the failure recorded last.
struct FailurePlace {
  const char* file;  // null while nothing failed, and in builds that keep no places
  uint32_t line;
};

// As a default argument, the place of the call that left it out: what std::source_location
// gives, from the compiler built-ins behind it, which the clang of this project's sanitizer
// builds offers while its standard library has no <source_location>.
constexpr FailurePlace CallersPlace(const char* file = __builtin_FILE(),
                                    uint32_t line = __builtin_LINE()) {
  return {file, line};
}

struct DecoderContext {
  ErrorRecord* errors;
  FailurePlace failurePlace;
  FreeFn free;
  AllocFn alloc;
  OpenFn open;
  ReadFn read;
  WriteFn write;
  CloseFn close;
  SeekFn seek;
  int32_t creationHint;  // stored, never read

  NotifyFn notify;           // of the current run
  BlockHookFn blockHook;     // of the current run, may be null
  int32_t folderTableStart;  // position of folder record 0 in the current cabinet
  uint32_t blockStart;       // folder offset of the first byte of the block in hand
  void* decoder;             // the current method's decoder; null for one that needs none
  uint32_t userValue;

  uint8_t* inputBuffer;  // inputBufferSize bytes: the block's stored bytes, both parts joined
  // For a method whose decoded bytes are not its stored ones (MSZIP), a decode window of
  // DecodeWindowSize bytes: the folder's history and the block in hand's decoded bytes at
  // outputWindow; for the stored method outputBufferSize bytes, unused.
  uint8_t* outputBuffer;
  DecodeWindow outputWindow;
  // The records as stored, for the block hook's reserves and the block's checksum; null until
  // the first cabinet is opened.
  uint8_t* folderRecord;   // folderRecordSize bytes
  uint8_t* dataRecord;     // dataRecordSize bytes
  uint8_t* headerReserve;  // headerReserveSize bytes, null until a non-zero size is learnt

  CFHEADER header;    // the current cabinet's fixed header
  CFFILE fileRecord;  // the file record read last
  CFFOLDER folder;    // folderRecord decoded: the folder loaded last
  // dataRecord decoded: the block in hand. Its compressedSize counts both parts of a split
  // block; an empty block in hand has both sizes 0.
  CFDATA block;

  int32_t dataHandle;     // folder records and data blocks; -1 when closed
  int32_t headerHandle;   // header, names and file records; -1 when closed
  int32_t targetHandle;   // the client's handle of the file being written; -1 when none
  int32_t currentFolder;  // folder whose record is in folderRecord; NoFolder at a run's start

  uint32_t outputBufferSize;  // the most one block decodes to
  uint32_t inputBufferSize;
  int32_t continuing;  // 1 once the run has followed its folder into a next cabinet

  uint32_t headerReserveSize;  // NotLearnt until the first cabinet with HasReserve
  uint32_t folderRecordSize;   // 8 + folder reserve size; NotLearnt until the first cabinet
  uint32_t dataRecordSize;     // 8 + data reserve size; NotLearnt until the first cabinet

  uint16_t filesLeft;        // file records of the current cabinet not read yet
  uint16_t recordsToSkip;    // declined files that run on; passed over in the next cabinet
  uint16_t blocksLeft;       // blocks of the current folder in the current cabinet not read yet
  uint16_t compressionType;  // the type word set up; CompressUnset = nothing

  // Where dataHandle stands in the current cabinet (at a folder's first block, or behind the
  // last block read), and the furthest it has stood there during the run: a folder whose data
  // begin before that is data read already.
  uint64_t dataPosition;
  uint64_t dataReach;
  // What blocks read again (those before dataReach) may still cost during this run, in bytes
  // read plus bytes decoded: every file the run serves adds to it, every such block takes away.
  uint64_t decodingAgainBudget;

  // The header of the folder's next block, read behind the data of the block before it:
  // headerAheadCount bytes of it (fewer than dataRecordSize where the cabinet ended) at
  // inputBuffer + headerAheadOffset while headerAhead is 1. dataHandle then stands right behind
  // them; loading a folder record, which moves dataHandle, forgets them.
  int32_t headerAhead;
  uint32_t headerAheadOffset;
  uint32_t headerAheadCount;

  char fileName[TextBufferSize];
  char prevCabinet[TextBufferSize];
  char prevDisk[TextBufferSize];
  char nextCabinet[TextBufferSize];
  char nextDisk[TextBufferSize];
  char cabinetDir[TextBufferSize];
  char cabinetPath[TextBufferSize];

  Notification notification;
  BlockHookEvent hookEvent;
};

// Records `code` (and `detail`, the version word for UnsupportedVersion) in the client's error
// record, once, where the failure arises, and answers false for the caller to pass up.
inline bool Fail(DecoderContext* context, CabError code, int32_t detail = 0,
                 FailurePlace place = CallersPlace()) {
  SetError(context->errors, code, detail);
  if constexpr (KeepFailurePlaces) context->failurePlace = place;
  return false;
}

}  // namespace quillo
