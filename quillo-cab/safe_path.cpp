/*
 * Turns a stored name into a list of path components that can be shortened and joined again.
 * MapToSafePath cuts the name at either kind of slash and notes whether it left anything out;
 * Relocate then removes components from the front, and JoinPath builds the text.
 */
#include "quillo-cab/safe_path.h"

#include <cstddef>

namespace quillo::cabtool {
namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

SafePath MapToSafePath(const std::string& name) {
  SafePath path;
  size_t start = 0;
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') {
    start = 2;
    path.dropped = true;
  }
  if (start < name.size() && IsSeparator(name[start])) path.dropped = true;
  // The bound includes the size itself, so a trailing separator yields one last empty component:
  // "a/" gives "a", then "", which sets dropped. An empty name also takes one turn, but leaves
  // dropped false.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end]))
      ++end;
    const std::string component = name.substr(start, end - start);
    start = end + 1;
    if (component == "." || component == "..") {
      path.dropped = true;
    } else if (component.empty()) {
      // A leading separator was counted above; doubled and trailing ones count here.
      if (end < name.size() || !path.components.empty()) path.dropped = true;
    } else {
      path.components.push_back(component);
    }
  }
  return path;
}

std::vector<std::string> Relocate(std::vector<std::string> components, size_t strip, bool junk) {
  // Also keeps end() - 1 below valid, since at least one component is left: a, b, c with strip 1
  // and junk becomes c.
  if (strip >= components.size()) return {};
  components.erase(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(strip));
  if (junk) components.erase(components.begin(), components.end() - 1);
  return components;
}

std::string JoinPath(const std::vector<std::string>& components) {
  std::string joined;
  for (const std::string& component : components) {
    if (!joined.empty()) joined += '/';
    joined += component;
  }
  return joined;
}

}  // namespace quillo::cabtool
