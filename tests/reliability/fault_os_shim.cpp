// The shim of quillo_cab_faulty, the test-only build of quillo-cab: each call of os/ that the
// archive and the tool make and that can fail (those of wrapped_os_calls.h) goes through a
// wrapper here (the linker's --wrap), which asks the fault plan (fault_plan.h) and, when the plan
// names that call, makes it fail the way the system would: -1 or false with errno EIO, a close
// that has released its descriptor all the same, a read or write moving half of its bytes.
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "os/identity.h"
#include "os/tree.h"
#include "tests/reliability/fault_plan.h"

namespace {

using quillo::os::EntryKind;
using quillo::os::FileIdentity;

}  // namespace

#define QUILLO_CALL_LIST "tests/reliability/wrapped_os_calls.h"
#include "tests/reliability/fault_shim_points.h"

namespace {

// Whether the call goes ahead; a failing one has errno set as the system would.
bool Allowed(Point point) {
  if (Consult(point) == Effect::None) return true;
  errno = EIO;
  return false;
}

}  // namespace

// ---- The wrappers ----

void* WrapHeapAllocate(uint32_t size) {
  return Allowed(HeapAllocate) ? RealHeapAllocate(size) : nullptr;
}

int WrapOpenStreamForReading(const char* path) {
  return Allowed(OpenStreamForReading) ? RealOpenStreamForReading(path) : -1;
}

int64_t WrapReadStream(int descriptor, void* buffer, size_t count) {
  errno = EIO;  // what a failed read leaves; a read that goes ahead sets its own
  return Transfer(ReadStream, count, int64_t{-1},
                  [&](size_t moved) { return RealReadStream(descriptor, buffer, moved); });
}

bool WrapSeekStream(int descriptor, uint64_t offset) {
  return Allowed(SeekStream) && RealSeekStream(descriptor, offset);
}

bool WrapCloseStream(int descriptor) {
  const bool closed = RealCloseStream(descriptor);
  return Allowed(CloseStream) && closed;
}

bool WrapIdentifyFileAtPath(const char* path, FileIdentity* identity) {
  return Allowed(IdentifyFileAtPath) && RealIdentifyFileAtPath(path, identity);
}

int WrapOpenTopDirectory(const char* path) {
  return Allowed(OpenTopDirectory) ? RealOpenTopDirectory(path) : -1;
}

int WrapOpenSubdirectory(int parent, const char* name, bool create) {
  return Allowed(OpenSubdirectory) ? RealOpenSubdirectory(parent, name, create) : -1;
}

EntryKind WrapKindAt(int directory, const char* name) {
  return Allowed(KindAt) ? RealKindAt(directory, name) : EntryKind::Unknown;
}

bool WrapIdentifyAt(int directory, const char* name, FileIdentity* identity) {
  return Allowed(IdentifyAt) && RealIdentifyAt(directory, name, identity);
}

int WrapCreateTemporaryAt(int directory, std::string* name) {
  return Allowed(CreateTemporaryAt) ? RealCreateTemporaryAt(directory, name) : -1;
}

bool WrapRenameAt(int directory, const char* from, const char* to, bool replace) {
  return Allowed(RenameAt) && RealRenameAt(directory, from, to, replace);
}

bool WrapRemoveAt(int directory, const char* name) {
  return Allowed(RemoveAt) && RealRemoveAt(directory, name);
}

bool WrapSetModeOf(int descriptor, mode_t mode) {
  return Allowed(SetModeOf) && RealSetModeOf(descriptor, mode);
}

bool WrapSetLastWriteOf(int descriptor, int64_t seconds) {
  return Allowed(SetLastWriteOf) && RealSetLastWriteOf(descriptor, seconds);
}

bool WrapWriteAll(int descriptor, const uint8_t* data, size_t size) {
  switch (Consult(WriteAll)) {
    case Effect::Fail:
      errno = EIO;
      return false;
    case Effect::Short:
      // Half of the bytes reach the file, then the write fails.
      RealWriteAll(descriptor, data, size / 2);
      errno = EIO;
      return false;
    case Effect::None:
    case Effect::Stop:
      break;
  }
  return RealWriteAll(descriptor, data, size);
}

// A close that fails has still released the descriptor, as it does on this system.
bool WrapCloseDescriptor(int descriptor) {
  const bool closed = RealCloseDescriptor(descriptor);
  return Allowed(CloseDescriptor) && closed;
}
