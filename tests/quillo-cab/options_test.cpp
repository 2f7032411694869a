// The command line: each row a command and what it asks for.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "quillo-cab/options.h"

namespace quillo::cabtool {
namespace {

// Runs ParseOptions on a table of command lines and checks the outcome and, for commands that run,
// the resulting options. Rows come from two builders: Runs starts from default options and applies
// the differences a row expects, while Ends covers commands that stop at help, version or a usage
// error. One parameterised test body turns a row into argc and argv, calls the parser and
// compares. A separate plain test checks that the usage text mentions a fixed list of options.
struct OptionCase {
  const char* name;
  std::vector<std::string> arguments;  // after the program's name
  ParseOutcome outcome;
  ToolOptions expected;  // compared when outcome is Run
};

// A row whose command runs; `adjust` says how its options differ from the defaults.
template <typename Adjust>
OptionCase Runs(const char* name, std::vector<std::string> arguments, std::string cabinet,
                Adjust adjust) {
  // Starting from ToolOptions{} means a row states just what its arguments change; the fields it
  // leaves alone are still compared, against the defaults.
  OptionCase row{name, std::move(arguments), ParseOutcome::Run, ToolOptions{}};
  row.expected.cabinet = std::move(cabinet);
  adjust(row.expected);
  return row;
}

// The expected options stay at their defaults and are not read, because the test body returns
// before comparing them for outcomes other than Run.
OptionCase Ends(const char* name, std::vector<std::string> arguments, ParseOutcome outcome) {
  return OptionCase{name, std::move(arguments), outcome, ToolOptions{}};
}

class OptionsTest : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionsTest, ParsesAsAUserMeans) {
  const OptionCase& row = GetParam();
  // The parser gets argv as main would, so the program's name takes position 0 and the row's
  // arguments start at 1.
  std::vector<std::string> words = {"quillo-cab"};
  words.insert(words.end(), row.arguments.begin(), row.arguments.end());
  // These pointers refer to the characters inside the strings of words, so words must be complete
  // before this loop and must not grow or be reassigned until parsing is over.
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  // Ends the array as C and C++ promise for main, where argv[argc] is null. The terminator is not
  // counted: for {"-l"} argc is 2 while argv holds three pointers.
  argv.push_back(nullptr);
  ToolOptions options;
  std::string error;
  const ParseOutcome outcome =
      ParseOptions(static_cast<int>(words.size()), argv.data(), &options, &error);
  // Fatal on purpose of the checks below: comparing options after the wrong outcome would only add
  // noise. The parser's own message is printed with the failure.
  ASSERT_EQ(outcome, row.outcome) << error;
  if (outcome == ParseOutcome::UsageError) {
    // The wording is left open, but a usage error must come with some message.
    EXPECT_FALSE(error.empty());
    return;
  }
  if (outcome != ParseOutcome::Run) return;
  // Fields are compared one by one, so a failure names the field. A field added to ToolOptions
  // needs its own line here, or what rows expect of it goes unchecked.
  EXPECT_EQ(options.mode, row.expected.mode);
  EXPECT_EQ(options.cabinet, row.expected.cabinet);
  EXPECT_EQ(options.patterns, row.expected.patterns);
  EXPECT_EQ(options.directory, row.expected.directory);
  EXPECT_EQ(options.json, row.expected.json);
  EXPECT_EQ(options.existing, row.expected.existing);
  EXPECT_EQ(options.excludes, row.expected.excludes);
  EXPECT_EQ(options.junkPaths, row.expected.junkPaths);
  EXPECT_EQ(options.stripComponents, row.expected.stripComponents);
  EXPECT_EQ(options.storedNames, row.expected.storedNames);
  EXPECT_EQ(options.verbosity, row.expected.verbosity);
}

// The lambda at the end turns each row's name into part of the test's name, so names must be
// unique and made of letters, digits or underscores. Several rows settle conflicts: -n beats -k in
// either order, -v after -q wins, and -l with --list is one mode while -l with -t is an error. A
// strip count too long for an integer is not an error but becomes 256, whereas "two", "-1" and an
// empty count are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionsTest,
    testing::Values(
        Runs("ExtractIsTheDefault", {"a.cab"}, "a.cab", [](ToolOptions&) {}),
        Runs("PatternsFollowTheCabinet", {"-x", "a.cab", "*.txt", "sub/*"}, "a.cab",
             [](ToolOptions& o) {
               // The first plain word is the cabinet and the later ones are patterns, in the order
               // given. No shell is involved, so the globs arrive unexpanded.
               o.patterns = {"*.txt", "sub/*"};
             }),
        Runs("ListWithJson", {"--list", "--json", "a.cab"}, "a.cab",
             [](ToolOptions& o) { o.mode = Mode::List, o.json = true; }),
        Runs("OptionsAfterTheCabinet", {"a.cab", "-t", "--json"}, "a.cab",
             [](ToolOptions& o) { o.mode = Mode::Test, o.json = true; }),
        Runs("InfoShort", {"-i", "a.cab"}, "a.cab", [](ToolOptions& o) { o.mode = Mode::Info; }),
        Runs("Pipe", {"-p", "a.cab", "x"}, "a.cab",
             [](ToolOptions& o) { o.mode = Mode::Pipe, o.patterns = {"x"}; }),
        Runs("DirectoryShortAndKeep", {"-k", "-d", "out", "a.cab"}, "a.cab",
             [](ToolOptions& o) { o.directory = "out", o.existing = Existing::Keep; }),
        Runs("DirectoryAsTarSpellsIt", {"-C", "out", "a.cab"}, "a.cab",
             [](ToolOptions& o) { o.directory = "out"; }),
        Runs("PipeAsTarSpellsIt", {"-O", "a.cab"}, "a.cab",
             [](ToolOptions& o) { o.mode = Mode::Pipe; }),
        Runs("SkipExistingWinsOverKeepEitherWay", {"-n", "-k", "a.cab"}, "a.cab",
             [](ToolOptions& o) { o.existing = Existing::SkipSilent; }),
        Runs("KeepThenSkipExisting", {"-k", "--skip-existing", "a.cab"}, "a.cab",
             [](ToolOptions& o) { o.existing = Existing::SkipSilent; }),
        Runs("ExcludesRepeated", {"--exclude=*.log", "a.cab", "--exclude", "tmp/"}, "a.cab",
             [](ToolOptions& o) {
               // Both spellings, with an equals sign and as a separate word, add to one list in
               // order, before or after the cabinet. The word "tmp/" belongs to its option, so
               // patterns stays empty.
               o.excludes = {"*.log", "tmp/"};
             }),
        Runs("JunkPathsAndStrip", {"-j", "--strip-components=2", "a.cab"}, "a.cab",
             [](ToolOptions& o) { o.junkPaths = true, o.stripComponents = 2; }),
        Runs("StripBeyondAnyNameIsAllAlike",
             {"--strip-components", "99999999999999999999999", "a.cab"}, "a.cab",
             [](ToolOptions& o) { o.stripComponents = 256; }),
        Runs("StoredNamesWithList", {"-l", "--stored-names", "a.cab"}, "a.cab",
             [](ToolOptions& o) { o.mode = Mode::List, o.storedNames = true; }),
        Ends("StripNotACount", {"--strip-components=two", "a.cab"}, ParseOutcome::UsageError),
        Ends("StripNegative", {"--strip-components=-1", "a.cab"}, ParseOutcome::UsageError),
        Ends("StripEmpty", {"--strip-components=", "a.cab"}, ParseOutcome::UsageError),
        Ends("StoredNamesWithoutList", {"--stored-names", "a.cab"}, ParseOutcome::UsageError),
        Ends("StoredNamesWithJson", {"-l", "--json", "--stored-names", "a.cab"},
             ParseOutcome::UsageError),
        Ends("EmptyDirectoryOfC", {"-C", "", "a.cab"}, ParseOutcome::UsageError),
        Runs("DirectoryLongWithEquals", {"--directory=out dir", "a.cab"}, "a.cab",
             [](ToolOptions& o) { o.directory = "out dir"; }),
        Runs("QuietThenVerboseLastWins", {"-q", "-v", "a.cab"}, "a.cab",
             [](ToolOptions& o) { o.verbosity = Verbosity::Verbose; }),
        Runs("Quiet", {"--quiet", "a.cab"}, "a.cab",
             [](ToolOptions& o) { o.verbosity = Verbosity::Quiet; }),
        Runs("DashDashEndsOptions", {"a.cab", "--", "-odd-name"}, "a.cab",
             [](ToolOptions& o) { o.patterns = {"-odd-name"}; }),
        Runs("SameModeTwice", {"-l", "--list", "a.cab"}, "a.cab",
             [](ToolOptions& o) { o.mode = Mode::List; }),
        Ends("HelpWithoutCabinet", {"--help"}, ParseOutcome::Help),
        Ends("HelpWithoutAnythingElse", {"-h", "-l"}, ParseOutcome::Help),
        Ends("Version", {"-V"}, ParseOutcome::Version),
        Ends("NoCabinet", {"-l"}, ParseOutcome::UsageError),
        Ends("TwoModes", {"-l", "-t", "a.cab"}, ParseOutcome::UsageError),
        Ends("JsonWithExtract", {"--json", "a.cab"}, ParseOutcome::UsageError),
        Ends("JsonWithPipe", {"--json", "-p", "a.cab"}, ParseOutcome::UsageError),
        Ends("UnknownShort", {"-z", "a.cab"}, ParseOutcome::UsageError),
        Ends("UnknownLong", {"--zip", "a.cab"}, ParseOutcome::UsageError),
        Ends("DirectoryWithoutArgument", {"a.cab", "-d"}, ParseOutcome::UsageError),
        Ends("EmptyDirectory", {"-d", "", "a.cab"}, ParseOutcome::UsageError)),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// Table rows are registered under "Table/OptionsTest", so this plain test forms a separate suite
// and a filter of "OptionsTest.*" selects it without the rows.
TEST(OptionsTest, UsageNamesEveryOption) {
  const std::string usage = UsageText();
  // The list is kept by hand; a new option must be added here to be covered. The short forms carry
  // a comma because the bare text also occurs inside long options: "-n" is in "--stored-names" and
  // "-j" in "--json".
  for (const char* option : {"--extract",
                             "--directory",
                             "--list",
                             "--test",
                             "--info",
                             "--pipe",
                             "--json",
                             "--keep",
                             "--quiet",
                             "--verbose",
                             "--help",
                             "--version",
                             "--exclude",
                             "--skip-existing",
                             "--junk-paths",
                             "--strip-components",
                             "--stored-names",
                             "-C,",
                             "-O,",
                             "-n,",
                             "-j,"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace quillo::cabtool
