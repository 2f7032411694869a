#include "cabinet/cabinet.h"

namespace quillo {

void SetError(ErrorRecord* record, int32_t code, int32_t detail) {
  record->code = code;
  record->detail = detail;
  record->isSet = 1;
}

const char* CabErrorText(int32_t code) {
  switch (code) {
    case 0:
      return "no error";
    case CabinetNotFound:
      return "cabinet not found";
    case NotACabinet:
      return "not a cabinet";
    case UnsupportedVersion:
      return "unsupported cabinet version";
    case CorruptCabinet:
      return "corrupt cabinet";
    case OutOfMemory:
      return "out of memory";
    case BadCompressionType:
      return "unsupported compression type";
    case DecompressFailed:
      return "data do not decode";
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
