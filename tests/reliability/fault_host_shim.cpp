// The fault plan of quillo_faulty, the test-only build of the program: each call of the host
// layer that can fail (those of wrapped_host_calls.h) goes through a wrapper here (the linker's
// --wrap), which counts it and, when the plan names that call, makes it fail the way the platform
// would.
//
// QUILLO_FAULT_PLAN: points separated by commas, each "Function:k" (the k-th call of Function
// fails), "Function:k:short" (the k-th read or write moves half of its bytes) or
// "Function:k:stop" (the process stops itself, SIGSTOP, just before the k-th call, which then
// runs as usual once the process is continued).
// QUILLO_FAULT_REPORT: a file that gets, at process end, one line "Function calls" per function
// and the lines "fired N" (how many planned faults were applied) and "open N" (descriptors open
// at the end that were not open at the start).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/files.h"
#include "host/window.h"
#include "os/identity.h"

namespace {

using quillo::host::FileHandle;
using quillo::host::FileTime;
using quillo::host::Message;
using quillo::host::WindowClass;
using quillo::host::WindowHandle;
using quillo::os::FileIdentity;

enum Point {
#define QUILLO_HOST_CALL(name, symbol, returnType, parameters) name,
#include "tests/reliability/wrapped_host_calls.h"
#undef QUILLO_HOST_CALL
  PointCount
};

constexpr const char* PointNames[] = {
#define QUILLO_HOST_CALL(name, symbol, returnType, parameters) #name,
#include "tests/reliability/wrapped_host_calls.h"
#undef QUILLO_HOST_CALL
};

static_assert(sizeof PointNames / sizeof PointNames[0] == PointCount, "one name per point");

enum class Effect { None, Fail, Short, Stop };

struct Plan {
  static constexpr int MaxFaults = 8;
  int count = 0;
  Point point[MaxFaults] = {};
  long call[MaxFaults] = {};
  Effect effect[MaxFaults] = {};
};

long calls[PointCount] = {};
int fired = 0;

Plan ReadPlan() {
  Plan plan;
  const char* text = std::getenv("QUILLO_FAULT_PLAN");
  if (text == nullptr) return plan;
  std::string rest = text;
  while (!rest.empty() && plan.count < Plan::MaxFaults) {
    const size_t comma = rest.find(',');
    const std::string item = rest.substr(0, comma);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    const size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = item.substr(0, colon);
    for (int p = 0; p < PointCount; ++p) {
      if (name != PointNames[p]) continue;
      plan.point[plan.count] = static_cast<Point>(p);
      plan.call[plan.count] = std::strtol(item.c_str() + colon + 1, nullptr, 10);
      plan.effect[plan.count] = item.find(":short") != std::string::npos  ? Effect::Short
                                : item.find(":stop") != std::string::npos ? Effect::Stop
                                                                          : Effect::Fail;
      ++plan.count;
    }
  }
  return plan;
}

// Counts the call and tells what the plan does to it.
Effect Consult(Point point) {
  static const Plan plan = ReadPlan();
  const long call = ++calls[point];
  for (int i = 0; i < plan.count; ++i) {
    if (plan.point[i] == point && plan.call[i] == call) {
      ++fired;
      if (plan.effect[i] != Effect::Stop) return plan.effect[i];
      raise(SIGSTOP);
      return Effect::None;
    }
  }
  return Effect::None;
}

// Descriptors above the standard streams; those of a tool running the program (a memory
// checker keeps its own far up) are not counted.
int OpenDescriptors() {
  constexpr int ToolDescriptors = 1000;
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(listing)) {
    const int descriptor = std::atoi(entry->d_name);
    if (descriptor > 2 && descriptor < ToolDescriptors && descriptor != dirfd(listing)) ++count;
  }
  closedir(listing);
  return count;
}

int descriptorsAtStart = 0;

__attribute__((constructor)) void CountDescriptorsAtStart() {
  descriptorsAtStart = OpenDescriptors();
}

