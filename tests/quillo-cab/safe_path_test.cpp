// Stored names mapped below the extraction directory.
#include <gtest/gtest.h>

#include <string>

#include "quillo-cab/safe_path.h"

namespace quillo::cabtool {
namespace {

// Checks how MapToSafePath turns a stored name into path components that stay below a directory.
// Each row gives a stored name, the components expected once JoinPath has joined them, and whether
// something was dropped on the way. The test then looks at the components one by one, apart from
// the expected text.
struct PathCase {
  const char* name;
  std::string stored;
  std::string mapped;  // components joined with '/'; empty: nothing left
  // True when a part of the name was removed, even a doubled or trailing separator. Turning a
  // backslash into a slash does not count.
  bool dropped;
};

class SafePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(SafePathTest, StaysBelowTheDirectory) {
  const PathCase& row = GetParam();
  const SafePath path = MapToSafePath(row.stored);
  EXPECT_EQ(JoinPath(path.components), row.mapped);
  EXPECT_EQ(path.dropped, row.dropped);
  // The joined text alone can't show a separator inside a component: a single "a/b" would join to
  // the same string as "a" and "b".
  for (const std::string& component : path.components) {
    EXPECT_FALSE(component.empty());
    EXPECT_NE(component, ".");
    EXPECT_NE(component, "..");
    EXPECT_EQ(component.find_first_of("/\\"), std::string::npos);
  }
}

// Dot-dot components are removed, not resolved: "../../a/../b" keeps its "a" and becomes "a/b". A
// drive is one letter and a colon at the start, so "ab:c" stays whole, while "c:\\x.dll" loses
// both the drive and the root. An empty result has dropped set for "C:" but not for an empty name,
// which had nothing to lose.
INSTANTIATE_TEST_SUITE_P(
    Table, SafePathTest,
    testing::Values(PathCase{"Plain", "hello.txt", "hello.txt", false},
                    PathCase{"Folders", "a/b/c.txt", "a/b/c.txt", false},
                    PathCase{"BackslashSeparates", "a\\b.txt", "a/b.txt", false},
                    PathCase{"CaseKept", "Dir/File.TXT", "Dir/File.TXT", false},
                    PathCase{"LeadingSlash", "/etc/passwd", "etc/passwd", true},
                    PathCase{"LeadingBackslash", "\\etc\\passwd", "etc/passwd", true},
                    PathCase{"DrivePrefix", "C:windows/x.dll", "windows/x.dll", true},
                    PathCase{"DriveAndRoot", "c:\\x.dll", "x.dll", true},
                    // Every letter is a drive, the first and last of each case included.
                    PathCase{"DriveA", "A:\\x.txt", "x.txt", true},
                    PathCase{"DriveZ", "Z:\\x.txt", "x.txt", true},
                    PathCase{"DriveLowerA", "a:\\x.txt", "x.txt", true},
                    PathCase{"DriveLowerZ", "z:x.txt", "x.txt", true},
                    // The characters around the letters are not.
                    PathCase{"AtSignColon", "@:x.txt", "@:x.txt", false},
                    PathCase{"BracketColon", "[:x.txt", "[:x.txt", false},
                    PathCase{"BackquoteColon", "`:x.txt", "`:x.txt", false},
                    PathCase{"BraceColon", "{:x.txt", "{:x.txt", false},
                    PathCase{"DotDotComponents", "../../a/../b", "a/b", true},
                    PathCase{"DotComponent", "./a/./b", "a/b", true},
                    PathCase{"DoubledSeparator", "a//b", "a/b", true},
                    PathCase{"TrailingSeparator", "a/b/", "a/b", true},
                    PathCase{"DotsInsideANameAreFine", "a..b/...", "a..b/...", false},
                    PathCase{"ColonLaterIsFine", "ab:c", "ab:c", false},
                    PathCase{"OnlyDotDot", "..", "", true}, PathCase{"OnlyRoot", "/", "", true},
                    PathCase{"Empty", "", "", false}, PathCase{"OnlyDrive", "C:", "", true}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillo::cabtool
