// The text of every archive result.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "archive/archive.h"

namespace quillo {
namespace {

// The highest result there is.
constexpr int32_t LastResult = ArchiveNoSuchEntry;

TEST(ArchiveResultTextTest, EveryResultHasItsOwnText) {
  std::set<std::string> texts;
  for (int32_t value = ArchiveOk; value <= LastResult; ++value) {
    const std::string text = ArchiveResultText(static_cast<ArchiveResult>(value));
    EXPECT_NE(text, "unknown result") << value;
    texts.insert(text);
  }
  // Two results sharing a text would leave the set smaller than the number of results, which is
  // LastResult plus one for ArchiveOk at zero.
  EXPECT_EQ(texts.size(), static_cast<size_t>(LastResult) + 1);
  EXPECT_STREQ(ArchiveResultText(ArchiveChecksumMismatch), "checksum mismatch");
}

TEST(ArchiveResultTextTest, OtherValuesAreUnknown) {
  // The nearest value on either side of the valid range, and the largest an int32_t holds.
  for (int32_t value : {LastResult + 1, -1, INT32_MAX})
    EXPECT_STREQ(ArchiveResultText(static_cast<ArchiveResult>(value)), "unknown result") << value;
}

}  // namespace
}  // namespace quillo
