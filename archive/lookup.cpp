// Finding an entry by name.
#include "archive/archive_state.h"

namespace quillo {
namespace {

// Lets dir\a.txt match dir/a.txt whatever the flags; only ASCII letters fold, so bytes of other
// characters must match exactly.
char Folded(char c, bool ignoreCase) {
  if (c == '\\') return '/';
  if (ignoreCase && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

bool SameName(const char* entryName, const char* wanted, bool ignoreCase) {
  for (;; ++entryName, ++wanted) {
    // Comparing before the end test stops "ab" against "abc" at the terminator, so neither pointer
    // runs past its string.
    if (Folded(*entryName, ignoreCase) != Folded(*wanted, ignoreCase)) return false;
    if (*entryName == '\0') return true;
  }
}

}  // namespace

ArchiveResult ArchiveFindEntry(const Archive* archive, const char* name, uint32_t flags,
                               size_t* index) {
  if (archive == nullptr || name == nullptr || index == nullptr) return ArchiveBadArgument;
  const bool ignoreCase = (flags & ArchiveFindNoCase) != 0;
  // Duplicate names give the lowest index; without a match, *index stays unwritten.
  for (size_t i = 0; i < archive->entries.size(); ++i) {
    if (SameName(archive->entries[i].info.name, name, ignoreCase)) {
      *index = i;
      return ArchiveOk;
    }
  }
  return ArchiveNoSuchEntry;
}

}  // namespace quillo
