#include "quillo-cab/decoding_plan.h"

namespace quillo::cabtool {

std::vector<DecodeStep> PlanDecoding(const Archive* archive, const std::vector<size_t>& selected) {
  std::vector<DecodeStep> steps;
  steps.reserve(selected.size());
  uint32_t folder = ArchiveNoFolder;
  uint64_t served = 0;    // the end of the bytes of `folder` gone through so far
  size_t nextUnseen = 0;  // the first entry not yet looked at as a passing one
  for (const size_t index : selected) {
    const ArchiveEntry* entry = ArchiveEntryInfo(archive, index);
    DecodeStep step{index, 0, {}};
    if (entry->folder == ArchiveNoFolder) {
      steps.push_back(std::move(step));
      continue;
    }
    if (entry->folder != folder) {
      folder = entry->folder;
      served = 0;
      // Back to the folder's first entry: entries are sorted by folder, and those passed over
      // here lie between the last selected entry (of another folder) and this one.
      nextUnseen = index;
      while (nextUnseen > 0 && ArchiveEntryInfo(archive, nextUnseen - 1)->folder == folder)
        --nextUnseen;
    }
    const uint64_t start = entry->folderOffset;
    if (start > served) step.lead = start - served;
    uint64_t passed = served;
    for (; nextUnseen < index; ++nextUnseen) {
      const ArchiveEntry* other = ArchiveEntryInfo(archive, nextUnseen);
      const uint64_t end = uint64_t{other->folderOffset} + other->size;
      if (other->size > 0 && other->folderOffset >= passed && end <= start) {
        step.passing.push_back(nextUnseen);
        passed = end;
      }
    }
    nextUnseen = index + 1;
    const uint64_t end = start + entry->size;
    if (end > served) served = end;
    steps.push_back(std::move(step));
  }
  return steps;
}

uint64_t PlannedBytes(const Archive* archive, const std::vector<DecodeStep>& steps) {
  uint64_t total = 0;
  for (const DecodeStep& step : steps)
    total += step.lead + ArchiveEntryInfo(archive, step.entry)->size;
  return total;
}

}  // namespace quillo::cabtool
