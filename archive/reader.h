// Readers of entries (internal to archive/): what an ArchiveReader holds, and the list of them
// an Archive keeps so that closing it leaves them safe to use and to close.
#pragma once

#include "archive/archive_state.h"
#include "archive/folder_cursor.h"

namespace quillo {

struct ArchiveReader {
  Archive* archive = nullptr;  // null once the Archive was closed
  archive::EntryRange range{};
  bool failed = false;
  ArchiveError failure{};  // answered again by every read after a failure
  // Its read is running (a callback of it may close it: the close is done as the read returns).
  bool reading = false;
  bool closeAsked = false;
  ArchiveReader* previous = nullptr;
  ArchiveReader* next = nullptr;
};

}  // namespace quillo

namespace quillo::archive {

// Leaves every open reader of `archive` without its Archive.
void DetachReaders(Archive* archive);

}  // namespace quillo::archive
