// Reads through a handle opened with the front-to-back hint (0x0020), which the layer serves
// from a read-ahead buffer, against the same reads through a handle without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/lowio.h"
#include "tests/host/test_files.h"

namespace quillo::host {
namespace {

// The two sets of open flags differ in bit 0x0020 alone, so a difference between the handles'
// answers can come only from the hint.
constexpr int32_t ReadOnly = 0x8000;
constexpr int32_t ReadOnlyFrontToBack = 0x8020;

// More than three read-ahead buffers' worth, and not a multiple of any power of two.
constexpr size_t FileSize = 1000003;

// Multiplying by 131, an odd number, makes the low byte run through all 256 values, and the
// shifted index changes that run from one 512-byte stretch to the next. Bytes 0, 1 and 512 are 0,
// 131 and 1, so a read that starts at a slightly wrong place returns other bytes.
std::string PatternText(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

// For a Read, countOrOffset is the byte count and origin plays no part. For a Seek it is the
// signed offset, and origin goes to LowSeek as it stands: 0 counts from the start, 1 from the
// current position, 2 from the end.
struct Step {
  enum Kind { Read, Seek } kind;
  int32_t countOrOffset;
  int32_t origin;
};

// Both handles go through `steps`; every answer and every byte read must be the same.
void ExpectSameAnswers(int32_t direct, int32_t buffered, const std::vector<Step>& steps) {
  // The 100 spare bytes keep the guard byte at index `expected` inside the vector even when a read
  // answers the whole file.
  std::vector<unsigned char> fromDirect(FileSize + 100);
  std::vector<unsigned char> fromBuffered(FileSize + 100);
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Step& step = steps[i];
    if (step.kind == Step::Seek) {
      ASSERT_EQ(LowSeek(buffered, step.countOrOffset, step.origin),
                LowSeek(direct, step.countOrOffset, step.origin));
    } else {
      const auto count = static_cast<uint32_t>(step.countOrOffset);
      // The two fills differ so that a byte neither read wrote is 0xAA on one side and 0x55 on the
      // other and fails the comparison.
      std::fill(fromDirect.begin(), fromDirect.end(), 0xAA);
      std::fill(fromBuffered.begin(), fromBuffered.end(), 0x55);
      const int32_t expected = LowRead(direct, fromDirect.data(), count);
      ASSERT_EQ(LowRead(buffered, fromBuffered.data(), count), expected);
      // An answer of -1 must stop here, because below it would serve as a length and an index.
      ASSERT_GE(expected, 0);
      ASSERT_TRUE(
          std::equal(fromDirect.begin(), fromDirect.begin() + expected, fromBuffered.begin()));
      // Nothing is written beyond the count answered.
      ASSERT_EQ(fromBuffered[static_cast<size_t>(expected)], 0x55);
    }
    // A seek of 0 from the current position moves nothing and only asks where the handle stands.
    // The buffered handle must answer by the bytes it has handed out, not by how far it has read
    // ahead.
    ASSERT_EQ(LowSeek(buffered, 0, 1), LowSeek(direct, 0, 1)) << "the same position";
  }
}

class ReadAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = directory_.File("data");
    MakeFile(path_, PatternText(FileSize));
    direct_ = LowOpen(path_.c_str(), ReadOnly, 0);
    buffered_ = LowOpen(path_.c_str(), ReadOnlyFrontToBack, 0);
    // Numbers 0 to 2 belong to the standard streams, so an opened file gets 3 or more; a failed
    // open stops the test here too.
    ASSERT_GE(direct_, 3);
    ASSERT_GE(buffered_, 3);
  }
  void TearDown() override {
    EXPECT_EQ(LowClose(direct_), 0);
    EXPECT_EQ(LowClose(buffered_), 0);
  }

  // Destroyed with the fixture, thus after TearDown has closed both handles on the file inside it.
  TempDirectory directory_;
  std::string path_;
  int32_t direct_ = -1;
  int32_t buffered_ = -1;
};

TEST_F(ReadAhead, BlockHeadersAndDataReadAsWithoutTheBuffer) {
  // The pattern of a cabinet's data blocks: an 8-byte header, then up to 32768 bytes.
  std::vector<Step> steps = {{Step::Seek, 36, 0}};
  // Each data read is one byte shorter than the last, so the blocks drift against any fixed
  // boundary. The steps ask for more than the file holds: block 30 starts at 982881, its data read
  // gets 17114 of the 32738 bytes asked for, and later reads get 0.
  for (int block = 0; block < 40; ++block) {
    steps.push_back({Step::Read, 8, 0});
    steps.push_back({Step::Read, 32768 - block, 0});
  }
  ExpectSameAnswers(direct_, buffered_, steps);
}

TEST_F(ReadAhead, ReadsAcrossTheBufferEndAndLargerThanTheBuffer) {
  // The first two reads end at 262143, so the 3-byte read takes one byte before 262144 and two
  // after it. The last read starts at 824390 and gets the remaining 175613 bytes of the 600000
  // asked for.
  ExpectSameAnswers(direct_, buffered_,
                    {{Step::Read, 1, 0},
                     {Step::Read, 262142, 0},
                     {Step::Read, 3, 0},
                     {Step::Read, 300000, 0},
                     {Step::Read, 0, 0},
                     {Step::Read, 262144, 0},
                     {Step::Read, 100, 0},
                     {Step::Read, 600000, 0}});
}

