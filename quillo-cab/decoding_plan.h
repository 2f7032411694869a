// The bytes that decoding the selected entries goes through, so that a progress display counts
// the parts of a folder that serve no selected file as well as those that do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/archive.h"

namespace quillo::cabtool {

// One selected entry and the decoding that leads up to it in its folder.
struct DecodeStep {
  size_t entry;
  // Bytes of the folder decoded before the entry's own that no earlier step went through: a
  // selected file 420 MiB into its folder has a lead of 420 MiB.
  uint64_t lead = 0;
  // Entries that were not selected, lying wholly inside the lead and after one another, which
  // can be decoded (to nowhere) on the way, so the display moves while the lead is decoded.
  // Decoding them costs nothing more: the folder is decoded through them in any case.
  std::vector<size_t> passing;
};

// The steps for `selected` (entry indices, ascending, as decoded): linear in the entries.
std::vector<DecodeStep> PlanDecoding(const Archive* archive, const std::vector<size_t>& selected);

// The bytes the steps decode: every lead and every selected entry's size.
uint64_t PlannedBytes(const Archive* archive, const std::vector<DecodeStep>& steps);

}  // namespace quillo::cabtool
