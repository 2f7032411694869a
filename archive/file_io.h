// The ArchiveIo over the host's files, used by ArchiveOpen (internal to archive/).
#pragma once

#include "archive/archive.h"

namespace quillo::archive {

// Streams are descriptors opened by path; the context is unused.
ArchiveIo HostFileIo();

}  // namespace quillo::archive
