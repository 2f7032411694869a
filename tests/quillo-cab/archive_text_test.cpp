// Times and attributes as the listing prints them.
#include <gtest/gtest.h>

#include <string>

#include "quillo-cab/archive_text.h"
#include "tests/support/workspace.h"

namespace quillo::cabtool {
namespace {

struct TimeCase {
  const char* name;
  int64_t seconds;
  std::string text;
};

class UtcTimeTextTest : public testing::TestWithParam<TimeCase> {};

// One expected text serves both forms, so a row gives only the form with a space.
TEST_P(UtcTimeTextTest, PrintsUtc) {
  EXPECT_EQ(UtcTimeText(GetParam().seconds, false), GetParam().text);
  std::string iso = GetParam().text;
  // Index 10 is the space between date and time: "2024-02-29 13:14:16" becomes
  // "2024-02-29T13:14:16Z". This relies on years of four digits.
  iso[10] = 'T';
  EXPECT_EQ(UtcTimeText(GetParam().seconds, true), iso + "Z");
}

// The DOS rows stand at the ends of a year field of seven bits counted from 1980: 1980 + 127 =
// 2107. The row of -1 fails if the day is found by rounding towards zero.
INSTANTIATE_TEST_SUITE_P(
    Table, UtcTimeTextTest,
    testing::Values(
        TimeCase{"Epoch", 0, "1970-01-01 00:00:00"},
        TimeCase{"FirstDosDay", test::UtcSeconds(1980, 1, 1, 0, 0, 0), "1980-01-01 00:00:00"},
        TimeCase{"LeapDay", test::UtcSeconds(2024, 2, 29, 13, 14, 16), "2024-02-29 13:14:16"},
        TimeCase{"CenturyLeap", test::UtcSeconds(2000, 2, 29, 23, 59, 58), "2000-02-29 23:59:58"},
        TimeCase{"LastDosYear", test::UtcSeconds(2107, 12, 31, 23, 59, 58), "2107-12-31 23:59:58"},
        TimeCase{"BeforeEpoch", -1, "1969-12-31 23:59:59"}),
    [](const testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

TEST(AttributeLettersTest, OneLetterPerBit) {
  EXPECT_EQ(AttributeLetters(0), "----");
  EXPECT_EQ(AttributeLetters(0x01), "r---");
  EXPECT_EQ(AttributeLetters(0x02), "-h--");
  EXPECT_EQ(AttributeLetters(0x04), "--s-");
  EXPECT_EQ(AttributeLetters(0x20), "---a");
  // 0xE7 is 0x27, the four bits with letters, plus 0x40 and 0x80, which must add nothing to the
  // text.
  EXPECT_EQ(AttributeLetters(0xE7), "rhsa");
}

TEST(MethodNameTest, EveryMethod) {
  EXPECT_STREQ(MethodName(ArchiveStored), "stored");
  EXPECT_STREQ(MethodName(ArchiveMszip), "mszip");
  EXPECT_STREQ(MethodName(ArchiveQuantum), "quantum");
  EXPECT_STREQ(MethodName(ArchiveLzx), "lzx");
  EXPECT_STREQ(MethodName(ArchiveUnknownMethod), "unknown");
}

}  // namespace
}  // namespace quillo::cabtool
