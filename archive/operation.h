// One operation on an entry (internal to archive/): the busy mark against calls back into the
// Archive, and the checks every extraction, test and reader shares.
#pragma once

#include <cstddef>
#include <new>

#include "archive/archive_state.h"
#include "archive/failure.h"

namespace quillo::archive {

// Runs one operation on `entry`: refuses a call from inside another on the same Archive, starts
// the operation, checks the entry, and marks the Archive busy while `serve` runs (it reaches the
// caller's sink and ArchiveIo). The mark is taken off however `serve` ends, also by an exception
// from a callback, and a close asked for meanwhile is done last: `serve` must leave nothing to
// do with the Archive after it.
template <typename Serve>
ArchiveResult Operate(Archive* archive, size_t entry, Serve serve) {
  if (archive == nullptr) return ArchiveBadArgument;
  if (archive->busy) return ArchiveBusy;
  struct BusyMark {
    Archive* archive;
    explicit BusyMark(Archive* marked) : archive(marked) { archive->busy = true; }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;
    ~BusyMark() {
      archive->busy = false;
      if (archive->closeAsked) ArchiveClose(archive);
    }
  } mark(archive);
  BeginOperation(archive);
  if (entry >= archive->entries.size()) return Fail(archive, ArchiveBadArgument, EntryPlace(entry));
  try {
    return serve();
  } catch (const std::bad_alloc&) {
    return Fail(archive, ArchiveNoMemory, EntryPlace(entry));
  }
}

}  // namespace quillo::archive
