// Extracting and testing entries: the public operations over the folder cursor.
#include <new>

#include "archive/archive_state.h"
#include "archive/failure.h"
#include "archive/folder_cursor.h"
#include "os/identity.h"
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
  if (fd < 0) return archive::Fail(archive, ArchiveWriteFailed, EntryPlace(entry));
  if (const ArchiveResult refused = RefuseMemberDescriptor(archive, entry, fd);
      refused != ArchiveOk) {
    os::CloseStream(fd);
    return refused;
  }
  ArchiveResult result = ArchiveOk;
  if (!created && !os::TruncateStream(fd))
    result = archive::Fail(archive, ArchiveWriteFailed, EntryPlace(entry));
  if (result == ArchiveOk) {
    DescriptorSink target{fd, entry};
    result = archive::ServeEntry(archive, entry, ToDescriptor, &target);
  }
  const ArchiveEntry& info = archive->entries[entry].info;
  if (result == ArchiveOk && info.hasTime != 0 && !os::SetStreamLastWriteTime(fd, info.time))
    result = archive::Fail(archive, ArchiveWriteFailed, EntryPlace(entry));
  if (!os::CloseStream(fd) && result == ArchiveOk)
    result = archive::Fail(archive, ArchiveWriteFailed, EntryPlace(entry));
  if (result != ArchiveOk) os::RemoveStreamFile(path);
  return result;
}

// Runs one extraction or test of `entry`: refuses a call from inside another on the same
// Archive, starts the operation, checks the entry, and marks the Archive busy while `serve`
// runs (it reaches the caller's sink and ArchiveIo). A close asked for meanwhile is done last.
template <typename Serve>
ArchiveResult Operate(Archive* archive, size_t entry, Serve serve) {
  if (archive == nullptr) return ArchiveBadArgument;
  if (archive->busy) return ArchiveBusy;
  archive->busy = true;
  archive::BeginOperation(archive);
  ArchiveResult result = ArchiveOk;
  if (entry >= archive->entries.size()) {
    result = archive::Fail(archive, ArchiveBadArgument, EntryPlace(entry));
  } else {
    try {
      result = serve();
    } catch (const std::bad_alloc&) {
      result = archive::Fail(archive, ArchiveNoMemory, EntryPlace(entry));
    }
  }
  archive->busy = false;
  if (archive->closeAsked) ArchiveClose(archive);
  return result;
}

}  // namespace

ArchiveResult ArchiveExtractToSink(Archive* archive, size_t entry, ArchiveSinkFn sink,
                                   void* context) {
  return Operate(archive, entry, [&] {
    if (sink == nullptr) return archive::Fail(archive, ArchiveBadArgument, EntryPlace(entry));
    CallerSink caller{sink, context, entry};
    return archive::ServeEntry(archive, entry, ToCallerSink, &caller);
  });
}

ArchiveResult ArchiveExtractToFd(Archive* archive, size_t entry, int fd) {
  return Operate(archive, entry, [&] { return ServeToDescriptor(archive, entry, fd); });
}

ArchiveResult ArchiveTest(Archive* archive, size_t entry) {
  return Operate(archive, entry,
                 [&] { return archive::ServeEntry(archive, entry, Discard, nullptr); });
}

ArchiveResult ArchiveExtractToPath(Archive* archive, size_t entry, const char* path) {
  return Operate(archive, entry, [&] { return ServeToPath(archive, entry, path); });
}

}  // namespace quillo
