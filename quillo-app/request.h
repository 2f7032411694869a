// The extraction request: which file the client takes from the cabinet, where it writes it, and
// how it finishes the target after the file's last byte.
#pragma once

#include <cstdint>

#include "quillo-app/client.h"
#include "cabinet/cabinet.h"
#include "host/files.h"

namespace quillo {

// Records `wanted` and `target` in the client, switches it to selection by name, decides once
// whether the target is one of the cabinets the run could open (targetIsCabinet,
// app/cabinet_set.h) and answers RunExtraction. Only after PrepareCabinet answered true. Both
// texts hold at most 255 characters; a longer one is refused like a failed run (false, decoder
// destroyed) without anything being opened.
bool ExtractNamedFile(CabClient& client, const char* wanted, const char* target);

// Runs the decoder over cabinetDirectory + cabinetName with CabNotify. True on success, and the
// decoder is retained until teardown; false when the run failed, and the decoder is destroyed.
// The caller deletes the target after a false answer.
bool RunExtraction(CabClient& client);

// The NotifyFn handed to the decoder: HandleNotification on the process-wide client (-1, which
// stops the run, when there is none).
int32_t CabNotify(int32_t kind, Notification* notification);

// The client's answer to one notification of the run:
// - CabinetInfo, PartialFile (a file begun in an earlier cabinet is never extracted), any
//   unknown kind: 0.
// - CopyFile: a handle on targetPath, opened for writing, created or truncated, when SelectFile
//   says yes; -1 when it cannot be opened or is one of the run's cabinets (targetIsCabinet);
//   0 (skip) for every other file. A FIFO or character device that opens at once is written
//   too; anything else that is not a regular file cannot be opened (host/lowio.h). A regular
//   target opened is watched (host/interruption.h): a run interrupted from then on deletes it.
// - CloseFileInfo: through the handle, sets the stored last-write time, then the stored
//   attributes (in that order, as a read-only file could not otherwise take its time), then
//   closes it; a FIFO or a device gets neither time nor attributes. 1 whatever these steps
//   achieved.
// - NextCabinet: 0 (try it) at the first attempt, errorCode 0; -1 (stop) after a failed one.
// Reads only text1 (CopyFile), handle, date, time, attributes (CloseFileInfo) and errorCode
// (NextCabinet), and writes nothing into the notification.
int32_t HandleNotification(CabClient& client, int32_t kind, Notification* notification);

// Whether the file of a CopyFile notification is to be written: never in SelectNone; in
// SelectByName exactly when the whole stored name text1 equals wantedName byte by byte once the
// letters A to Z of both are mapped to a to z. No other byte is folded, nothing is trimmed, and
// there are no wildcards.
bool SelectFile(const CabClient& client, const Notification* notification);

// Gives the regular file `file` is open on the last-write time of a 16-bit MS-DOS date and
// time, taken as UTC. A date or time that names no valid moment, or a handle on anything but a
// regular file, leaves the time as it was. The creation and access times are not touched. The
// outcome is not reported.
void SetLastWriteTime(host::FileHandle file, uint16_t dosDate, uint16_t dosTime);

}  // namespace quillo