TEST_F(ReadAhead, SeeksInsideAndOutsideTheBytesHeld) {
  // The first seeks go back to 5, then to 0, then on to 200004, from where 70000 bytes run past
  // 262144. Later ones try a target before the start, an origin of 3 and sums beyond INT32_MAX.
  // The read after such a seek shows whether both handles still stand at the same place.
  ExpectSameAnswers(
      direct_, buffered_,
      {{Step::Read, 10, 0},      {Step::Seek, 5, 0},         {Step::Read, 10, 0},
       {Step::Seek, -15, 1},     {Step::Read, 4, 0},         {Step::Seek, 200000, 1},
       {Step::Read, 70000, 0},   {Step::Seek, -1, 1},        {Step::Read, 2, 0},
       {Step::Seek, 262144, 0},  {Step::Read, 17, 0},        {Step::Seek, 0, 0},
       {Step::Read, 5, 0},       {Step::Seek, -3, 2},        {Step::Read, 10, 0},
       {Step::Seek, -400000, 2}, {Step::Read, 9, 0},         {Step::Seek, -1, 0},
       {Step::Read, 9, 0},       {Step::Seek, -700000, 1},   {Step::Read, 9, 0},
       {Step::Seek, 7, 3},       {Step::Read, 9, 0},         {Step::Seek, INT32_MAX, 1},
       {Step::Read, 9, 0},       {Step::Seek, INT32_MAX, 0}, {Step::Seek, 1, 1},
       {Step::Read, 9, 0},       {Step::Seek, 12, 0},        {Step::Seek, 0, 1},
       {Step::Read, 9, 0}});
}

TEST_F(ReadAhead, EndOfFileAnswersTheRestThenZero) {
  // From five bytes before the end the three reads get 3, 2 and 0 bytes. A seek to 10 past the end
  // is followed by a read too, and from 20 before the end a request for 300000 gets 20.
  ExpectSameAnswers(direct_, buffered_,
                    {{Step::Seek, static_cast<int32_t>(FileSize) - 5, 0},
                     {Step::Read, 3, 0},
                     {Step::Read, 10, 0},
                     {Step::Read, 10, 0},
                     {Step::Seek, static_cast<int32_t>(FileSize) + 10, 0},
                     {Step::Read, 10, 0},
                     {Step::Seek, -20, 2},
                     {Step::Read, 300000, 0},
                     {Step::Read, 1, 0}});
  // Comparing two handles would miss a mistake they share, so the last 20 bytes are also checked
  // against the pattern itself.
  std::vector<unsigned char> bytes(20);
  ASSERT_EQ(LowSeek(buffered_, -20, 2), static_cast<int32_t>(FileSize) - 20);
  ASSERT_EQ(LowRead(buffered_, bytes.data(), 20), 20);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), PatternText(FileSize).substr(FileSize - 20));
  EXPECT_EQ(LowRead(buffered_, bytes.data(), 20), 0);
}

TEST_F(ReadAhead, SeesTheWholeFileInOneRead) {
  std::vector<unsigned char> bytes(FileSize + 10);
  // One call asks for 1000013 bytes and must gather the whole file, not stop at what one buffer
  // holds.
  ASSERT_EQ(LowRead(buffered_, bytes.data(), static_cast<uint32_t>(bytes.size())),
            static_cast<int32_t>(FileSize));
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + FileSize), PatternText(FileSize));
}

// The memory of this process, a regular file whose reads fail where nothing is mapped, as at
// address 0.
TEST(ReadAheadFailure, AReadErrorAnswersMinusOne) {
  const int32_t direct = LowOpen("/proc/self/mem", ReadOnly, 0);
  const int32_t buffered = LowOpen("/proc/self/mem", ReadOnlyFrontToBack, 0);
  if (direct < 0 || buffered < 0) GTEST_SKIP() << "no /proc/self/mem here";
  unsigned char bytes[64] = {};
  EXPECT_EQ(LowSeek(direct, 0, 0), 0);
  EXPECT_EQ(LowSeek(buffered, 0, 0), 0);
  EXPECT_EQ(LowRead(direct, bytes, 8), -1);
  EXPECT_EQ(LowRead(buffered, bytes, 8), -1);
  // A failed fill must not be remembered as bytes held or as the end of the file, which would turn
  // this second answer into 0 or more.
  EXPECT_EQ(LowRead(buffered, bytes, 8), -1) << "and again";
  EXPECT_EQ(LowSeek(buffered, 4096, 0), 4096);
  EXPECT_EQ(LowRead(buffered, bytes, sizeof bytes), -1);
  EXPECT_EQ(LowClose(direct), 0);
  EXPECT_EQ(LowClose(buffered), 0);
}

TEST(ReadAheadFailure, AClosedHandleReadsNothing) {
  TempDirectory directory;
  const std::string path = directory.File("data");
  MakeFile(path, "0123456789");
  const int32_t handle = LowOpen(path.c_str(), ReadOnlyFrontToBack, 0);
  ASSERT_GE(handle, 3);
  char byte = 0;
  EXPECT_EQ(LowRead(handle, &byte, 1), 1);
  EXPECT_EQ(byte, '0');
  EXPECT_EQ(LowClose(handle), 0);
  EXPECT_EQ(LowRead(handle, &byte, 1), -1) << "the bytes held went with the handle";
  EXPECT_EQ(LowSeek(handle, 0, 0), -1);

  // A handle of the same number opened again reads its own file from its start.
  MakeFile(directory.File("other"), "abc");
  const int32_t again = LowOpen(directory.File("other").c_str(), ReadOnlyFrontToBack, 0);
  ASSERT_GE(again, 3);
  char bytes[8] = {};
  // Eight bytes are asked for and three exist. Bytes kept from the first file would show up here
  // as digits, and the zeroed array ends the text after "abc".
  EXPECT_EQ(LowRead(again, bytes, sizeof bytes), 3);
  EXPECT_EQ(std::string(bytes), "abc");
  EXPECT_EQ(LowClose(again), 0);
}

}  // namespace
}  // namespace quillo::host
