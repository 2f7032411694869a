// The table of compression methods that both engines look methods up in.
#include "cabinet/methods.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quillo {
namespace {

struct LookUpCase {
  const char* name;
  uint16_t typeWord;
  const char* method;  // null: no method
  bool decoded;
};

TEST(CompressionMethods, AreFoundByTheLowFourBitsOfTheTypeWord) {
  const LookUpCase cases[] = {
      {"stored", 0x0000, "stored", true},
      {"mszip", 0x0001, "mszip", true},
      {"quantum_with_its_parameters", 0x1202, "quantum", false},
      {"lzx_with_its_window", 0x1503, "lzx", false},
      {"high_bits_leave_mszip_itself", 0xFFF1, "mszip", true},
      {"number_4_is_no_method", 0x0004, nullptr, false},
      {"number_15_is_no_method", 0x000F, nullptr, false},
  };
  for (const LookUpCase& row : cases) {
    SCOPED_TRACE(row.name);
    const CompressionMethod* method = FindMethod(row.typeWord);
    ASSERT_EQ(method != nullptr, row.method != nullptr);
    if (method != nullptr) {
      EXPECT_EQ(std::string(method->name), row.method);
      EXPECT_EQ(method->number, MethodNumber(row.typeWord));
      EXPECT_EQ(&CompressionMethods[MethodSlot(method)], method);
    }
    EXPECT_EQ(DecodedMethod(row.typeWord) != nullptr, row.decoded);
  }
}

// The buffers a row names are the ones its decoder asks for, so that neither engine gives a
// decoder less room than it writes.
TEST(CompressionMethods, MszipBuffersAreTheOnesItsDecoderSettles) {
  const CompressionMethod* mszip = DecodedMethod(MethodMszip);
  ASSERT_NE(mszip, nullptr);
  uint32_t output = LargestDecodedBlock;
  uint32_t input = 0;
  ASSERT_EQ(MszipCreate(&output, nullptr, nullptr, &input, nullptr), MszipOk);
  EXPECT_EQ(mszip->outputSize, output);
  EXPECT_EQ(mszip->inputSize, input);
  EXPECT_GE(LargestStoredBlock, input);
}

void* Allocate(uint32_t size) {
  return std::malloc(size);
}

TEST(CompressionMethods, EveryDecodedMethodMakesResetsAndReleasesItsDecoder) {
  for (const CompressionMethod& method : CompressionMethods) {
    if (!method.decoded) continue;
    SCOPED_TRACE(method.name);
    void* decoder = &decoder;  // overwritten by create
    ASSERT_TRUE(method.create(Allocate, std::free, &decoder));
    EXPECT_EQ(decoder == nullptr, method.storedAsDecoded) << "only stored needs no decoder";
    EXPECT_TRUE(method.reset(decoder));
    EXPECT_TRUE(method.release(decoder));
  }
}

}  // namespace
}  // namespace quillo
