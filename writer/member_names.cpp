/*
 * Builds member file names and disk labels from an index counted from 0, and cuts paths to their
 * last part, keeping no state between calls.
 */
#include "writer/member_names.h"

namespace quillo::writer {

std::string MemberName(const std::string& base, uint32_t index, bool numbered) {
  if (!numbered) return base;
  // The sum is made in 64 bits, so the highest index, 4294967295, gives 4294967296 instead of
  // wrapping to 0.
  const std::string number = std::to_string(static_cast<uint64_t>(index) + 1);
  const size_t dot = base.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return base + number;
  return base.substr(0, dot) + number + base.substr(dot);
}

std::string DiskLabel(const std::string& label, uint32_t index) {
  const std::string number = std::to_string(static_cast<uint64_t>(index) + 1);
  std::string result;
  for (char c : label) {
    if (c == '#') {
      result += number;
    } else {
      result += c;
    }
  }
  return result;
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace quillo::writer
