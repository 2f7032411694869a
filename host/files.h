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

// Opens an existing file for writing while others may still read it; never creates it. Fails
// (InvalidFileHandle) for a missing or read-only file.
FileHandle CreateFileA(const char* path);

// MS-DOS date (bits 15-9 year - 1980, 8-5 month, 4-0 day) and time (15-11 hour, 10-5 minute,
// 4-0 seconds / 2) to a file time, taken as UTC. False for values that name no valid date or
// time of day: month 1-12, a day that exists in that month (Gregorian leap years), hour 0-23,
// minute 0-59, seconds field 0-29.
bool DosDateTimeToFileTime(uint16_t dosDate, uint16_t dosTime, FileTime* fileTime);

// Sets the times given; a null time stays as it is. False on failure.
bool SetFileTime(FileHandle file, const FileTime* creation, const FileTime* lastAccess,
                 const FileTime* lastWrite);

bool CloseHandle(FileHandle file);

// Applies the attribute word: read-only set removes every write permission bit, clear gives the
// owner write permission back; hidden, system and archive have no counterpart here and are not
// applied. False when the file cannot be changed.
bool SetFileAttributesA(const char* path, uint32_t attributes);

// Deletes the file at `path`. Fails and changes nothing for a missing or a read-only file (root
// included) or anything that is not a regular file.
bool DeleteFileA(const char* path);

// True when both paths name one existing file (the same device and file number), following
// symbolic links; false when either cannot be looked up.
bool SameFile(const char* first, const char* second);

}  // namespace quillo::host
