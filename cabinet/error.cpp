#include "cabinet/cabinet.h"

namespace quillo {

void SetError(ErrorRecord* record, int32_t code, int32_t detail) {
  record->code = code;
  record->detail = detail;
  record->isSet = 1;
}

}  // namespace quillo
