// The ArchiveIo over the host's files, used by ArchiveOpen (internal to archive/).
#pragma once

#include "archive/archive_state.h"

namespace quillo::archive {

// Streams are descriptors opened by path. The context is `archive`: its openedFiles receive the
// identity of every file opened, with the name it was opened by, and a call that fails leaves
// the system's error number in its ioError.
ArchiveIo HostFileIo(Archive* archive);

}  // namespace quillo::archive
