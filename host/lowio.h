// Low-level file functions: handles are small integers, -1 is failure.
//
// Handles 0, 1 and 2 are never returned, also when the process started with its standard
// streams closed: such a descriptor is moved to 3 or above.
//
// Read-only files keep the meaning they have on the platform this program was made for,
// whoever runs it (root included): a file is read-only when its owner write bit is clear, and
// opening a read-only file for writing fails.
//
// No open ever waits. A reading open takes only a regular file (what is read is a cabinet, and
// a cabinet has to be seekable); a FIFO, a device or anything else is refused as a file that
// cannot be opened, without being opened. A writing open takes a regular file, or a FIFO or
// character device that can be opened at once (a FIFO with a reader, /dev/null), which is
// never truncated; a FIFO without a reader, a directory, a block device or a socket is refused.
#pragma once

#include <cstdint>

namespace quillo::host {

// The bits of LowOpen's flag word: the low two bits are the access, the others add to it.
inline constexpr int32_t AccessMask = 0x0003;
inline constexpr int32_t AccessRead = 0x0000;
inline constexpr int32_t AccessWrite = 0x0001;
inline constexpr int32_t AccessReadWrite = 0x0002;
inline constexpr int32_t FlagSequential = 0x0020;  // front-to-back hint, may be ignored
inline constexpr int32_t FlagCreate = 0x0100;      // create if missing
inline constexpr int32_t FlagTruncate = 0x0200;
inline constexpr int32_t FlagUntranslated = 0x8000;  // nothing to do here: bytes are bytes
// The bit of the permission word that LowOpen looks at.
inline constexpr int32_t PermissionOwnerWrite = 0x0080;

// Opens `path` as the flag word says. The permission word is used only when the file is created:
// with PermissionOwnerWrite the file gets the usual mode of a new file, 0666 filtered by the
// umask; without it, the same less every write bit (read-only).
int32_t LowOpen(const char* path, int32_t flags, int32_t permission);
// The count read (0 at end of file), or -1. Retries on interruption.
int32_t LowRead(int32_t handle, void* buffer, uint32_t count);
// The count written, or -1. Retries on interruption and short writes.
int32_t LowWrite(int32_t handle, const void* buffer, uint32_t count);
// 0, or -1.
int32_t LowClose(int32_t handle);
// Origin 0 from the start, 1 from the current position, 2 from the end. The new position from
// the start, or -1 (also for a position that does not fit 31 bits).
int32_t LowSeek(int32_t handle, int32_t offset, int32_t origin);

}  // namespace quillo::host
