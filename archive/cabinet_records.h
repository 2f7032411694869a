// Reading the records of one cabinet: header, neighbour names, folder table and file table
// (internal to archive/).
#pragma once

#include <cstdint>

#include "archive/archive_state.h"

namespace quillo::archive {

// Reads the cabinet `path` through `io` into `member` (status, header, reserves, names,
// folders, files; path and fileName are the caller's), the files' names into `names`. Answers
// ArchiveOk, or the cause: ArchiveNotFound, ArchiveNotACabinet, ArchiveUnsupportedVersion (*detail
// = the version word), ArchiveCorrupt or ArchiveReadFailed. Counts are bounded by the records
// actually present: a table that ends early is ArchiveCorrupt, before more is held than was read.
ArchiveResult ReadCabinetRecords(const ArchiveIo* io, const char* path, Member* member,
                                 NamePool* names, uint32_t* detail);

// Appends `name` with its NUL to `names`; answers where it begins. Throws std::bad_alloc when
// the pool would pass the 4 GiB its offsets reach.
uint32_t AddName(NamePool* names, const char* name);

}  // namespace quillo::archive
