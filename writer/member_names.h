// The names of a set's members and of their disks (internal to writer/).
#pragma once

#include <cstdint>
#include <string>

namespace quillo::writer {

// The file name of member `index` (from 0): `base` itself for a single cabinet; in a set, the
// member's number (index + 1) inserted before the extension ("disk.cab" -> "disk1.cab"), or
// appended to a name without one. A leading dot does not begin an extension (".cab" ->
// ".cab1").
std::string MemberName(const std::string& base, uint32_t index, bool numbered);

// The disk label of member `index`: `label` with each '#' replaced by index + 1.
std::string DiskLabel(const std::string& label, uint32_t index);

// The last component of a path (after its last '/').
std::string LastComponent(const std::string& path);

}  // namespace quillo::writer
