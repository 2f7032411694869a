// The version function lives in the lowest library, so every user of any library can call it.
#include "quillo/version.h"

namespace quillo {

const char* Version() {
  return QUILLO_VERSION_STRING;
}

}  // namespace quillo
