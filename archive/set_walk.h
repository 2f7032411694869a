// Finding the members of a set from one of them (internal to archive/).
#pragma once

#include <cstdint>

#include "archive/archive_state.h"

namespace quillo::archive {

// Reads the cabinet `name` and, for ArchiveWholeSet, walks back by the recorded previous names
// and on by the next names, each looked for under archive->directory, into archive->members
// (first to last). A neighbour that cannot be read, of another set, with the wrong index, or
// named with a path in it, takes its place as a member with that status, and ends the walk on
// its side; the first such problem is recorded. Answers the cause when `name` itself cannot be
// read, else ArchiveOk.
ArchiveResult WalkSet(Archive* archive, const char* name, uint32_t flags);

}  // namespace quillo::archive
