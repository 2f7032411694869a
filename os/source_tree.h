// What the tool reads of the files and directories it makes a cabinet of.
//
// Every function answers false on failure with errno set by the failing call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/identity.h"

namespace quillo::os {

enum class SourceKind { RegularFile, Directory, SymbolicLink, Other };

struct SourceStatus {
  SourceKind kind;
  uint64_t size;      // of a regular file
  int64_t lastWrite;  // seconds since 1970 UTC
  bool writable;      // some write permission bit is set
  FileIdentity identity;
};

// What `path` is; with `followLinks` a symbolic link is looked through to what it names.
bool StatusOfSource(const char* path, bool followLinks, SourceStatus* status);

// The names in the directory `path` (without "." and ".."), in the order the system gives them.
bool ListDirectory(const char* path, std::vector<std::string>* names);

}  // namespace quillo::os
