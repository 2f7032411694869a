// The compression dispatch: set-ups by type word, their release, reset and block decoding.
#include "cabinet/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cabinet/context.h"
#include "cabinet/methods.h"
#include "mszip/decoder_state.h"  // the instance's tag, to make a release fail
#include "mszip/mszip.h"
#include "tests/support/cabinet_builder.h"
#include "tests/support/memory_files.h"

namespace quillo::test {
namespace {

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Files().Reset();
    context_ =
        CreateDecoder(MemoryFiles::Alloc, MemoryFiles::Free, MemoryFiles::Open, MemoryFiles::Read,
                      MemoryFiles::Write, MemoryFiles::Close, MemoryFiles::Seek, 1, &errors_);
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override {
    DestroyDecoder(context_);
    Files().ExpectClean();
  }
  static MemoryFiles& Files() { return MemoryFiles::Instance(); }

  // Puts `block` into the input buffer as the block in hand.
  void Load(const Bytes& block, uint16_t uncompressedSize) {
    ASSERT_LE(block.size(), context_->inputBufferSize);
    std::copy(block.begin(), block.end(), context_->inputBuffer);
    // The block in hand, whose size DecompressBlock decodes.
    context_->block.compressedSize = static_cast<uint16_t>(block.size());
    context_->block.uncompressedSize = uncompressedSize;
  }
  Bytes Output(size_t size) const {
    return Bytes(context_->outputBuffer, context_->outputBuffer + size);
  }
  // The block in hand as the run writes it out.
  Bytes Decoded(size_t size) const {
    return Bytes(DecodedBytes(context_), DecodedBytes(context_) + size);
  }
  // Allocations beyond the context itself.
  size_t LiveSetUp() const { return Files().LiveAllocations() - 1; }

