/*
 * Keeps one error record per Archive, holding the first cause of failure in the current operation,
 * and turns result codes into text. BeginOperation clears the record, the first Fail after it
 * fills it, and later ones leave it alone while results travel up. Stream failures go through
 * FailStream, which adds the system error number left in ioError. ArchiveLastError exposes the
 * record itself, so the next BeginOperation overwrites what its pointer shows.
 */
#include "archive/failure.h"

#include "cabinet/failure_texts.h"

namespace quillo::archive {

void BeginOperation(Archive* archive) {
  archive->error = {ArchiveOk, NoPlace, NoPlace, NoPlace, NoPlace, 0, 0};
  archive->errorRecorded = false;
  // A number left by an earlier failing call that nobody took must not reach this operation's
  // FailStream.
  archive->ioError = 0;
}

ArchiveResult Fail(Archive* archive, ArchiveResult result, Place place, uint32_t detail,
                   int systemError) {
  // If ArchiveReadFailed is recorded and ArchiveCorrupt follows, the caller gets ArchiveCorrupt
  // back but the record keeps the read failure.
  if (!archive->errorRecorded) {
    archive->error = {result,      place.cabinet, place.folder, place.block,
                      place.entry, detail,        systemError};
    archive->errorRecorded = true;
  }
  return result;
}

int TakeIoError(Archive* archive) {
  const int error = archive->ioError;
  archive->ioError = 0;
  return error;
}

ArchiveResult FailStream(Archive* archive, ArchiveResult result, Place place) {
  return Fail(archive, result, place, 0, TakeIoError(archive));
}

}  // namespace quillo::archive

namespace quillo {

const char* ArchiveResultText(ArchiveResult result) {
  switch (result) {
    case ArchiveOk:
      return "success";
    case ArchiveNotFound:
      return failure_text::CabinetNotFound;
    case ArchiveNotACabinet:
      return failure_text::NotACabinet;
    case ArchiveUnsupportedVersion:
      return failure_text::UnsupportedVersion;
    case ArchiveCorrupt:
      return failure_text::Corrupt;
    case ArchiveChecksumMismatch:
      return "checksum mismatch";
    case ArchiveDecodeFailed:
      return failure_text::DoesNotDecode;
    case ArchiveUnsupportedMethod:
      return "unsupported compression method";
    case ArchiveMemberMissing:
      return "cabinet of the set missing";
    case ArchiveWrongSet:
      return "cabinet of another set";
    case ArchiveReadFailed:
      return "read failed";
    case ArchiveWriteFailed:
      return "write failed";
    case ArchiveAborted:
      return "aborted by the caller";
    case ArchiveNoMemory:
      return failure_text::OutOfMemory;
    case ArchiveBadArgument:
      return "bad argument";
    case ArchiveBusy:
      return "archive busy with the operation that called back";
    case ArchiveTargetIsMember:
      return "target is a cabinet of the set";
    case ArchiveEntryOverlaps:
      return "entry overlaps another entry";
    case ArchiveNoSuchEntry:
      return "no such entry";
  }
  // Reached by a value without a case above, such as an integer cast to the enum.
  return "unknown result";
}

const ArchiveError* ArchiveLastError(const Archive* archive) {
  // Static storage keeps the returned pointer valid after the call.
  static constexpr ArchiveError NoArchive = {ArchiveBadArgument, -1, -1, -1, -1, 0, 0};
  return archive == nullptr ? &NoArchive : &archive->error;
}

}  // namespace quillo
