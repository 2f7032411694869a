// Files as plain byte streams, for the archive layer: cabinets opened by path and read with
// 64-bit positions, and extracted files created at a path without following a link.
//
// Every function answers -1 (or false) on failure and leaves errno as the system set it.
// Descriptors handed out are 3 or above and close on exec.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillo::os {

// Opens an existing file for reading. A FIFO or device that would block the open is refused
// instead of waited for; only regular files are accepted. The descriptor, or -1.
int OpenStreamForReading(const char* path);

// The size of the regular file the descriptor is open on. False on failure.
bool StreamSize(int descriptor, uint64_t* size);

// Up to `count` bytes at the current position: the number read (0 at the end), or -1. Retries
// on interruption.
int64_t ReadStream(int descriptor, void* buffer, size_t count);

// Moves to `offset` bytes from the start. False when the offset cannot be reached.
bool SeekStream(int descriptor, uint64_t offset);

// Writes all `count` bytes from the current position, retrying on interruption and short
// writes. False when fewer could be written. A pipe or socket without a reader fails the write
// (EPIPE) without SIGPIPE reaching the process: the signal is held back on the calling thread
// for the write, and one the write raised is taken back before the thread's signal mask is
// restored; a SIGPIPE pending before is left pending.
bool WriteStream(int descriptor, const void* buffer, size_t count);

// Creates the regular file at `path` for writing, or opens it when it is one already, leaving
// its bytes as they are (TruncateStream empties it); a symbolic link at `path` is refused, not
// followed, and so is anything but a regular file (it is left unchanged). *created says whether
// the file is new. The descriptor, or -1.
int CreateStreamFile(const char* path, bool* created);

// Cuts the file open for writing to 0 bytes. False on failure.
bool TruncateStream(int descriptor);

// Sets the last-write time (seconds since 1970 UTC); the last-access time stays. False on
// failure.
bool SetStreamLastWriteTime(int descriptor, int64_t seconds);

// Closes the descriptor; false when the close reports a failure (a write that did not reach
// the file).
bool CloseStream(int descriptor);

// Removes the file at `path` (a link itself, never its target). False on failure.
bool RemoveStreamFile(const char* path);

}  // namespace quillo::os
