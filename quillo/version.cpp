/*
 * Answers the version text that a macro fixes at build time.
 */
#include "quillo/version.h"

namespace quillo {

const char* Version() {
  return QUILLO_VERSION_STRING;
}

}  // namespace quillo
