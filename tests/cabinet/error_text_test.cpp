// The text of every error code of the callback interface.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cabinet/cabinet.h"

namespace quillo {
namespace {

// Pins the text of each error code: the codes from CabinetNotFound to UserAbort have distinct
// texts, zero reads as no error, and the values tried outside that range share one fallback.
TEST(CabErrorTextTest, EveryCodeHasItsOwnText) {
  std::set<std::string> texts;
  for (int32_t code = CabinetNotFound; code <= UserAbort; ++code) {
    const std::string text = CabErrorText(code);
    EXPECT_NE(text, "unknown error") << code;
    EXPECT_NE(text, "no error") << code;
    texts.insert(text);
  }
  // The set drops duplicates, so two codes sharing a text would make it too small.
  EXPECT_EQ(texts.size(), static_cast<size_t>(UserAbort));
  EXPECT_STREQ(CabErrorText(CorruptCabinet), "corrupt cabinet");
}

TEST(CabErrorTextTest, ZeroAndUnknownCodes) {
  EXPECT_STREQ(CabErrorText(0), "no error");
  for (int32_t code : {UserAbort + 1, -1, INT32_MAX, INT32_MIN})
    EXPECT_STREQ(CabErrorText(code), "unknown error") << code;
}

}  // namespace
}  // namespace quillo
