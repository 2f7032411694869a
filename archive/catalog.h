// The set's folders and entries, from the members' records (internal to archive/).
#pragma once

#include "archive/archive_state.h"

namespace quillo::archive {

// Fills archive->folders and archive->entries from archive->members, then points every
// published record (ArchiveCabinet, ArchiveFolder, ArchiveEntry) at the strings they hold.
// Nothing here fails but memory.
void BuildCatalog(Archive* archive);

}  // namespace quillo::archive
