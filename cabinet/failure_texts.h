// The texts of the failures that both engines report, each written once, so that a cause reads
// the same whichever engine tells it: CabErrorText and ArchiveResultText both answer these for
// their codes of the same meaning. Constant data, inline as format.h is.
#pragma once

namespace quillo::failure_text {

inline constexpr char CabinetNotFound[] = "cabinet not found";
inline constexpr char NotACabinet[] = "not a cabinet";
inline constexpr char UnsupportedVersion[] = "unsupported cabinet version";
inline constexpr char Corrupt[] = "corrupt cabinet";
inline constexpr char DoesNotDecode[] = "data do not decode";
inline constexpr char OutOfMemory[] = "out of memory";

}  // namespace quillo::failure_text
