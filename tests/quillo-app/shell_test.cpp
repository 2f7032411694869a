/*
 * Checks how a command tail is cut at spaces into the three fixed character slots of an
 * ArgumentSlots. A table of cases drives one parameterised test, and two plain tests add a null
 * tail and a first word of a megabyte. Each test sets the slots to known contents first, calls
 * SplitCommandTail once, then compares the returned flag, the abandoned flag and the slot strings,
 * so a slot left unwritten or unterminated shows up.
 */
#include "quillo-app/shell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace quillo {
namespace {

struct SplitCase {
  const char* name;
  std::string tail;
  bool fits;
  std::string cabinet, wanted, target;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << c.name;
}

// 255 characters is the longest word a slot takes and 256 the shortest that abandons the split, so
// the pair pins the limit from both sides. Both must stay above SplitCases, which copies them
// during start-up in order of definition.
const std::string Long255(255, 'x');
const std::string Long256(256, 'x');

const SplitCase SplitCases[] = {
    {"EmptyTailLeavesEverySlotEmpty", "", true, "", "", ""},
    {"OnlySpacesLeaveEverySlotEmpty", "     ", true, "", "", ""},
    {"OneWordFillsTheFirstSlot", "a.cab", true, "a.cab", "", ""},
    {"TwoWordsLeaveTheTargetEmpty", "a.cab name", true, "a.cab", "name", ""},
    {"ThreeWordsFillThreeSlots", "a.cab name out", true, "a.cab", "name", "out"},
    {"FourthWordIsIgnored", "a.cab name out extra", true, "a.cab", "name", "out"},
    {"RunsOfSpacesSeparateAsOne", "   a.cab    name  out   ", true, "a.cab", "name", "out"},
    {"TabBelongsToTheWord", "a.cab\tname out", true, "a.cab\tname", "out", ""},
    {"QuotesBelongToTheWord", "\"my file.cab\" name out", true, "\"my", "file.cab\"", "name"},
    {"BytesAbove0x7FAreOrdinary", "\xC4.cab \xE4 \xFF", true, "\xC4.cab", "\xE4", "\xFF"},
    {"WordOf255CharactersFits", Long255 + " name out", true, Long255, "name", "out"},
    {"TargetOf255CharactersFits", "a.cab name " + Long255, true, "a.cab", "name", Long255},
    {"CabinetOf256CharactersAbandons", Long256 + " name out", false, "", "", ""},
    {"WantedOf256CharactersAbandons", "a.cab " + Long256 + " out", false, "", "", ""},
    {"TargetOf256CharactersAbandons", "a.cab name " + Long256, false, "", "", ""},
    {"OverlongFourthWordIsIgnored", "a.cab name out " + Long256, true, "a.cab", "name", "out"},
};

class SplitCommandTailTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandTailTest, FillsTheSlots) {
  const SplitCase& c = GetParam();
  ArgumentSlots slots;
  // Whatever a slot held before must not show through.
  memset(&slots, 'z', sizeof slots);
  EXPECT_EQ(SplitCommandTail(c.tail.c_str(), &slots), c.fits);
  // The flag in the slots is the opposite of the return value. An abandoned split also empties
  // slots whose words did fit, such as "a.cab" before a second word of 256 characters.
  EXPECT_EQ(slots.abandoned, !c.fits);
  EXPECT_EQ(std::string(slots.cabinetPath), c.cabinet);
  EXPECT_EQ(std::string(slots.wantedName), c.wanted);
  EXPECT_EQ(std::string(slots.targetPath), c.target);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitCommandTailTest, testing::ValuesIn(SplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SplitCommandTailTest, NullTailIsAnEmptyOne) {
  ArgumentSlots slots;
  memset(&slots, 'z', sizeof slots);
  EXPECT_TRUE(SplitCommandTail(nullptr, &slots));
  EXPECT_FALSE(slots.abandoned);
  EXPECT_STREQ(slots.cabinetPath, "");
  EXPECT_STREQ(slots.wantedName, "");
  EXPECT_STREQ(slots.targetPath, "");
}

TEST(SplitCommandTailTest, EnormousTailIsSplitWithinTheSlots) {
  // A first word of a megabyte: the split stops at the slot's end and touches nothing beyond.
  const std::string tail(1 << 20, 'w');
  ArgumentSlots slots{};
  EXPECT_FALSE(SplitCommandTail(tail.c_str(), &slots));
  EXPECT_TRUE(slots.abandoned);
  EXPECT_STREQ(slots.cabinetPath, "");
}

}  // namespace
}  // namespace quillo
