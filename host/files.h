// File functions by path: our stand-in for the platform's, giving the effects the application
// relies on (a file reopened for writing by path, a last-write time set alone, attributes set by
// path, a delete by path).
#pragma once

#include <cstdint>

namespace quillo::host {

using FileHandle = int32_t;
inline constexpr FileHandle InvalidFileHandle = -1;

// A point in time, seconds since 1970-01-01 00:00:00 UTC.
struct FileTime {
  int64_t seconds;
};

// Attribute bits of a file, in the layout the cabinet stores them.
inline constexpr uint32_t AttributeReadOnly = 0x01;
inline constexpr uint32_t AttributeHidden = 0x02;
inline constexpr uint32_t AttributeSystem = 0x04;
inline constexpr uint32_t AttributeArchive = 0x20;

// Named as the platform's function is, though nothing is created here: opens an existing
// regular file for writing while others may still read it, without waiting. Fails
// (InvalidFileHandle) for a missing or read-only file and for anything that is not a regular
// file.
FileHandle CreateFileA(const char* path);

// MS-DOS date (bits 15-9 year - 1980, 8-5 month, 4-0 day) and time (15-11 hour, 10-5 minute,
// 4-0 seconds / 2) to a file time, taken as UTC. False for values that name no valid date or
// time of day: month 1-12, a day that exists in that month (Gregorian leap years), hour 0-23,
// minute 0-59, seconds field 0-29.
bool DosDateTimeToFileTime(uint16_t dosDate, uint16_t dosTime, FileTime* fileTime);

// Sets the times given; a null time stays as it is. Only a regular file has its times set here:
// false for a FIFO or a device, which keeps its own, and on failure.
bool SetFileTime(FileHandle file, const FileTime* creation, const FileTime* lastAccess,
                 const FileTime* lastWrite);

bool CloseHandle(FileHandle file);

// Applies the attribute word to the file `file` is open on, which is the file changed whatever
// its path names meanwhile: read-only set removes every write permission bit, clear gives the
// owner write permission back; hidden, system and archive have no counterpart here and are not
// applied. False when the file cannot be changed, and for a FIFO or a device, which is never
// changed.
bool SetFileAttributesByHandle(FileHandle file, uint32_t attributes);

// Deletes the file at `path`. Fails and changes nothing for a missing or a read-only file (root
// included) or anything that is not a regular file.
bool DeleteFileA(const char* path);

// What tells one file from another while both exist: its device and its file number.
struct FileIdentity {
  uint64_t device;
  uint64_t number;

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file `file` is open on. False, with `identity` untouched, for a
// handle that is not open or is open on anything else.
bool IdentifyOpenFile(FileHandle file, FileIdentity* identity);

// The identity of the regular file `path` names, following symbolic links, looked up without
// opening it. False, with `identity` untouched, when there is none or it is of another kind.
bool IdentifyFileAtPath(const char* path, FileIdentity* identity);

}  // namespace quillo::host
