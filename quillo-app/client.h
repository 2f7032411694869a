// The application's one cabinet client: the decoder it owns, the error record the decoder writes,
// the four names an extraction needs, and the seven service callbacks through which the decoder
// does all of its memory and file work.
//
// Lifetime: one CabClient, TheCabClient(), is constructed during static initialisation, before
// the program's entry function runs; its construction makes it the process-wide client that
// CurrentCabClient() answers and through which the notification callback finds it (the callbacks
// carry no context). It is torn down at normal process exit, after the entry function returned:
// a decoder still present then (the one retained after a successful extraction) is destroyed.
//
// States: no decoder (after construction) -> decoder present (PrepareCabinet answered true) ->
// no decoder again after a failed extraction, or present until teardown after a successful one.
#pragma once

#include <cstdint>

#include "cabinet/cabinet.h"

namespace quillo {

// Every text of the client: at most 255 characters and the NUL.
inline constexpr uint32_t ClientTextSize = 256;

// What SelectFile follows.
enum SelectionMode : int32_t {
  SelectNone = 0,    // from construction: no file is selected
  SelectByName = 1,  // once an extraction request was made: the file named wantedName
};

struct CabClient {
  // Every field zero, and this object becomes the process-wide client.
  CabClient();
  // Destroys the decoder if one is present; the process-wide client is none afterwards if it
  // was this one.
  ~CabClient();
  CabClient(const CabClient&) = delete;
  CabClient& operator=(const CabClient&) = delete;

  ErrorRecord errorRecord;  // handed to CreateDecoder; the application never reads it
  DecoderContext* decoder;  // present only between a successful PrepareCabinet and the end
  SelectionMode mode;
  char cabinetName[ClientTextSize];       // the cabinet path after its last separator
  char cabinetDirectory[ClientTextSize];  // the path up to and including it, or empty
  char wantedName[ClientTextSize];        // the stored name to extract (the request sets it)
  char targetPath[ClientTextSize];        // the file to write (the request sets it)
  // Decided once by the request, before the target is first opened: targetPath names one of the
  // cabinets the run could open. Such a target is neither opened for writing nor deleted.
  bool targetIsCabinet;
};

// The one client of the process.
CabClient& TheCabClient();
// The process-wide client: the CabClient constructed last and not yet destroyed, or null.
CabClient* CurrentCabClient();

// Creates the decoder with the seven service callbacks, opens `path`, probes its fixed header
// and closes it again, then splits `path` into cabinetName and cabinetDirectory. True: decoder
// present, both names filled. False (no memory, no such file, not a cabinet, another format
// version, a path that does not fit the names): decoder absent and no handle left open; the
// error record holds whatever the decoder recorded (UnsupportedVersion with the version word for
// another version, nothing new when the file could not be opened).
bool PrepareCabinet(CabClient& client, const char* path);

// Splits `path` at its last path separator (host/path.h): `name` gets everything after it and
// `directory` everything up to and including it; without a separator `name` is the whole path
// and `directory` empty. Both buffers hold ClientTextSize bytes. False, with both left empty,
// when a part does not fit (only a path longer than 255 characters can do that).
bool SplitCabinetPath(const char* path, char* name, char* directory);

// Destroys the client's decoder, if present, with everything it holds, and clears `decoder`.
void ReleaseDecoder(CabClient& client);

// ---- Service callbacks, thin pass-throughs to the host heap and low-level file functions ----
// They report failure only through their results (null, -1) and never write the error record.

// A block from the process heap, or null when memory is exhausted.
void* CabAlloc(uint32_t size);
// Returns a block to the heap; null is ignored.
void CabFree(void* block);
// Opens `path` with the flag and permission words the decoder's OpenFn takes. A handle of 3 or
// more (never 0, which would skip a file when answered to CopyFile), or -1.
int32_t CabOpen(const char* path, int32_t flags, int32_t permission);
// The number of bytes read (0 at end of file), or -1.
int32_t CabRead(int32_t handle, void* buffer, uint32_t count);
// The number of bytes written, or -1.
int32_t CabWrite(int32_t handle, const void* buffer, uint32_t count);
// 0, or -1.
int32_t CabClose(int32_t handle);
// Origin 0 from the start, 1 from the current position, 2 from the end: the new position from
// the start, or -1.
int32_t CabSeek(int32_t handle, int32_t offset, int32_t origin);

}  // namespace quillo
