// -l -v: the listing with the set's members, its folders' stored and decoded sizes, and each
// file's method and folder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "quillo-cab/report.h"

namespace quillo::cabtool {

// The head of the verbose listing of the entries `selected`: a header naming the set and its
// members, then a table of the folders holding them: method, stored and decoded bytes (from the
// block headers, ArchiveMeasureFolder), the ratio as the part saved (as gzip -l gives it),
// blocks and files. A folder that cannot be measured (it runs through a missing member) shows
// dashes. False once standard output has failed.
bool ListSetAndFolders(Archive* archive, const std::vector<size_t>& selected, Report* report);

// The method and folder columns of the verbose listing's line for `entry`.
std::string MethodAndFolderColumns(const ArchiveEntry* entry);

}  // namespace quillo::cabtool
