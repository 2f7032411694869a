/*
 * Assigns each entry from first on to a folder and an offset in it, appending folders as needed.
 */
#include "writer/folder_plan.h"

namespace quillo::writer {

void PlanFolders(std::vector<Entry>& entries, size_t first, WriterMethod method, uint64_t threshold,
                 std::vector<FolderPlan>* folders) {
  // The first entry planned begins a folder even when the list already holds some.
  bool folderBegun = false;
  for (size_t i = first; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    bool begin = !folderBegun || entry.newFolderMethod >= 0;
    if (!begin && entry.size != 0) {
      const uint64_t size = folders->back().size;
      // With a threshold of 100, a folder of 80 refuses a file of 30, but an empty one takes 150.
      begin = size + entry.size > MaxFolderSize ||
              (threshold != 0 && size != 0 && size + entry.size > threshold);
    }
    if (begin) {
      if (entry.newFolderMethod >= 0) method = static_cast<WriterMethod>(entry.newFolderMethod);
      folders->push_back({method, 0});
      folderBegun = true;
    }
    FolderPlan& folder = folders->back();
    entry.folder = static_cast<uint32_t>(folders->size() - 1);
    entry.folderOffset = static_cast<uint32_t>(folder.size);
    folder.size += entry.size;
  }
}

}  // namespace quillo::writer
