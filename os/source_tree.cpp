/*
 * Turns stat results and directory entries into the caller's own types; both functions answer
 * false on failure, with errno telling why.
 */
#include "os/source_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace quillo::os {

bool StatusOfSource(const char* path, bool followLinks, SourceStatus* status) {
  struct stat found;
  // Only lstat describes a link itself, so SymbolicLink comes out only when followLinks is false.
  if ((followLinks ? stat(path, &found) : lstat(path, &found)) != 0) return false;
  if (S_ISREG(found.st_mode)) {
    status->kind = SourceKind::RegularFile;
  } else if (S_ISDIR(found.st_mode)) {
    status->kind = SourceKind::Directory;
  } else if (S_ISLNK(found.st_mode)) {
    status->kind = SourceKind::SymbolicLink;
  } else {
    status->kind = SourceKind::Other;
  }
  status->size = found.st_size < 0 ? 0 : static_cast<uint64_t>(found.st_size);
  status->lastWrite = static_cast<int64_t>(found.st_mtime);
  // One write bit of the three is enough: mode 0464 counts as writable, 0444 does not.
  status->writable = (found.st_mode & 0222) != 0;
  status->identity = {static_cast<uint64_t>(found.st_dev), static_cast<uint64_t>(found.st_ino)};
  return true;
}

bool ListDirectory(const char* path, std::vector<std::string>* names) {
  DIR* directory = opendir(path);
  if (directory == nullptr) return false;
  names->clear();
  // readdir answers null at the end and on an error alike; errno, cleared beforehand, tells them
  // apart.
  errno = 0;
  while (const dirent* entry = readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names->emplace_back(entry->d_name);
  }
  const int savedError = errno;
  closedir(directory);
  errno = savedError;
  return savedError == 0;
}

}  // namespace quillo::os
