#include "quillo-cab/selection.h"

#include <algorithm>

#include "cabinet/cabinet_front.h"
#include "os/stream_files.h"
#include "quillo-cab/pattern.h"

namespace quillo::cabtool {
namespace {

bool NamesOneOf(const std::string& path, const std::vector<os::FileIdentity>& cabinets) {
  os::FileIdentity identity{};
  if (!os::IdentifyFileAtPath(path.c_str(), &identity)) return false;
  return std::find(cabinets.begin(), cabinets.end(), identity) != cabinets.end();
}

// A cabinet's fixed header, read only to learn whether it is of the set `setId`.
struct SetIdSource {
  int descriptor;
  uint16_t setId;

  bool Read(uint8_t* bytes, uint32_t count) {
    for (uint32_t done = 0; done < count;) {
      const int64_t got = os::ReadStream(descriptor, bytes + done, count - done);
      if (got <= 0) return false;
      done += static_cast<uint32_t>(got);
    }
    return true;
  }
  bool Accept(const CFHEADER& header) const { return header.setId == setId; }
  bool TakeReserves(const ReserveSizes*) const { return true; }
  bool WantsName(FrontName) const { return false; }
  bool Name(FrontName, bool) const { return true; }
};

// Whether `path` names a regular file that is a cabinet of the set `setId`: a member beyond a
// missing one, which the Archive never reached, is still a member and not a pattern.
bool NamesCabinetOfSet(const std::string& path, uint16_t setId) {
  const int descriptor = os::OpenStreamForReading(path.c_str());
  if (descriptor == -1) return false;
  SetIdSource source{descriptor, setId};
  CFHEADER header{};
  const bool sameSet = ReadCabinetFront(source, &header) == FrontFailure::None;
  os::CloseStream(descriptor);
  return sameSet;
}

// The set id the members that were read record.
bool ReadSetId(const Archive* archive, uint16_t* setId) {
  for (size_t i = 0; i < ArchiveCabinetCount(archive); ++i) {
    const ArchiveCabinet* cabinet = ArchiveCabinetInfo(archive, i);
    if (cabinet->status != ArchiveOk) continue;
    *setId = cabinet->setId;
    return true;
  }
  return false;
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
  uint16_t setId = 0;
  const bool setKnown = ReadSetId(archive, &setId);
  std::vector<std::string> members;
  for (const std::string& pattern : first.unmatched) {
    if (NamesOneOf(pattern, cabinets) || (setKnown && NamesCabinetOfSet(pattern, setId)))
      members.push_back(pattern);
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
