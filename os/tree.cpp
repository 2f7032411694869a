/*
 * Reaches directories through descriptors and works on the names inside them relative to those
 * descriptors, so renaming a parent directory does not redirect the work. The walk to the top
 * directory and the step into a subdirectory share one open-or-create helper and differ in whether
 * a symbolic link is refused. A file can be created under a temporary name, written and given its
 * mode and time through its descriptor, and then moved to its final name in the same directory.
 */
#include "os/tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "os/descriptors.h"

namespace quillo::os {
namespace {

constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr mode_t NewDirectoryMode = 0777;  // filtered by the creation mask
constexpr mode_t TemporaryMode = 0600;
// Names are drawn from the process id and a count; another process's leftovers or a planted
// entry only move us on to the next count.
constexpr int TemporaryAttempts = 100;

// Opens `name` in `parent` as a directory, creating it first when it is missing.
int OpenOrCreate(int parent, const char* name, int extraFlags, bool create) {
  int descriptor = openat(parent, name, DirectoryFlags | extraFlags);
  if (descriptor < 0 && errno == ENOENT && create) {
    // EEXIST means another process made the entry after the first open, so it is opened like one
    // of our own. The second open still applies the directory and link checks to whatever is
    // there.
    if (mkdirat(parent, name, NewDirectoryMode) != 0 && errno != EEXIST) return -1;
    descriptor = openat(parent, name, DirectoryFlags | extraFlags);
  }
  return KeepClearOfStandardStreams(descriptor);
}

}  // namespace

int OpenExistingDirectory(const char* path) {
  return KeepClearOfStandardStreams(openat(AT_FDCWD, path, DirectoryFlags));
}

int OpenTopDirectory(const char* path) {
  const std::string whole = path;
  int current = KeepClearOfStandardStreams(
      openat(AT_FDCWD, !whole.empty() && whole[0] == '/' ? "/" : ".", DirectoryFlags));
  // Each pass opens one component inside the directory before it. For "/a//b/" the walk starts at
  // "/", opens "a" and "b", and skips the empty pieces from the doubled and trailing slashes. An
  // empty path gives the current directory.
  size_t start = 0;
  while (current >= 0 && start < whole.size()) {
    size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    const std::string component = whole.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    const int next = OpenOrCreate(current, component.c_str(), 0, true);
    // close may change errno, and the caller needs the value from a failed OpenOrCreate.
    const int savedErrno = errno;
    close(current);
    errno = savedErrno;
    current = next;
  }
  return current;
}

int OpenSubdirectory(int parent, const char* name, bool create) {
  return OpenOrCreate(parent, name, O_NOFOLLOW, create);
}

EntryKind KindAt(int directory, const char* name) {
  struct stat status {};
  if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? EntryKind::Missing : EntryKind::Unknown;
  }
  if (S_ISREG(status.st_mode)) return EntryKind::RegularFile;
  if (S_ISDIR(status.st_mode)) return EntryKind::Directory;
  if (S_ISLNK(status.st_mode)) return EntryKind::SymbolicLink;
  return EntryKind::Other;
}

bool IdentifyAt(int directory, const char* name, FileIdentity* identity) {
  struct stat status {};
  if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  *identity =
      FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
  return true;
}

int CreateTemporaryAt(int directory, std::string* name) {
  return CreateTemporaryNamedAt(directory, "quillo-cab", name);
}

int CreateTemporaryNamedAt(int directory, const std::string& stem, std::string* name) {
  for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
    const std::string candidate = "." + stem + "-" + std::to_string(static_cast<long>(getpid())) +
                                  "-" + std::to_string(attempt) + ".tmp";
    const int descriptor = openat(directory, candidate.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  TemporaryMode);
    if (descriptor >= 0) {
      *name = candidate;
      const int kept = KeepClearOfStandardStreams(descriptor);
      // Without a descriptor to hand out, the file just created is removed so that a failure
      // leaves nothing behind.
      if (kept < 0) unlinkat(directory, candidate.c_str(), 0);
      return kept;
    }
    // Only a taken name is worth another attempt; other errors would meet the next name too. When
    // all attempts are used up, errno is still EEXIST.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool RenameAt(int directory, const char* from, const char* to, bool replace) {
  if (replace) return renameat(directory, from, directory, to) == 0;
  if (renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return true;
  // Only these two errors lead to the fallback. Others, EEXIST among them, are final answers.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace move: a hard link fails just as surely on an
  // existing name, and the temporary name is dropped after it.
  if (linkat(directory, from, directory, to, 0) != 0) return false;
  unlinkat(directory, from, 0);
  return true;
}

bool RemoveAt(int directory, const char* name) {
  return unlinkat(directory, name, 0) == 0;
}

bool SetModeOf(int descriptor, mode_t mode) {
  return fchmod(descriptor, mode) == 0;
}

bool SetLastWriteOf(int descriptor, int64_t seconds) {
  const struct timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(seconds), 0}};
  return futimens(descriptor, times) == 0;
}

mode_t NewFilePermissions() {
  // umask gives the old mask only by setting a new one, so the second call puts it back. With a
  // mask of 022 the result is 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool WriteAll(int descriptor, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(descriptor, data, size);
    if (written < 0) {
      // Nothing was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool CloseDescriptor(int descriptor) {
  return close(descriptor) == 0;
}

}  // namespace quillo::os
