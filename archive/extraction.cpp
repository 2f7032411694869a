// Extracting and testing entries: the public operations over the folder cursor.
#include <cerrno>

#include "archive/archive_state.h"
#include "archive/failure.h"
#include "archive/folder_cursor.h"
#include "archive/operation.h"
#include "os/identity.h"
#include "os/stream_files.h"

namespace quillo {
namespace {

using archive::EntryPlace;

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

// A write to the target that failed, with the system's error number behind it.
ArchiveResult WriteFailed(Archive* archive, size_t entry) {
  return archive::Fail(archive, ArchiveWriteFailed, EntryPlace(entry), 0, errno);
}

ArchiveResult ToDescriptor(Archive* archive, void* context, const uint8_t* data, size_t size) {
  const auto* target = static_cast<const DescriptorSink*>(context);
  if (os::WriteStream(target->fd, data, size)) return ArchiveOk;
  return WriteFailed(archive, target->entry);
}

ArchiveResult Discard(Archive*, void*, const uint8_t*, size_t) {
  return ArchiveOk;
}

// Refuses a target that is one of the cabinets opened, naming the member it is.
ArchiveResult RefuseMember(Archive* archive, size_t entry, const os::FileIdentity& target) {
  const auto found = archive->openedFiles.find(target);
  if (found == archive->openedFiles.end()) return ArchiveOk;
  archive::Place place = EntryPlace(entry);
  for (size_t c = 0; c < archive->members.size(); ++c) {
    if (archive->members[c].path == found->second) {
      place.cabinet = static_cast<int32_t>(c);
      break;
    }
  }
  return archive::Fail(archive, ArchiveTargetIsMember, place);
}

ArchiveResult RefuseMemberDescriptor(Archive* archive, size_t entry, int fd) {
  os::FileIdentity identity{};
  if (!os::IdentifyOpenFile(fd, &identity)) return ArchiveOk;
  return RefuseMember(archive, entry, identity);
}

ArchiveResult ServeToDescriptor(Archive* archive, size_t entry, int fd) {
  if (const ArchiveResult refused = RefuseMemberDescriptor(archive, entry, fd);
      refused != ArchiveOk)
    return refused;
  DescriptorSink target{fd, entry};
  return archive::ServeEntry(archive, entry, ToDescriptor, &target);
}

ArchiveResult ServeToPath(Archive* archive, size_t entry, const char* path) {
  if (path == nullptr) return archive::Fail(archive, ArchiveBadArgument, EntryPlace(entry));
  // Looked up through every link before anything is opened for writing, and again on the
  // descriptor before it is truncated, in case the path changed in between.
  os::FileIdentity existing{};
  if (os::IdentifyFileAtPath(path, &existing)) {
    if (const ArchiveResult refused = RefuseMember(archive, entry, existing); refused != ArchiveOk)
      return refused;
  }
  bool created = false;
  const int fd = os::CreateStreamFile(path, &created);
  if (fd < 0) return WriteFailed(archive, entry);
  if (const ArchiveResult refused = RefuseMemberDescriptor(archive, entry, fd);
      refused != ArchiveOk) {
    os::CloseStream(fd);
    return refused;
  }
  ArchiveResult result = ArchiveOk;
  if (!created && !os::TruncateStream(fd)) result = WriteFailed(archive, entry);
  if (result == ArchiveOk) {
    DescriptorSink target{fd, entry};
    result = archive::ServeEntry(archive, entry, ToDescriptor, &target);
  }
  const ArchiveEntry& info = archive->entries[entry].info;
  if (result == ArchiveOk && info.hasTime != 0 && !os::SetStreamLastWriteTime(fd, info.time))
    result = WriteFailed(archive, entry);
  if (!os::CloseStream(fd) && result == ArchiveOk) result = WriteFailed(archive, entry);
  if (result != ArchiveOk) os::RemoveStreamFile(path);
  return result;
}

}  // namespace

ArchiveResult ArchiveExtractToSink(Archive* archive, size_t entry, ArchiveSinkFn sink,
                                   void* context) {
  return archive::Operate(archive, entry, [&] {
    if (sink == nullptr) return archive::Fail(archive, ArchiveBadArgument, EntryPlace(entry));
    CallerSink caller{sink, context, entry};
    return archive::ServeEntry(archive, entry, ToCallerSink, &caller);
  });
}

ArchiveResult ArchiveExtractToFd(Archive* archive, size_t entry, int fd) {
  return archive::Operate(archive, entry, [&] { return ServeToDescriptor(archive, entry, fd); });
}

ArchiveResult ArchiveTest(Archive* archive, size_t entry) {
  return archive::Operate(archive, entry,
                          [&] { return archive::ServeEntry(archive, entry, Discard, nullptr); });
}

ArchiveResult ArchiveExtractToPath(Archive* archive, size_t entry, const char* path) {
  return archive::Operate(archive, entry, [&] { return ServeToPath(archive, entry, path); });
}

}  // namespace quillo
