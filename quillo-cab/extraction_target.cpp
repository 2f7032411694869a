/*
 * Writes each extracted file under a temporary name beside its destination and renames it once its
 * bytes, mode and time are in place. Paths are walked from one directory descriptor held as long
 * as the target lives; OpenParent does the walk for the two queries and for Begin alike. Begin
 * hands the parent directory and the new file to a File, which owns both descriptors from then on.
 * A successful Commit and the destructor both end in Release, which removes the temporary file
 * unless the rename succeeded. The File also points at the target's cabinet list, so the target
 * must outlive it.
 */
#include "quillo-cab/extraction_target.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "os/tree.h"
#include "quillo-cab/interruption.h"
#include "quillo-cab/safe_path.h"

namespace quillo::cabtool {
namespace {

constexpr mode_t WriteBits = 0222;

// Reads errno when called, so nothing that may change it can stand between the failed call and
// this one.
std::string SystemError() {
  return std::strerror(errno);
}

// A name that cannot be identified counts as no cabinet.
bool IsOneOf(int directory, const char* name, const std::vector<os::FileIdentity>& cabinets) {
  os::FileIdentity identity{};
  if (!os::IdentifyAt(directory, name, &identity)) return false;
  for (const os::FileIdentity& cabinet : cabinets) {
    if (cabinet == identity) return true;
  }
  return false;
}

}  // namespace

ExtractionTarget::~ExtractionTarget() {
  if (top_ >= 0) os::CloseDescriptor(top_);
}

bool ExtractionTarget::Open(const std::string& directory, std::string* error) {
  top_ = os::OpenTopDirectory(directory.c_str());
  if (top_ < 0) {
    *error = "cannot open the directory: " + SystemError();
    return false;
  }
  permissions_ = os::NewFilePermissions();
  return true;
}

void ExtractionTarget::ProtectCabinets(std::vector<os::FileIdentity> cabinets) {
  cabinets_ = std::move(cabinets);
}

// Walks down to the directory of the last component; -1 with `error` when a component cannot
// be opened (or, with `create`, made).
int ExtractionTarget::OpenParent(const std::vector<std::string>& components, bool create,
                                 std::string* error) {
  int current = top_;
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    const int next = os::OpenSubdirectory(current, components[i].c_str(), create);
    // Saved at once, because KindAt and CloseDescriptor below may overwrite the errno that the
    // message is built from.
    const int savedErrno = errno;
    // A link answers ENOTDIR or ELOOP by the system's order of checks: asked again.
    const bool isLink =
        next < 0 && os::KindAt(current, components[i].c_str()) == os::EntryKind::SymbolicLink;
    // Each step gives up the directory it came from, but top_ stays open for the next walk.
    if (current != top_) os::CloseDescriptor(current);
    if (next < 0) {
      // When b of a/b/c/file fails, i is 1 and the prefix is a/b, so the message names the
      // directory that stopped the walk.
      const std::vector<std::string> prefix(components.begin(), components.begin() + i + 1);
      errno = savedErrno;
      if (error != nullptr) {
        *error = isLink ? JoinPath(prefix) + " is a symbolic link, not followed"
                 : errno == ENOTDIR
                     ? JoinPath(prefix) + " is not a directory"
                     : "cannot open directory " + JoinPath(prefix) + ": " + SystemError();
      }
      return -1;
    }
    current = next;
  }
  // The caller closes what it gets, so the top directory is handed out as a copy.
  if (current == top_) {
    current = os::OpenSubdirectory(top_, ".", false);
    if (current < 0 && error != nullptr) *error = "cannot open the directory: " + SystemError();
  }
  return current;
}

bool ExtractionTarget::Exists(const std::vector<std::string>& components) {
  const int parent = OpenParent(components, false, nullptr);
  if (parent < 0) return false;
  const bool exists = os::KindAt(parent, components.back().c_str()) != os::EntryKind::Missing;
  os::CloseDescriptor(parent);
  return exists;
}

bool ExtractionTarget::IsCabinet(const std::vector<std::string>& components) {
  if (cabinets_.empty()) return false;
  const int parent = OpenParent(components, false, nullptr);
  if (parent < 0) return false;
  const bool isCabinet = IsOneOf(parent, components.back().c_str(), cabinets_);
  os::CloseDescriptor(parent);
  return isCabinet;
}

bool ExtractionTarget::Begin(const std::vector<std::string>& components, File* file,
                             std::string* error) {
  // Directories made on the way stay, even when the file itself fails later.
  const int parent = OpenParent(components, true, error);
  if (parent < 0) return false;
  std::string temporaryName;
  // Held from the creation until the watch is in place, so that no signal finds the file
  // unwatched.
  const InterruptionHold hold;
  const int descriptor = os::CreateTemporaryAt(parent, &temporaryName);
  if (descriptor >= 0) WatchTemporaryFile(parent, temporaryName.c_str(), descriptor);
  if (descriptor < 0) {
    *error = "cannot create a file in its directory: " + SystemError();
    os::CloseDescriptor(parent);
    return false;
  }
  file->directory_ = parent;
  file->descriptor_ = descriptor;
  file->temporaryName_ = temporaryName;
  file->finalName_ = components.back();
  file->permissions_ = permissions_;
  file->cabinets_ = &cabinets_;
  return true;
}

ExtractionTarget::File::~File() {
  Release();
}

void ExtractionTarget::File::Release() {
  if (descriptor_ >= 0) os::CloseDescriptor(descriptor_);
  descriptor_ = -1;
  if (directory_ >= 0) {
    // Removed before the watch ends: a signal in between finds the name gone.
    if (!committed_) os::RemoveAt(directory_, temporaryName_.c_str());
    ForgetTemporaryFile();
    os::CloseDescriptor(directory_);
  }
  directory_ = -1;
}

bool ExtractionTarget::File::Write(const uint8_t* data, size_t size) {
  return os::WriteAll(descriptor_, data, size);
}

bool ExtractionTarget::File::Commit(bool hasTime, int64_t time, bool readOnly, bool keep,
                                    std::string* error) {
  // With permissions of 0644, a read-only file gets 0444.
  const mode_t mode = readOnly ? permissions_ & ~WriteBits : permissions_;
  // Both work on the open descriptor, so they come before the close; the time also has to follow
  // the last Write, which would change it.
  if (!os::SetModeOf(descriptor_, mode) ||
      (hasTime && !os::SetLastWriteOf(descriptor_, time))) {
    *error = "cannot set the file's permissions or time: " + SystemError();
    return false;
  }
  // A close can be the first call to report a failed write, so its answer is checked before the
  // file gets its name.
  const bool closed = os::CloseDescriptor(descriptor_);
  // Cleared even when the close failed, or Release would close the same number again.
  descriptor_ = -1;
  if (!closed) {
    *error = "cannot write the file: " + SystemError();
    return false;
  }
  // Asked again just before the rename, since the directory may have changed while the file
  // was decoded.
  if (cabinets_ != nullptr && IsOneOf(directory_, finalName_.c_str(), *cabinets_)) {
    *error = CabinetInTheWayText;
    return false;
  }
  // On failure committed_ stays false, so the temporary file is removed when the File is
  // destroyed.
  if (!os::RenameAt(directory_, temporaryName_.c_str(), finalName_.c_str(), !keep)) {
    *error = keep && errno == EEXIST ? KeptText
             : errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST
                 ? "a directory of that name is in the way"
                 : "cannot give the file its name: " + SystemError();
    return false;
  }
  // Set before Release, which would otherwise try to remove the temporary name.
  committed_ = true;
  Release();
  return true;
}

}  // namespace quillo::cabtool
