// Recording the first cause of a failure with where it arose (internal to archive/).
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive_state.h"

namespace quillo::archive {

struct Place {
  int32_t cabinet = NoPlace;
  int32_t folder = NoPlace;
  int32_t block = NoPlace;
  int32_t entry = NoPlace;
};

// The place of an operation on `entry` before it reaches the entry's folder.
inline Place EntryPlace(size_t entry) {
  return {NoPlace, NoPlace, NoPlace, static_cast<int32_t>(entry)};
}

// Starts an operation: nothing is recorded.
void BeginOperation(Archive* archive);

// Records `result` at `place` unless this operation has recorded a cause already, and answers
// `result` so that the caller can pass it up. `systemError` is the system's error number behind
// it, 0 when none.
ArchiveResult Fail(Archive* archive, ArchiveResult result, Place place, uint32_t detail = 0,
                   int systemError = 0);

// Fail for a cabinet stream that could not be opened, read or moved: with the system's error
// number the host's files left for it (0 through a caller's ArchiveIo).
ArchiveResult FailStream(Archive* archive, ArchiveResult result, Place place);

// The system's error number the host's files left for the last failing call, cleared.
int TakeIoError(Archive* archive);

}  // namespace quillo::archive
