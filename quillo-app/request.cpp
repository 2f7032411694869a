#include "quillo-app/request.h"

#include "quillo-app/bounded_text.h"
#include "quillo-app/cabinet_set.h"
#include "host/files.h"
#include "host/interruption.h"

namespace quillo {
namespace {

// Write only, front to back, created if missing, truncated if present, untranslated.
constexpr int32_t TargetOpenFlags =
    OpenWriteOnly | OpenSequential | OpenCreate | OpenTruncate | OpenBinary;

constexpr int32_t AnswerGoOn = 0;
constexpr int32_t AnswerSkip = 0;
constexpr int32_t AnswerStop = -1;
constexpr int32_t AnswerFinished = 1;

unsigned char FoldLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

bool EqualFoldingLetters(const char* left, const char* right) {
  for (uint32_t i = 0;; ++i) {
    const unsigned char l = FoldLetter(static_cast<unsigned char>(left[i]));
    const unsigned char r = FoldLetter(static_cast<unsigned char>(right[i]));
    if (l != r) return false;
    if (l == '\0') return true;
  }
}

int32_t OpenTarget(CabClient& client, const Notification* notification) {
  if (!SelectFile(client, notification)) return AnswerSkip;
  // Opening a cabinet of the run as the target would truncate it under the run: it is a
  // target that cannot be opened.
  if (client.targetIsCabinet) return AnswerStop;
  // CabOpen answers -1 or a handle of 3 or more, never the 0 that would mean "skip". From the
  // open on, an interrupted run deletes what it has begun, as a failed one does: the signals
  // wait from before the target is truncated until it is watched.
  const sigset_t before = host::HoldInterruptions();
  const int32_t handle = CabOpen(client.targetPath, TargetOpenFlags, PermissionReadWrite);
  if (handle != -1) host::WatchPartialTarget(client.targetPath, handle);
  host::ReleaseInterruptions(before);
  return handle;
}

// The decoder has handed the handle back: this is its only closer. The time and the attributes
// go to the file written, through its own handle, before it is closed, so that no other file
// the path may name by then is changed; a FIFO or a device keeps both. Each step's failure is
// ignored, so that the file keeps its data whatever happens here.
int32_t FinishTarget(const Notification* notification) {
  SetLastWriteTime(notification->handle, notification->date, notification->time);
  host::SetFileAttributesByHandle(notification->handle, notification->attributes);
  CabClose(notification->handle);
  return AnswerFinished;
}

}  // namespace

bool ExtractNamedFile(CabClient& client, const char* wanted, const char* target) {
  if (!CopyBounded(client.wantedName, ClientTextSize, wanted) ||
      !CopyBounded(client.targetPath, ClientTextSize, target)) {
    ReleaseDecoder(client);
    return false;
  }
  client.mode = SelectByName;
  client.targetIsCabinet = TargetIsCabinetOfTheSet(client);
  return RunExtraction(client);
}

bool RunExtraction(CabClient& client) {
  if (ExtractFiles(client.decoder, client.cabinetName, client.cabinetDirectory, 0, CabNotify,
                   nullptr, 0)) {
    return true;
  }
  ReleaseDecoder(client);
  return false;
}

int32_t CabNotify(int32_t kind, Notification* notification) {
  CabClient* client = CurrentCabClient();
  if (client == nullptr) return AnswerStop;
  return HandleNotification(*client, kind, notification);
}

int32_t HandleNotification(CabClient& client, int32_t kind, Notification* notification) {
  switch (kind) {
    case CopyFile:
      return OpenTarget(client, notification);
    case CloseFileInfo:
      return FinishTarget(notification);
    case NextCabinet:
      // One attempt per next cabinet: a failed attempt comes back with its error code.
      return notification->errorCode == 0 ? AnswerGoOn : AnswerStop;
    case CabinetInfo:
    case PartialFile:
    default:
      return AnswerGoOn;
  }
}

bool SelectFile(const CabClient& client, const Notification* notification) {
  if (client.mode != SelectByName) return false;
  return EqualFoldingLetters(client.wantedName, notification->text1);
}

void SetLastWriteTime(host::FileHandle file, uint16_t dosDate, uint16_t dosTime) {
  host::FileTime lastWrite;
  if (os::DosDateTimeToFileTime(dosDate, dosTime, &lastWrite)) {
    host::SetFileTime(file, nullptr, nullptr, &lastWrite);
  }
}

}  // namespace quillo
