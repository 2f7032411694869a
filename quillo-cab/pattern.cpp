#include "quillo-cab/pattern.h"

#include <fnmatch.h>

#include <utility>

namespace quillo::cabtool {

std::string FoldAsciiCase(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// fnmatch's own case folding (FNM_CASEFOLD) follows the locale: in a UTF-8 locale it folds É to
// é, in the C locale nothing above 0x7F. Folding the ASCII letters here and matching without it
// gives the same answer in every locale.
NameMatcher::NameMatcher(std::vector<std::string> patterns)
    : given_(std::move(patterns)), used_(given_.size(), false) {
  for (const std::string& pattern : given_) {
    std::string folded = FoldAsciiCase(pattern);
    if (folded.size() > 1 && folded.back() == '/') {
      while (folded.size() > 1 && folded.back() == '/')
        folded.pop_back();
      folded += "/*";
    }
    patterns_.push_back(std::move(folded));
  }
  utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
}

NameMatcher::~NameMatcher() {
  if (utf8_ != nullptr) freelocale(utf8_);
}

bool NameMatcher::Matches(const std::string& name) {
  if (patterns_.empty()) return true;
  const std::string folded = FoldAsciiCase(name);
  const locale_t previous = utf8_ != nullptr ? uselocale(utf8_) : nullptr;
  bool matched = false;
  for (size_t i = 0; i < patterns_.size(); ++i) {
    // FNM_LEADING_DIR: a match of the part before any `/` of the name is a match, as tar
    // selects a folder's contents by the folder's name.
    if (fnmatch(patterns_[i].c_str(), folded.c_str(), FNM_LEADING_DIR) == 0) {
      used_[i] = true;
      matched = true;
    }
  }
  if (previous != nullptr) uselocale(previous);
  return matched;
}

std::vector<std::string> NameMatcher::Unused() const {
  std::vector<std::string> unused;
  for (size_t i = 0; i < given_.size(); ++i) {
    if (!used_[i]) unused.push_back(given_[i]);
  }
  return unused;
}

}  // namespace quillo::cabtool
