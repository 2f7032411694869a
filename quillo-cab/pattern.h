// Which entries the PATTERNs of the command line ask for.
#pragma once

#include <locale.h>

#include <cstddef>
#include <string>
#include <vector>

namespace quillo::cabtool {

// Shell globs (`*`, `?`, `[...]`, `\` quoting) matched with fnmatch against a whole name with
// `/` separators. `*` and `?` also match `/`, so `*.txt` finds text files in every folder. A
// pattern that matches a leading folder part of a name selects the name too, so `logs` finds
// the file `logs` and everything under a folder `logs`; with a trailing `/` (`logs/`) only what
// is under the folder.
// Case is ignored for the ASCII letters only: both sides are folded to lower case before
// matching, so a character class such as [[:upper:]] sees folded names. `?` and a bracket match
// one UTF-8 character, not one byte, whenever the system offers a UTF-8 locale.
//
// Not shared between threads (it switches the calling thread's locale around each match).
class NameMatcher {
 public:
  explicit NameMatcher(std::vector<std::string> patterns);
  ~NameMatcher();
  NameMatcher(const NameMatcher&) = delete;
  NameMatcher& operator=(const NameMatcher&) = delete;

  // True when there are no patterns or one of them matches; every pattern that matches is
  // marked as used.
  bool Matches(const std::string& name);

  // The patterns that matched no name so far.
  std::vector<std::string> Unused() const;

 private:
  std::vector<std::string> patterns_;  // folded; a trailing `/` made into `/*`
  std::vector<std::string> given_;     // as given
  std::vector<bool> used_;
  locale_t utf8_ = nullptr;
};

// The ASCII letters A to Z of `text` in lower case; every other byte as it is.
std::string FoldAsciiCase(const std::string& text);

}  // namespace quillo::cabtool
