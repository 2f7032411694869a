// -x, -t and -p: the selected entries decoded, in entry order, so that each folder is decoded
// once however many of its files are wanted.
#pragma once

#include <cstddef>
#include <vector>

#include "archive/archive.h"
#include "quillo-cab/options.h"
#include "quillo-cab/report.h"

namespace quillo::cabtool {

// Extracts the entries `selected` (indices, ascending) under options.directory.
void ExtractEntries(Archive* archive, const std::vector<size_t>& selected,
                    const ToolOptions& options, Report* report);

// Decodes and verifies them, writing nothing; one result per file as text or JSON.
void TestEntries(Archive* archive, const std::vector<size_t>& selected, const ToolOptions& options,
                 Report* report);

// Writes their bytes to standard output, one after the other.
void PipeEntries(Archive* archive, const std::vector<size_t>& selected, const ToolOptions& options,
                 Report* report);

}  // namespace quillo::cabtool
