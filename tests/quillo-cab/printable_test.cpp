// Names printed on a terminal: nothing that a terminal obeys passes through.
#include <gtest/gtest.h>

#include <string>

#include "quillo-cab/printable.h"

namespace quillo::cabtool {
namespace {

struct PrintableCase {
  const char* name;
  std::string text;
  std::string printed;
};

class PrintableTest : public testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTest, EscapesControls) {
  EXPECT_EQ(Printable(GetParam().text), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrintableTest,
    testing::Values(PrintableCase{"PlainAscii", "dir/file name.txt", "dir/file name.txt"},
                    PrintableCase{"Utf8Passes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                                  "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
                    PrintableCase{"EscapeSequence", "a\x1B[2Jb", "a\\x1B[2Jb"},
                    PrintableCase{"CarriageReturnAndNewline", "a\rb\nc", "a\\x0Db\\x0Ac"},
                    PrintableCase{"Delete", "a\x7F", "a\\x7F"},
                    PrintableCase{"C1ControlAsUtf8",
                                  "a\xC2\x9B"
                                  "31m",
                                  "a\\u009B31m"},
                    PrintableCase{"LoneByteAbove7F",
                                  "a\x9B"
                                  "b",
                                  "a\\x9Bb"},
                    PrintableCase{"TruncatedSequence", "a\xE2\x82", "a\\xE2\\x82"},
                    PrintableCase{"OverlongSlash", "\xC0\xAF", "\\xC0\\xAF"},
                    PrintableCase{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
                    PrintableCase{"BackslashDoubled", "a\\b", "a\\\\b"}),
    [](const testing::TestParamInfo<PrintableCase>& info) { return std::string(info.param.name); });

// --stored-names on a terminal: the bytes as stored, backslashes and ISO-8859-1 letters
// included, but for the controls.
class ControlBytesEscapedTest : public testing::TestWithParam<PrintableCase> {};

TEST_P(ControlBytesEscapedTest, KeepsTheStoredBytesButControls) {
  EXPECT_EQ(ControlBytesEscaped(GetParam().text), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ControlBytesEscapedTest,
    testing::Values(PrintableCase{"BackslashesStay", "dir\\sub\\a.txt", "dir\\sub\\a.txt"},
                    PrintableCase{"Latin1LetterStays", "caf\xE9", "caf\xE9"},
                    PrintableCase{"Utf8Stays", "\xE2\x82\xAC", "\xE2\x82\xAC"},
                    PrintableCase{"EscapeSequence", "a\x1B[2J", "a\\x1B[2J"},
                    PrintableCase{"NewlineAndDelete", "a\n\x7F", "a\\x0A\\x7F"},
                    PrintableCase{"C1ControlAsUtf8", "a\xC2\x9B", "a\\xC2\\x9B"},
                    PrintableCase{"LoneC1Byte", "a\x9B", "a\\x9B"}),
    [](const testing::TestParamInfo<PrintableCase>& info) { return std::string(info.param.name); });

// The columns a name takes on a terminal, which the progress line fits and erases by: never
// fewer than it shows, and one for each letter a name stored as ISO-8859-1 can hold.
TEST(TextColumnsTest, OneForNarrowCharactersTwoForWideOnes) {
  EXPECT_EQ(TextColumns(""), 0u);
  EXPECT_EQ(TextColumns("dir/a.txt"), 9u);
  EXPECT_EQ(TextColumns("caf\xC3\xA9 \xC3\x9F!"), 7u);     // Latin-1 letters
  EXPECT_EQ(TextColumns("\xD0\x96\xCE\xA9\xD7\x90"), 3u);  // Cyrillic, Greek, Hebrew
  EXPECT_EQ(TextColumns("\xE6\x96\x87\xE6\x9B\xB8"), 4u);  // two CJK ideographs
  EXPECT_EQ(TextColumns("\xE1\x84\x80\xEA\xB0\x80"), 4u);  // Hangul, its first wide block
  EXPECT_EQ(TextColumns("\xF0\x9F\x98\x80"), 2u);          // an emoji
  EXPECT_EQ(TextColumns("a\x80\xC3"), 3u);                 // bytes that are not UTF-8: one each
}

}  // namespace
}  // namespace quillo::cabtool
