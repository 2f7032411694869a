// Files and directories reached through a directory descriptor, one component at a time, so that
// a tree can be written below a directory without following a symbolic link planted inside it.
//
// Every function answers -1 or false on failure with errno set by the failing call, and leaves
// nothing behind that it created before failing. Descriptors handed out are 3 or above and
// close on exec; the caller closes them with CloseDescriptor. Names given with `At` are single
// components (no '/').
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/identity.h"

namespace quillo::os {

// A descriptor of the directory at `path`, created (with any missing parents) when it is
// missing. The caller chose this path, so symbolic links on the way are followed.
int OpenTopDirectory(const char* path);

// A descriptor of the existing directory at `path` (links on the way followed); -1 when it is
// missing or not a directory. Nothing is created.
int OpenExistingDirectory(const char* path);

// A descriptor of the directory `name` inside `parent`, created when it is missing and `create`
// is set; a symbolic link there is never followed (ELOOP), nor is anything but a directory used
// (ENOTDIR).
int OpenSubdirectory(int parent, const char* name, bool create);

enum class EntryKind { Missing, RegularFile, Directory, SymbolicLink, Other, Unknown };

// What `name` inside `directory` is, the link itself for a symbolic link. Unknown when it
// cannot be looked up for another reason than being missing.
EntryKind KindAt(int directory, const char* name);

// The identity of what `name` inside `directory` is, the link itself for a symbolic link (so it
// never matches the file a link points to, which a rename over it leaves alone). False, with
// `identity` untouched, when nothing is there or it cannot be looked up.
bool IdentifyAt(int directory, const char* name, FileIdentity* identity);

// A new, empty file for writing inside `directory`, with a hidden name of its own, readable and
// writable by its owner only, never one that existed before. Fills `name`.
int CreateTemporaryAt(int directory, std::string* name);
// The same with a name made from `stem` (".<stem>-<process id>-<n>.tmp"), so that temporary files
// for different final names never compete for the same names.
int CreateTemporaryNamedAt(int directory, const std::string& stem, std::string* name);

// Moves `from` to `to`, both inside `directory`. With `replace`, an existing file (or link) at
// `to` is replaced in one step; without it an existing `to` makes it fail with EEXIST and
// changes nothing.
bool RenameAt(int directory, const char* from, const char* to, bool replace);

// Removes the file `name` inside `directory`.
bool RemoveAt(int directory, const char* name);

// The permission bits of the open file; its last-write time in seconds since 1970 UTC (the
// access time becomes now).
bool SetModeOf(int descriptor, mode_t mode);
bool SetLastWriteOf(int descriptor, int64_t seconds);

// The permission bits a new file gets here: 0666 less the process's file creation mask.
mode_t NewFilePermissions();

// Writes all `size` bytes, retrying short writes and interruptions.
bool WriteAll(int descriptor, const uint8_t* data, size_t size);

bool CloseDescriptor(int descriptor);

}  // namespace quillo::os
