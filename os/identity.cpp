/*
 * Both lookups reduce a stat result to its device and inode pair, written out only once the call
 * succeeded and the kind proved regular.
 */
#include "os/identity.h"

#include <sys/stat.h>

#include "os/descriptors.h"

namespace quillo::os {
namespace {

FileIdentity IdentityOf(const struct stat& status) {
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

}  // namespace

bool IdentifyOpenFile(int descriptor, FileIdentity* identity) {
  struct stat status {};
  if (identity == nullptr || !IsRegularDescriptor(descriptor, &status)) return false;
  *identity = IdentityOf(status);
  return true;
}

bool IdentifyFileAtPath(const char* path, FileIdentity* identity) {
  struct stat status {};
  // The null tests come first, so stat gets no null pointer; its result is checked before the mode
  // is read.
  if (path == nullptr || identity == nullptr || stat(path, &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return false;
  }
  *identity = IdentityOf(status);
  return true;
}

}  // namespace quillo::os
