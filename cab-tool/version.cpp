/*
 * Returns the version string that a macro fixes at compile time.
 */
#include "cab-tool/version.h"

namespace quillo::cabtool {

const char* LibraryVersion() {
  return QUILLO_CAB_LIBRARY_VERSION;
}

}  // namespace quillo::cabtool
