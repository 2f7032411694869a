// Which entries of the set a run works on, and the order they are shown in.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "os/identity.h"
#include "quillo-cab/options.h"

namespace quillo::cabtool {

struct Selection {
  // The entries asked for, by index, ascending: the order that decodes each folder once.
  std::vector<size_t> entries;
  // The patterns that matched no file (each one a problem to report).
  std::vector<std::string> unmatched;
};

// The entries the PATTERNs select (every entry without one) less those an --exclude pattern
// matches. A PATTERN that matches no file but names one of the set's cabinets on disk (the
// same file, as `quillo-cab -t disk*.cab` expands to), or a regular file whose header records
// the set's id (a member beyond a missing one, which the set never reached), is taken as that
// cabinet: it neither selects nor is reported; when every PATTERN is such a cabinet, every entry
// is selected. A cabinet of another set stays a pattern.
Selection SelectEntries(const Archive* archive, const ToolOptions& options);

// `entries` reordered as the cabinets list the files (ArchiveEntry::recordPosition).
std::vector<size_t> InRecordOrder(const Archive* archive, std::vector<size_t> entries);

// The cabinets of the set found on disk at the paths the Archive holds for them, each
// identified once (`readOnly`: only the members that were read).
std::vector<os::FileIdentity> CabinetIdentities(const Archive* archive, bool readOnly);

}  // namespace quillo::cabtool
