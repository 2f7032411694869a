// The shim of quillo_faulty, the test-only build of the program: each call of the platform layers
// that can fail (those of wrapped_host_calls.h) goes through a wrapper here (the linker's
// --wrap), which asks the fault plan (fault_plan.h) and, when the plan names that call, makes it
// fail the way the platform would.
#include <cstdint>

#include "host/files.h"
#include "host/window.h"
#include "os/identity.h"
#include "tests/reliability/fault_plan.h"

namespace {

using quillo::host::FileHandle;
using quillo::host::FileTime;
using quillo::host::Message;
using quillo::host::WindowClass;
using quillo::host::WindowHandle;
using quillo::os::FileIdentity;

}  // namespace

// The macro has to be defined before the include below it. The shim for the os/ calls includes the
// same header with another list, so the value set here is what selects the host calls.
#define QUILLO_CALL_LIST "tests/reliability/wrapped_host_calls.h"
#include "tests/reliability/fault_shim_points.h"

// ---- The wrappers ----

void* WrapHeapAllocate(uint32_t size) {
  // A planned failure returns null without allocating, so there is no block that anyone would have
  // to free.
  return Consult(HeapAllocate) == Effect::None ? RealHeapAllocate(size) : nullptr;
}

// When the plan fails this call the real open is skipped: no file is created or truncated,
// whatever the flags ask, and the -1 leaves no descriptor to close.
int32_t WrapLowOpen(const char* path, int32_t flags, int32_t permission) {
  return Consult(LowOpen) == Effect::None ? RealLowOpen(path, flags, permission) : -1;
}

int32_t WrapLowRead(int32_t handle, void* buffer, uint32_t count) {
  // The lambda takes its own count because a short transfer passes on fewer bytes than the caller
  // asked for; handle and buffer stay the same.
  return Transfer(LowRead, count, int32_t{-1},
                  [&](uint32_t moved) { return RealLowRead(handle, buffer, moved); });
}

int32_t WrapLowWrite(int32_t handle, const void* buffer, uint32_t count) {
  return Transfer(LowWrite, count, int32_t{-1},
                  [&](uint32_t moved) { return RealLowWrite(handle, buffer, moved); });
}

// A close that fails has still released the descriptor, as it does on this platform.
int32_t WrapLowClose(int32_t handle) {
  // The real close comes before the plan is asked. If it were skipped on a planned failure, the
  // descriptor would stay open and be counted in the report's open line.
  const int32_t result = RealLowClose(handle);
  return Consult(LowClose) == Effect::None ? result : -1;
}

int32_t WrapLowSeek(int32_t handle, int32_t offset, int32_t origin) {
  // A planned failure leaves the file position where it was.
  return Consult(LowSeek) == Effect::None ? RealLowSeek(handle, offset, origin) : -1;
}

bool WrapSetFileTime(FileHandle file, const FileTime* creation, const FileTime* lastAccess,
                     const FileTime* lastWrite) {
  // Consult has to stay the left operand: it counts the call even when it fails, and && then skips
  // the real call, so false means the times were not touched.
  return Consult(SetFileTime) == Effect::None &&
         RealSetFileTime(file, creation, lastAccess, lastWrite);
}

bool WrapSetFileAttributesByHandle(FileHandle file, uint32_t attributes) {
  return Consult(SetFileAttributesByHandle) == Effect::None &&
         RealSetFileAttributesByHandle(file, attributes);
}

bool WrapIdentifyOpenFile(FileHandle file, FileIdentity* identity) {
  // On a planned failure nothing is written to identity.
  return Consult(IdentifyOpenFile) == Effect::None && RealIdentifyOpenFile(file, identity);
}

bool WrapIdentifyFileAtPath(const char* path, FileIdentity* identity) {
  return Consult(IdentifyFileAtPath) == Effect::None && RealIdentifyFileAtPath(path, identity);
}

bool WrapDeleteFileA(const char* path) {
  // A planned failure leaves the file on disk, which is how a plan such as
  // LowWrite:1,DeleteFileA:1 can leave a partial target behind.
  return Consult(DeleteFileA) == Effect::None && RealDeleteFileA(path);
}

bool WrapWatchPartialTarget(const char* path, FileHandle file) {
  return Consult(WatchPartialTarget) == Effect::None && RealWatchPartialTarget(path, file);
}

uint16_t WrapRegisterClassA(const WindowClass* windowClass) {
  // Zero is the platform's failure value here, since a registered class has a nonzero atom.
  return Consult(RegisterClassA) == Effect::None ? RealRegisterClassA(windowClass) : 0;
}

WindowHandle WrapCreateWindowExA(uint32_t extendedStyle, const char* className, const char* title,
                                 uint32_t style, int32_t x, int32_t y, int32_t width,
                                 int32_t height, WindowHandle parent, void* menu, void* instance,
                                 void* createData) {
  if (Consult(CreateWindowExA) != Effect::None) return nullptr;
  return RealCreateWindowExA(extendedStyle, className, title, style, x, y, width, height, parent,
                             menu, instance, createData);
}

int32_t WrapGetMessageA(Message* message, WindowHandle window, uint32_t filterMin,
                        uint32_t filterMax) {
  // The platform's GetMessage returns 0 for the quit message and -1 for an error, so a planned
  // failure must give -1 to be told apart from a normal end of the loop.
  return Consult(GetMessageA) == Effect::None
             ? RealGetMessageA(message, window, filterMin, filterMax)
             : -1;
}
