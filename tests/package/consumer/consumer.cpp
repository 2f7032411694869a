// consumer DIRECTORY/ CABINET NAME OUTPUT: writes the stored file NAME of DIRECTORY/CABINET to
// OUTPUT through the installed decoder, with service callbacks of its own, following the file
// into the next cabinets of its set, then finds and tests the same file through the archive
// interface. Exit code 0 when the file was written and tested, 1 otherwise (also when a next
// cabinet is missing).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <quillo/archive/archive.h>  // the documented form; the others as the packages allow too
#include "cabinet/cabinet.h"
#include "cabinet/checksum.h"
#include "mszip/mszip.h"
#include "quillo/version.h"

namespace {

const char* wanted = nullptr;
const char* output = nullptr;
bool written = false;

void* Alloc(uint32_t size) {
  return std::malloc(size == 0 ? 1 : size);
}
void Free(void* block) {
  std::free(block);
}
int32_t Open(const char* path, int32_t flags, int32_t permission) {
  const int access = (flags & 3) == 1 ? O_WRONLY : O_RDONLY;
  const int create = (flags & 0x0100) != 0 ? O_CREAT : 0;
  const int truncate = (flags & 0x0200) != 0 ? O_TRUNC : 0;
  const int handle = open(path, access | create | truncate, permission != 0 ? 0644 : 0);
  return handle;
}
int32_t Read(int32_t handle, void* buffer, uint32_t count) {
  return static_cast<int32_t>(read(handle, buffer, count));
}
int32_t Write(int32_t handle, const void* buffer, uint32_t count) {
  return static_cast<int32_t>(write(handle, buffer, count));
}
int32_t Close(int32_t handle) {
  return close(handle);
}
int32_t Seek(int32_t handle, int32_t offset, int32_t origin) {
  return static_cast<int32_t>(lseek(handle, offset, origin));
}

int32_t Notify(int32_t kind, quillo::Notification* notification) {
  switch (kind) {
    case quillo::CopyFile:
      if (std::strcmp(notification->text1, wanted) != 0) return 0;
      return Open(output, quillo::OpenWriteOnly | quillo::OpenCreate | quillo::OpenTruncate,
                  quillo::PermissionReadWrite);
    case quillo::CloseFileInfo:
      close(notification->handle);
      written = true;
      return 1;
    case quillo::NextCabinet:
      // The decoder asks again, with the failed attempt's code, whenever the next cabinet cannot
      // be used; the same directory will not do better, so the run ends there.
      return notification->errorCode == 0 ? 0 : -1;
    default:
      return 0;
  }
}

// The set opened from its cabinet `path`, the entry called `name` found and tested.
bool ArchiveTestsTheFile(const std::string& path, const char* name) {
  quillo::Archive* archive = nullptr;
  if (quillo::ArchiveOpen(path.c_str(), quillo::ArchiveWholeSet, &archive) != quillo::ArchiveOk) {
    return false;
  }
  bool tested = false;
  for (size_t i = 0; i < quillo::ArchiveEntryCount(archive); ++i) {
    if (std::strcmp(quillo::ArchiveEntryInfo(archive, i)->storedName, name) == 0) {
      tested = quillo::ArchiveTest(archive, i) == quillo::ArchiveOk;
    }
  }
  quillo::ArchiveClose(archive);
  return tested;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 1;
  // The library it runs with is the one it was built against.
  if (std::strcmp(quillo::Version(), QUILLO_VERSION_STRING) != 0 || QUILLO_VERSION_MAJOR != 1) {
    return 1;
  }
  wanted = argv[3];
  output = argv[4];
  quillo::ErrorRecord errors{};
  quillo::DecoderContext* decoder =
      quillo::CreateDecoder(Alloc, Free, Open, Read, Write, Close, Seek, 1, &errors);
  if (decoder == nullptr) return 1;
  const bool ok = quillo::ExtractFiles(decoder, argv[2], argv[1], 0, Notify, nullptr, 0);
  quillo::DestroyDecoder(decoder);
  // The other installed headers are usable too.
  const uint8_t bytes[4] = {1, 0, 0, 0};
  if (quillo::ComputeChecksum(bytes, 4, 0) != 1 || quillo::MszipWindowSize != 32768) return 1;
  if (!ok || !written || errors.isSet != 0) return 1;
  return ArchiveTestsTheFile(std::string(argv[1]) + argv[2], wanted) ? 0 : 1;
}
