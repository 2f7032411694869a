// Opening and closing an Archive, and the answers about the set.
#include <cerrno>
#include <new>

#include "archive/archive_state.h"
#include "archive/catalog.h"
#include "archive/failure.h"
#include "archive/file_io.h"
#include "archive/folder_cursor.h"
#include "archive/reader.h"
#include "archive/set_walk.h"

namespace quillo {
namespace {

// `io` null: the host's files, known by their identity, which leave the system's error number
// in the Archive.
ArchiveResult OpenWith(const ArchiveIo* io, const char* name, uint32_t flags, Archive** archive) {
  if (archive == nullptr) return ArchiveBadArgument;
  *archive = nullptr;
  if (name == nullptr) return ArchiveBadArgument;
  if (io != nullptr && (io->version < 1 || io->version > ArchiveIoVersion || io->open == nullptr ||
                        io->read == nullptr || io->seek == nullptr || io->close == nullptr))
    return ArchiveBadArgument;
  // Memory is the only thing that can run out here; it ends the open like any other cause.
  Archive* opened = new (std::nothrow) Archive;
  if (opened == nullptr) return ArchiveNoMemory;
  try {
    opened->io = io != nullptr ? *io : archive::HostFileIo(opened);
    archive::BeginOperation(opened);
    if (const ArchiveResult result = archive::WalkSet(opened, name, flags); result != ArchiveOk) {
      // The caller has no Archive to ask: the system's error number is left in errno.
      const int systemError = opened->error.systemError;
      delete opened;
      if (systemError != 0) errno = systemError;
      return result;
    }
    archive::BuildCatalog(opened);
    opened->input.assign(LargestStoredBlock, 0);
    opened->window.assign(DecodeWindowSize, 0);
  } catch (const std::bad_alloc&) {
    delete opened;
    return ArchiveNoMemory;
  }
  *archive = opened;
  return ArchiveOk;
}

}  // namespace

ArchiveResult ArchiveOpen(const char* path, uint32_t flags, Archive** archive) {
  return OpenWith(nullptr, path, flags, archive);
}

ArchiveResult ArchiveOpenIo(const ArchiveIo* io, const char* name, uint32_t flags,
                            Archive** archive) {
  if (io == nullptr) {
    if (archive != nullptr) *archive = nullptr;
    return ArchiveBadArgument;
  }
  return OpenWith(io, name, flags, archive);
}

void ArchiveClose(Archive* archive) {
  if (archive == nullptr) return;
  // From a sink or callback of the running operation, which still uses the Archive: it closes
  // it as it returns.
  if (archive->busy) {
    archive->closeAsked = true;
    return;
  }
  archive::DetachReaders(archive);
  archive::ReleaseDecoding(archive);
  delete archive;
}

size_t ArchiveCabinetCount(const Archive* archive) {
  return archive == nullptr ? 0 : archive->members.size();
}

const ArchiveCabinet* ArchiveCabinetInfo(const Archive* archive, size_t index) {
  if (archive == nullptr || index >= archive->members.size()) return nullptr;
  return &archive->members[index].info;
}

size_t ArchiveFolderCount(const Archive* archive) {
  return archive == nullptr ? 0 : archive->folders.size();
}

const ArchiveFolder* ArchiveFolderInfo(const Archive* archive, size_t index) {
  if (archive == nullptr || index >= archive->folders.size()) return nullptr;
  return &archive->folders[index].info;
}

size_t ArchiveEntryCount(const Archive* archive) {
  return archive == nullptr ? 0 : archive->entries.size();
}

const ArchiveEntry* ArchiveEntryInfo(const Archive* archive, size_t index) {
  if (archive == nullptr || index >= archive->entries.size()) return nullptr;
  return &archive->entries[index].info;
}

}  // namespace quillo