  ErrorRecord errors_{0, 0, 0};
  DecoderContext* context_ = nullptr;
};

struct TypeSequence {
  const char* name;
  std::vector<uint16_t> words;  // made current in order; all but the last must succeed
  bool lastResult;
  int32_t code;  // recorded by the last, 0 for none
  uint16_t finalType;
  size_t liveSetUp;    // buffers and decoder held afterwards
  size_t allocations;  // made by all the calls together
};

class TypeSequenceTest : public DispatchTest, public ::testing::WithParamInterface<TypeSequence> {};

TEST_P(TypeSequenceTest, HoldsWhatTheCurrentTypeNeeds) {
  const TypeSequence& row = GetParam();
  const size_t before = Files().TotalAllocations();
  for (size_t i = 0; i + 1 < row.words.size(); ++i) {
    ASSERT_TRUE(SetCompressionType(row.words[i], context_)) << i;
  }
  EXPECT_EQ(SetCompressionType(row.words.back(), context_), row.lastResult);
  EXPECT_EQ(errors_.isSet ? errors_.code : 0, row.code);
  EXPECT_EQ(context_->compressionType, row.finalType);
  EXPECT_EQ(LiveSetUp(), row.liveSetUp);
  EXPECT_EQ(Files().TotalAllocations() - before, row.allocations);
  if ((row.finalType & 0xF) == 0) {
    EXPECT_EQ(context_->inputBufferSize, 32768u);
    EXPECT_EQ(context_->outputBufferSize, 32768u);
  } else if ((row.finalType & 0xF) == 1) {
    EXPECT_EQ(context_->inputBufferSize, 32780u);
    EXPECT_EQ(context_->outputBufferSize, 32768u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, TypeSequenceTest,
    ::testing::Values(TypeSequence{"Mszip", {1}, true, 0, 1, 3, 3},
                      TypeSequence{"Stored", {0}, true, 0, 0, 2, 2},
                      TypeSequence{"SameWordAgainChangesNothing", {1, 1}, true, 0, 1, 3, 3},
                      TypeSequence{"OtherHighBitsReplaceTheSetUp", {1, 0x11}, true, 0, 0x11, 3, 6},
                      TypeSequence{"MszipThenStored", {1, 0}, true, 0, 0, 2, 5},
                      TypeSequence{"UnsetHoldsNothing", {15}, true, 0, 15, 0, 0},
                      TypeSequence{"UnsetWithHighBitsReleases", {0, 0x1F}, true, 0, 0x1F, 0, 2},
                      TypeSequence{
                          "Type3ReleasesAndIsRefused", {1, 3}, false, BadCompressionType, 15, 0, 3},
                      TypeSequence{"Type14IsRefused", {14}, false, BadCompressionType, 15, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct AllocationFault {
  const char* name;
  uint16_t type;
  int failingAllocation;
};

class AllocationFaultTest : public DispatchTest,
                            public ::testing::WithParamInterface<AllocationFault> {};

TEST_P(AllocationFaultTest, LeavesNothingSetUpAndAllowsAnotherTry) {
  Files().ClearFaults();  // count from here, after the context itself
  Files().FailCall(Callback::Alloc, GetParam().failingAllocation);
  EXPECT_FALSE(SetCompressionType(GetParam().type, context_));
  EXPECT_TRUE(Files().FaultFired());
  EXPECT_EQ(errors_.code, OutOfMemory);
  EXPECT_EQ(context_->compressionType, CompressUnset);
  EXPECT_EQ(LiveSetUp(), 0u);
  // The same word is tried again, since nothing of it is current.
  EXPECT_TRUE(SetCompressionType(GetParam().type, context_));
}

INSTANTIATE_TEST_SUITE_P(Faults, AllocationFaultTest,
                         ::testing::Values(AllocationFault{"StoredInputBuffer", 0, 1},
                                           AllocationFault{"StoredOutputBuffer", 0, 2},
                                           AllocationFault{"MszipInputBuffer", 1, 1},
                                           AllocationFault{"MszipOutputBuffer", 1, 2},
                                           AllocationFault{"MszipDecoder", 1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatchTest, TheOutputBufferStartsZeroed) {
  ASSERT_TRUE(SetCompressionType(MethodMszip, context_));
  EXPECT_EQ(Output(32768), Bytes(32768, 0));
}

TEST_F(DispatchTest, StoredBlocksDecodeToTheirOwnBytes) {
  ASSERT_TRUE(SetCompressionType(MethodStored, context_));
  uint16_t size = 99;
  Load({}, 0);
  EXPECT_TRUE(DecompressBlock(context_, &size));
  EXPECT_EQ(size, 0);
  const Bytes data = RandomBytes(32768, 2);
  Load(data, 32768);
  EXPECT_TRUE(DecompressBlock(context_, &size));
  EXPECT_EQ(size, 32768);
  EXPECT_EQ(Decoded(32768), data);
  // A shorter block after a full one: its own bytes, whatever the earlier block left behind.
  const Bytes tail = RandomBytes(1000, 3);
  Load(tail, 1000);
  EXPECT_TRUE(DecompressBlock(context_, &size));
  EXPECT_EQ(size, 1000);
  EXPECT_EQ(Decoded(1000), tail);
}

TEST_F(DispatchTest, MszipBlocksKeepTheirHistoryAcrossAReset) {
  ASSERT_TRUE(SetCompressionType(MethodMszip, context_));
  // A full first block, as every block of a folder but its last is; the window is its bytes.
  const Bytes first = TextBytes(32768, 3);
  const Bytes second = TextBytes(20000, 3);  // the same text: back-references into the first
  uint16_t size = 0;
  Load(MszipBlockData(first, {}), 32768);
  ASSERT_TRUE(DecompressBlock(context_, &size));
  EXPECT_EQ(size, 32768);
  EXPECT_EQ(Decoded(32768), first);
  // Resetting leaves the window as it is: a block deflated against it still decodes.
  ASSERT_TRUE(ResetDecompressor(context_));
  Load(MszipBlockData(second, first), 20000);
  ASSERT_TRUE(DecompressBlock(context_, &size));
  EXPECT_EQ(Decoded(20000), second);
}

// A folder of MSZIP blocks of these sizes, each deflated against the 32768 bytes before it in
// the data: every block decodes to what MszipDecompress makes of it in a 32768-byte buffer of
// its own, the history the blocks read, also after short blocks and over many blocks.
TEST_F(DispatchTest, MszipBlocksReadTheHistoryTheirOwnBufferHolds) {
  const std::vector<uint16_t> sizes = {32768, 32768, 900,  32768, 7,     20000, 32768, 32768,
                                       32768, 4096,  4096, 32768, 32768, 32768, 32768, 1};
  const Bytes data = TextBytes(32768 * 17, 5);
  MszipDecoder* reference = nullptr;
  uint32_t maxOutput = 32768;
  uint32_t inputSize = 0;
  ASSERT_EQ(MszipCreate(&maxOutput, MemoryFiles::Alloc, MemoryFiles::Free, &inputSize, &reference),
            MszipOk);
  Bytes own(32768, 0);
  ASSERT_TRUE(SetCompressionType(MethodMszip, context_));
  size_t position = 32768;
  for (size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes bytes(data.begin() + position, data.begin() + position + sizes[i]);
    const Bytes block =
        MszipBlockData(bytes, Bytes(data.begin() + position - 32768, data.begin() + position));
    Load(block, sizes[i]);
    uint16_t size = 0;
    ASSERT_TRUE(DecompressBlock(context_, &size));
    uint32_t count = 32768;
    ASSERT_EQ(MszipDecompress(reference, block.data(), static_cast<uint32_t>(block.size()),
                              own.data(), &count),
              MszipOk);
    ASSERT_EQ(size, count);
    EXPECT_EQ(Decoded(size), Bytes(own.begin(), own.begin() + count));
    position += sizes[i];
  }
  MszipDestroy(reference);
}

TEST_F(DispatchTest, MszipDataThatDoNotDecodeFailWithoutReportingASize) {
  ASSERT_TRUE(SetCompressionType(MethodMszip, context_));
  Load(Bytes{'C', 'K', 0xFF, 0xFF}, 100);
  uint16_t size = 77;
  EXPECT_FALSE(DecompressBlock(context_, &size));
  EXPECT_EQ(errors_.code, DecompressFailed);
  EXPECT_EQ(size, 77);
  EXPECT_EQ(context_->compressionType, MethodMszip);
}

TEST_F(DispatchTest, NothingDecodesWhileNothingIsSetUp) {
  ASSERT_TRUE(SetCompressionType(0x001F, context_));
  uint16_t size = 0;
  EXPECT_FALSE(DecompressBlock(context_, &size));
  EXPECT_EQ(errors_.code, BadCompressionType);
  EXPECT_TRUE(ResetDecompressor(context_));
}

TEST_F(DispatchTest, AFailingReleaseKeepsTheSetUpAndIsDecompressFailed) {
  ASSERT_TRUE(SetCompressionType(MethodMszip, context_));
  static_cast<MszipDecoder*>(context_->decoder)->tag = 0;
  EXPECT_FALSE(ResetDecompressor(context_));
  EXPECT_EQ(errors_.code, DecompressFailed);
  errors_ = ErrorRecord{0, 0, 0};
  EXPECT_FALSE(SetCompressionType(MethodStored, context_));
  EXPECT_EQ(errors_.code, DecompressFailed);
  EXPECT_EQ(context_->compressionType, MethodMszip);
  EXPECT_EQ(LiveSetUp(), 3u);
  // So that the decoder can be destroyed cleanly.
  static_cast<MszipDecoder*>(context_->decoder)->tag = MszipDecoderTag;
}

}  // namespace
}  // namespace quillo::test
