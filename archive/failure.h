// Recording the first cause of a failure with where it arose (internal to archive/).
#pragma once

#include <cstdint>

#include "archive/archive_state.h"

namespace quillo::archive {

struct Place {
  int32_t cabinet = NoPlace;
  int32_t folder = NoPlace;
  int32_t block = NoPlace;
  int32_t entry = NoPlace;
};

// Starts an operation: nothing is recorded.
void BeginOperation(Archive* archive);

// Records `result` at `place` unless this operation has recorded a cause already, and answers
// `result` so that the caller can pass it up.
ArchiveResult Fail(Archive* archive, ArchiveResult result, Place place, uint32_t detail = 0);

}  // namespace quillo::archive
