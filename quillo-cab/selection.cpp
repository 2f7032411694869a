#include "quillo-cab/selection.h"

#include <algorithm>

#include "quillo-cab/pattern.h"

namespace quillo::cabtool {
namespace {

bool NamesOneOf(const std::string& path, const std::vector<os::FileIdentity>& cabinets) {
  os::FileIdentity identity{};
  if (!os::IdentifyFileAtPath(path.c_str(), &identity)) return false;
  return std::find(cabinets.begin(), cabinets.end(), identity) != cabinets.end();
}

// The entries `patterns` select, and the patterns left unused.
Selection Match(const Archive* archive, const std::vector<std::string>& patterns,
                const std::vector<std::string>& excludes) {
  NameMatcher matcher(patterns);
  NameMatcher excluded(excludes);
  Selection selection;
  for (size_t i = 0; i < ArchiveEntryCount(archive); ++i) {
    const char* name = ArchiveEntryInfo(archive, i)->name;
    if (!matcher.Matches(name)) continue;
    if (!excludes.empty() && excluded.Matches(name)) continue;
    selection.entries.push_back(i);
  }
  selection.unmatched = matcher.Unused();
  return selection;
}

}  // namespace

std::vector<os::FileIdentity> CabinetIdentities(const Archive* archive, bool readOnly) {
  std::vector<os::FileIdentity> identities;
  for (size_t i = 0; i < ArchiveCabinetCount(archive); ++i) {
    const ArchiveCabinet* cabinet = ArchiveCabinetInfo(archive, i);
    os::FileIdentity identity{};
    if ((cabinet->status == ArchiveOk || !readOnly) &&
        os::IdentifyFileAtPath(cabinet->path, &identity) &&
        std::find(identities.begin(), identities.end(), identity) == identities.end())
      identities.push_back(identity);
  }
  return identities;
}

Selection SelectEntries(const Archive* archive, const ToolOptions& options) {
  Selection first = Match(archive, options.patterns, options.excludes);
  if (first.unmatched.empty()) return first;
  const std::vector<os::FileIdentity> cabinets = CabinetIdentities(archive, false);
  std::vector<std::string> members;
  for (const std::string& pattern : first.unmatched) {
    if (NamesOneOf(pattern, cabinets)) members.push_back(pattern);
  }
  if (members.empty()) return first;
  // Matching again without them: were they all, every entry is selected.
  std::vector<std::string> patterns;
  for (const std::string& pattern : options.patterns) {
    if (std::find(members.begin(), members.end(), pattern) == members.end())
      patterns.push_back(pattern);
  }
  return Match(archive, patterns, options.excludes);
}

std::vector<size_t> InRecordOrder(const Archive* archive, std::vector<size_t> entries) {
  std::sort(entries.begin(), entries.end(), [archive](size_t a, size_t b) {
    return ArchiveEntryInfo(archive, a)->recordPosition <
           ArchiveEntryInfo(archive, b)->recordPosition;
  });
  return entries;
}

}  // namespace quillo::cabtool
