#include "archive/file_io.h"

#include <cstdint>

#include "os/identity.h"
#include "os/stream_files.h"

namespace quillo::archive {
namespace {

// A stream is the descriptor itself, which is never 0, so a stream is never null.
int DescriptorOf(void* stream) {
  return static_cast<int>(reinterpret_cast<intptr_t>(stream));
}

void* OpenFile(void* context, const char* name) {
  const int descriptor = os::OpenStreamForReading(name);
  if (descriptor < 0) return nullptr;
  // Known by the descriptor read from, so that a later rename at `name` cannot hide it.
  os::FileIdentity identity{};
  if (os::IdentifyOpenFile(descriptor, &identity)) {
    try {
      static_cast<OpenedFiles*>(context)->emplace(identity, name);
    } catch (...) {
      os::CloseStream(descriptor);
      throw;
    }
  }
  return reinterpret_cast<void*>(static_cast<intptr_t>(descriptor));
}

int64_t ReadFile(void*, void* stream, void* buffer, size_t count) {
  return os::ReadStream(DescriptorOf(stream), buffer, count);
}

int32_t SeekFile(void*, void* stream, uint64_t offset) {
  return os::SeekStream(DescriptorOf(stream), offset) ? 0 : -1;
}

void CloseFile(void*, void* stream) {
  os::CloseStream(DescriptorOf(stream));
}

}  // namespace

ArchiveIo HostFileIo(OpenedFiles* opened) {
  return {opened, OpenFile, ReadFile, SeekFile, CloseFile};
}

}  // namespace quillo::archive
