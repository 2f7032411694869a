#include "archive/file_io.h"

#include <cstdint>

#include "os/stream_files.h"

namespace quillo::archive {
namespace {

// A stream is the descriptor itself, which is never 0, so a stream is never null.
int DescriptorOf(void* stream) {
  return static_cast<int>(reinterpret_cast<intptr_t>(stream));
}

void* OpenFile(void*, const char* name) {
  const int descriptor = os::OpenStreamForReading(name);
  return descriptor < 0 ? nullptr : reinterpret_cast<void*>(static_cast<intptr_t>(descriptor));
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

ArchiveIo HostFileIo() {
  return {nullptr, OpenFile, ReadFile, SeekFile, CloseFile};
}

}  // namespace quillo::archive
