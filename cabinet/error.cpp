/*
 * Records a failure as a code with a detail number, and separately maps such a code to a constant
 * text.
 */
#include "cabinet/cabinet.h"
#include "cabinet/failure_texts.h"

namespace quillo {

// A later call overwrites the earlier failure; the record must not be null, as it is written
// unchecked.
void SetError(ErrorRecord* record, int32_t code, int32_t detail) {
  record->code = code;
  record->detail = detail;
  record->isSet = 1;
}

// The result is never null, even for an unlisted code, and points to constant storage, so callers
// must not free it.
const char* CabErrorText(int32_t code) {
  switch (code) {
    case 0:
      return "no error";
    case CabinetNotFound:
      return failure_text::CabinetNotFound;
    case NotACabinet:
      return failure_text::NotACabinet;
    case UnsupportedVersion:
      return failure_text::UnsupportedVersion;
    case CorruptCabinet:
      return failure_text::Corrupt;
    case OutOfMemory:
      return failure_text::OutOfMemory;
    case BadCompressionType:
      return "unsupported compression type";
    case DecompressFailed:
      return failure_text::DoesNotDecode;
    case TargetFileFailed:
      return "target file failed";
    case ReserveMismatch:
      return "reserve sizes differ between cabinets";
    case WrongCabinet:
      return "cabinet of another set or out of order";
    case UserAbort:
      return "aborted by the client";
    default:
      return "unknown error";
  }
}

}  // namespace quillo
