// File functions by handle and by path: our stand-in for the platform's, giving the effects the
// application relies on (a last-write time set alone, attributes set through the open file, a
// delete by path).
#pragma once

#include <cstdint>

#include "os/time.h"

namespace quillo::host {

using FileHandle = int32_t;
inline constexpr FileHandle InvalidFileHandle = -1;

using os::FileTime;

// Attribute bits of a file, in the layout the cabinet stores them.
inline constexpr uint32_t AttributeReadOnly = 0x01;
inline constexpr uint32_t AttributeHidden = 0x02;
inline constexpr uint32_t AttributeSystem = 0x04;
inline constexpr uint32_t AttributeArchive = 0x20;

// Sets the times given; a null time stays as it is. Only a regular file has its times set here:
// false for a FIFO or a device, which keeps its own, and on failure.
bool SetFileTime(FileHandle file, const FileTime* creation, const FileTime* lastAccess,
                 const FileTime* lastWrite);

// Applies the attribute word to the file `file` is open on, which is the file changed whatever
// its path names meanwhile: read-only set removes every write permission bit, clear gives the
// owner write permission back; hidden, system and archive have no counterpart here and are not
// applied. False when the file cannot be changed, and for a FIFO or a device, which is never
// changed.
bool SetFileAttributesByHandle(FileHandle file, uint32_t attributes);

// Deletes the file at `path`. Fails and changes nothing for a missing or a read-only file (root
// included) or anything that is not a regular file.
bool DeleteFileA(const char* path);

}  // namespace quillo::host
