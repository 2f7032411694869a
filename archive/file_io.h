// The ArchiveIo over the host's files, used by ArchiveOpen (internal to archive/).
#pragma once

#include "archive/archive_state.h"

namespace quillo::archive {

// Streams are descriptors opened by path. The context is `opened`, which receives the identity
// of every file opened, with the name it was opened by.
ArchiveIo HostFileIo(OpenedFiles* opened);

}  // namespace quillo::archive
