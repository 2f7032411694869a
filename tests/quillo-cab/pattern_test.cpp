// Patterns against names: globs, ASCII-only case folding, UTF-8 characters, folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillo-cab/pattern.h"

namespace quillo::cabtool {
namespace {

// Checks NameMatcher, which holds a list of patterns, tells whether a name matches and remembers
// which patterns have matched nothing so far. A table drives a parameterised test with one pattern
// and one name per row, checking the match and the unused list together. Plain tests cover an
// empty list, several patterns at once and the case folding function alone.
struct PatternCase {
  const char* name;
  std::string pattern;
  std::string entry;
  bool matches;
};

class PatternTest : public testing::TestWithParam<PatternCase> {};

TEST_P(PatternTest, MatchesLikeAShellIgnoringAsciiCase) {
  const PatternCase& row = GetParam();
  // A new matcher for each row, since Matches leaves a record that Unused reads.
  NameMatcher matcher({row.pattern});
  EXPECT_EQ(matcher.Matches(row.entry), row.matches);
  // With a single pattern, the unused list is empty exactly when the name matched; Matches must
  // therefore run first.
  EXPECT_EQ(matcher.Unused().empty(), row.matches);
}

// A pattern without globs can name a file or a folder: "logs" takes "logs" and "logs/2024/a.txt",
// but "log" takes neither, and "logs/" takes just what lies below. The bytes C3 A9 are one UTF-8
// character, so a single "?" covers both.
INSTANTIATE_TEST_SUITE_P(
    Table, PatternTest,
    testing::Values(PatternCase{"Exact", "hello.txt", "hello.txt", true},
                    PatternCase{"WholeNameOnly", "hello", "hello.txt", false},
                    PatternCase{"StarAcrossFolders", "*.txt", "sub/deep/a.txt", true},
                    PatternCase{"FolderPrefix", "sub/*", "sub/a.bin", true},
                    PatternCase{"FolderPrefixOtherFolder", "sub/*", "other/a.bin", false},
                    PatternCase{"QuestionMark", "a?c", "abc", true},
                    PatternCase{"Bracket", "[ab]*", "beta", true},
                    PatternCase{"BracketMiss", "[ab]*", "gamma", false},
                    PatternCase{"RangeFoldsToo", "[A-C]*", "beta", true},
                    PatternCase{"AsciiCaseIgnored", "HELLO.TXT", "hello.txt", true},
                    PatternCase{"AsciiCaseIgnoredInName", "*.txt", "README.TXT", true},
                    PatternCase{"LatinCaseNotFolded", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89",
                                false},
                    PatternCase{"LatinExact", "\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9", true},
                    PatternCase{"QuestionMarkIsOneUtf8Character", "?.txt", "\xC3\xA9.txt", true},
                    PatternCase{"EscapedStar", "a\\*", "a*", true},
                    PatternCase{"EscapedStarIsNoGlob", "a\\*", "ab", false},
                    PatternCase{"AFolderSelectsWhatIsUnderIt", "logs", "logs/2024/a.txt", true},
                    PatternCase{"AFolderNameAlsoNamesAFile", "logs", "logs", true},
                    PatternCase{"AFolderIgnoresAsciiCase", "LOGS", "logs/a.txt", true},
                    PatternCase{"AGlobCanNameTheFolder", "lo?s", "logs/a.txt", true},
                    PatternCase{"ABeginningIsNoFolder", "log", "logs/a.txt", false},
                    PatternCase{"ATrailingSlashOnlyUnderIt", "logs/", "logs/a.txt", true},
                    PatternCase{"ATrailingSlashIsNoFile", "logs/", "logs", false},
                    PatternCase{"TrailingSlashesAlike", "logs//", "logs/a/b", true},
                    PatternCase{"AFolderDeeper", "a/logs", "a/logs/b.txt", true},
                    PatternCase{"AFolderIsNotFoundInside", "logs", "a/logs/b.txt", false}),
    [](const testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.name); });

TEST(NameMatcherTest, NoPatternsMatchEverything) {
  NameMatcher matcher({});
  EXPECT_TRUE(matcher.Matches("anything/at all"));
  EXPECT_TRUE(matcher.Unused().empty());
}

TEST(NameMatcherTest, UnusedPatternsAreReportedAsGiven) {
  NameMatcher matcher({"*.TXT", "*.bin", "none*"});
  EXPECT_TRUE(matcher.Matches("a.txt"));
  EXPECT_FALSE(matcher.Matches("a.doc"));
  // "*.TXT" is absent because a.txt matched it despite the case; a.doc matched nothing, so the
  // other two remain in their given order.
  EXPECT_EQ(matcher.Unused(), (std::vector<std::string>{"*.bin", "none*"}));
}

TEST(NameMatcherTest, FoldsOnlyTheAsciiLetters) {
  // "@" and "[" are the neighbours of A and Z in ASCII, which tests both ends of the range. Bytes
  // above 7F pass unchanged, even the lone C9 that is not valid UTF-8.
  EXPECT_EQ(FoldAsciiCase("AbZ@[\xC3\x89\xC9]"), "abz@[\xC3\x89\xC9]");
}

}  // namespace
}  // namespace quillo::cabtool
