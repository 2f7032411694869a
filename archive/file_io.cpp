#include "archive/file_io.h"

#include <cerrno>
#include <cstdint>

#include "os/identity.h"
#include "os/stream_files.h"

namespace quillo::archive {
namespace {

// A stream is the descriptor itself, which is never 0, so a stream is never null.
int DescriptorOf(void* stream) {
  return static_cast<int>(reinterpret_cast<intptr_t>(stream));
}

// Answers `failed`, keeping the system's error number for the failure it causes.
template <typename Answer>
Answer Failed(void* context, Answer failed) {
  static_cast<Archive*>(context)->ioError = errno;
  return failed;
}

void* OpenFile(void* context, const char* name) {
  const int descriptor = os::OpenStreamForReading(name);
  if (descriptor < 0) return Failed<void*>(context, nullptr);
  // Known by the descriptor read from, so that a later rename at `name` cannot hide it.
  os::FileIdentity identity{};
  if (os::IdentifyOpenFile(descriptor, &identity)) {
    try {
      static_cast<Archive*>(context)->openedFiles.emplace(identity, name);
    } catch (...) {
      os::CloseStream(descriptor);
      throw;
    }
  }
  return reinterpret_cast<void*>(static_cast<intptr_t>(descriptor));
}

int64_t ReadFile(void* context, void* stream, void* buffer, size_t count) {
  const int64_t got = os::ReadStream(DescriptorOf(stream), buffer, count);
  return got < 0 ? Failed<int64_t>(context, got) : got;
}

int32_t SeekFile(void* context, void* stream, uint64_t offset) {
  return os::SeekStream(DescriptorOf(stream), offset) ? 0 : Failed<int32_t>(context, -1);
}

void CloseFile(void*, void* stream) {
  os::CloseStream(DescriptorOf(stream));
}

}  // namespace

ArchiveIo HostFileIo(Archive* archive) {
  return {archive, OpenFile, ReadFile, SeekFile, CloseFile, ArchiveIoVersion};
}

}  // namespace quillo::archive