// Runs after every static destructor, so that the client's teardown is counted too.
__attribute__((destructor)) void WriteReport() {
  const char* path = std::getenv("QUILLO_FAULT_REPORT");
  if (path == nullptr) return;
  const int stillOpen = OpenDescriptors() - descriptorsAtStart;
  const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return;
  char line[96];
  for (int p = 0; p < PointCount; ++p) {
    const int length = std::snprintf(line, sizeof line, "%s %ld\n", PointNames[p], calls[p]);
    if (write(file, line, static_cast<size_t>(length)) != length) break;
  }
  const int length = std::snprintf(line, sizeof line, "fired %d\nopen %d\n", fired, stillOpen);
  if (write(file, line, static_cast<size_t>(length)) != length) {
    // Nothing to do: a missing line makes the test fail.
  }
  close(file);
}

}  // namespace

// ---- The real functions and their wrappers, under the names the linker gives them ----

// Each call's real function and its wrapper, declared under the names --wrap gives them.
#define QUILLO_HOST_CALL(name, symbol, returnType, parameters) \
  returnType Real##name parameters __asm__("__real_" symbol);  \
  returnType Wrap##name parameters __asm__("__wrap_" symbol);
#include "tests/reliability/wrapped_host_calls.h"
#undef QUILLO_HOST_CALL

void* WrapHeapAllocate(uint32_t size) {
  return Consult(HeapAllocate) == Effect::None ? RealHeapAllocate(size) : nullptr;
}

int32_t WrapLowOpen(const char* path, int32_t flags, int32_t permission) {
  return Consult(LowOpen) == Effect::None ? RealLowOpen(path, flags, permission) : -1;
}

int32_t WrapLowRead(int32_t handle, void* buffer, uint32_t count) {
  switch (Consult(LowRead)) {
    case Effect::Fail:
      return -1;
    case Effect::Short:
      return RealLowRead(handle, buffer, count / 2);
    case Effect::None:
    case Effect::Stop:  // the stop is over once Consult returns
      break;
  }
  return RealLowRead(handle, buffer, count);
}

int32_t WrapLowWrite(int32_t handle, const void* buffer, uint32_t count) {
  switch (Consult(LowWrite)) {
    case Effect::Fail:
      return -1;
    case Effect::Short:
      return RealLowWrite(handle, buffer, count / 2);
    case Effect::None:
    case Effect::Stop:  // the stop is over once Consult returns
      break;
  }
  return RealLowWrite(handle, buffer, count);
}

// A close that fails has still released the descriptor, as it does on this platform.
int32_t WrapLowClose(int32_t handle) {
  const int32_t result = RealLowClose(handle);
  return Consult(LowClose) == Effect::None ? result : -1;
}

int32_t WrapLowSeek(int32_t handle, int32_t offset, int32_t origin) {
  return Consult(LowSeek) == Effect::None ? RealLowSeek(handle, offset, origin) : -1;
}

bool WrapSetFileTime(FileHandle file, const FileTime* creation, const FileTime* lastAccess,
                     const FileTime* lastWrite) {
  return Consult(SetFileTime) == Effect::None &&
         RealSetFileTime(file, creation, lastAccess, lastWrite);
}

bool WrapSetFileAttributesByHandle(FileHandle file, uint32_t attributes) {
  return Consult(SetFileAttributesByHandle) == Effect::None &&
         RealSetFileAttributesByHandle(file, attributes);
}

bool WrapIdentifyOpenFile(FileHandle file, FileIdentity* identity) {
  return Consult(IdentifyOpenFile) == Effect::None && RealIdentifyOpenFile(file, identity);
}

bool WrapIdentifyFileAtPath(const char* path, FileIdentity* identity) {
  return Consult(IdentifyFileAtPath) == Effect::None && RealIdentifyFileAtPath(path, identity);
}

bool WrapDeleteFileA(const char* path) {
  return Consult(DeleteFileA) == Effect::None && RealDeleteFileA(path);
}

bool WrapWatchPartialTarget(const char* path, FileHandle file) {
  return Consult(WatchPartialTarget) == Effect::None && RealWatchPartialTarget(path, file);
}

uint16_t WrapRegisterClassA(const WindowClass* windowClass) {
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
  return Consult(GetMessageA) == Effect::None
             ? RealGetMessageA(message, window, filterMin, filterMax)
             : -1;
}
