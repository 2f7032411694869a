// Which folder each file goes into (internal to writer/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "writer/writer_state.h"

namespace quillo::writer {

// Lays the files from `first` on into folders numbered from folders->size(), which it appends,
// setting each file's folder and folderOffset. A folder begins with `first`, where WriterNewFolder
// asked for one, and before a file of data that would take it past the threshold or past
// MaxFolderSize (a folder holds at least one file; a file of size 0 never begins one of its own
// accord). A folder takes the method asked for it, else that of the folder before it (`method`
// for the first one laid out here). Every file fits a folder: larger ones were refused when added.
void PlanFolders(std::vector<Entry>& entries, size_t first, WriterMethod method, uint64_t threshold,
                 std::vector<FolderPlan>* folders);

}  // namespace quillo::writer
