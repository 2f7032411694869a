// Extracting and testing entries: the public operations over the folder cursor.
#include <new>

#include "archive/archive_state.h"
#include "archive/failure.h"
#include "archive/folder_cursor.h"
#include "os/stream_files.h"

namespace quillo {
namespace {

archive::Place EntryPlace(size_t entry) {
  return {archive::NoPlace, archive::NoPlace, archive::NoPlace, static_cast<int32_t>(entry)};
}

struct CallerSink {
  ArchiveSinkFn sink;
  void* context;
  size_t entry;
};

ArchiveResult ToCallerSink(Archive* archive, void* context, const uint8_t* data, size_t size) {
  const auto* caller = static_cast<const CallerSink*>(context);
  if (caller->sink(caller->context, data, size) == 0) return ArchiveOk;
  return archive::Fail(archive, ArchiveAborted, EntryPlace(caller->entry));
}

struct DescriptorSink {
  int fd;
  size_t entry;
};

ArchiveResult ToDescriptor(Archive* archive, void* context, const uint8_t* data, size_t size) {
  const auto* target = static_cast<const DescriptorSink*>(context);
  if (os::WriteStream(target->fd, data, size)) return ArchiveOk;
  return archive::Fail(archive, ArchiveWriteFailed, EntryPlace(target->entry));
}

ArchiveResult Discard(Archive*, void*, const uint8_t*, size_t) {
  return ArchiveOk;
}

// Starts an operation on `entry` and serves it, with the checks every extraction shares.
ArchiveResult Serve(Archive* archive, size_t entry, archive::ByteSink sink, void* context) {
  if (archive == nullptr) return ArchiveBadArgument;
  archive::BeginOperation(archive);
  if (entry >= archive->entries.size())
    return archive::Fail(archive, ArchiveBadArgument, EntryPlace(entry));
  try {
    return archive::ServeEntry(archive, entry, sink, context);
  } catch (const std::bad_alloc&) {
    return archive::Fail(archive, ArchiveNoMemory, EntryPlace(entry));
  }
}

}  // namespace

ArchiveResult ArchiveExtractToSink(Archive* archive, size_t entry, ArchiveSinkFn sink,
                                   void* context) {
  if (sink == nullptr) {
    if (archive != nullptr) archive::BeginOperation(archive);
    return archive == nullptr ? ArchiveBadArgument
                              : archive::Fail(archive, ArchiveBadArgument, EntryPlace(entry));
  }
  CallerSink caller{sink, context, entry};
  return Serve(archive, entry, ToCallerSink, &caller);
}

ArchiveResult ArchiveExtractToFd(Archive* archive, size_t entry, int fd) {
  DescriptorSink target{fd, entry};
  return Serve(archive, entry, ToDescriptor, &target);
}

ArchiveResult ArchiveTest(Archive* archive, size_t entry) {
  return Serve(archive, entry, Discard, nullptr);
}

ArchiveResult ArchiveExtractToPath(Archive* archive, size_t entry, const char* path) {
  if (archive == nullptr) return ArchiveBadArgument;
  if (path == nullptr || entry >= archive->entries.size()) {
    archive::BeginOperation(archive);
    return archive::Fail(archive, ArchiveBadArgument, EntryPlace(entry));
  }
  bool created = false;
  const int fd = os::CreateStreamFile(path, &created);
  if (fd < 0) {
    archive::BeginOperation(archive);
    return archive::Fail(archive, ArchiveWriteFailed, EntryPlace(entry));
  }
  ArchiveResult result = ArchiveExtractToFd(archive, entry, fd);
  const ArchiveEntry& info = archive->entries[entry].info;
  if (result == ArchiveOk && info.hasTime != 0 && !os::SetStreamLastWriteTime(fd, info.time))
    result = archive::Fail(archive, ArchiveWriteFailed, EntryPlace(entry));
  if (!os::CloseStream(fd) && result == ArchiveOk)
    result = archive::Fail(archive, ArchiveWriteFailed, EntryPlace(entry));
  if (result != ArchiveOk) os::RemoveStreamFile(path);
  return result;
}

}  // namespace quillo
