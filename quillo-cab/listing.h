// -l and -i: what the set holds.
#pragma once

#include <cstddef>
#include <vector>

#include "archive/archive.h"
#include "quillo-cab/options.h"
#include "quillo-cab/report.h"

namespace quillo::cabtool {

// Lists the entries `selected` (indices, in order) as text or JSON; with -v, the verbose listing
// (which reads the folders' block headers).
void ListEntries(Archive* archive, const std::vector<size_t>& selected,
                 const ToolOptions& options, Report* report);

// Describes the cabinets of the set and their folders as text or JSON.
void DescribeSet(const Archive* archive, const ToolOptions& options, Report* report);

}  // namespace quillo::cabtool
