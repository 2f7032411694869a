// The ArchiveIo over the host's files, used by ArchiveOpen (internal to archive/).
#pragma once

#include "archive/archive.h"

namespace quillo::archive {

// Streams are descriptors opened by path. A call that fails leaves the system's error number in
// *ioError, the context.
ArchiveIo HostFileIo(int* ioError);

}  // namespace quillo::archive
