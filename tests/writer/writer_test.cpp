// The writer's promises besides the round trip: the same bytes for the same inputs, the format's
// limits as clear errors, and nothing left of a failed finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "cabinet/format.h"

#include "tests/support/workspace.h"
#include "tests/writer/written_set.h"

namespace quillo::test {
namespace {

TEST(WriterTest, TheSameInputsGiveTheSameBytesOnAnyNumberOfThreads) {
  const std::vector<SourceFile> files = RandomFiles(31, 30, 200000);
  std::vector<std::map<std::string, Bytes>> results;
  // Running 16 threads twice also shows differences that come from scheduling alone.
  for (const uint32_t threads : {1u, 16u, 16u, 3u}) {
    for (const uint32_t split : {0u, 70000u}) {
      WriterOptions options = WriterDefaultOptions();
      options.threads = threads;
      options.maxCabinetSize = split;
      MemoryOutput output;
      ASSERT_EQ(WriteFiles(files, options, &output), WriterOk);
      results.push_back(output.kept);
    }
  }
  // Split was the inner loop, so even results are single cabinets and odd ones are sets split at
  // 70000. The first two, from one thread, are the reference: result 5, from the second run with
  // 16 threads, is compared with result 1.
  for (size_t i = 2; i < results.size(); ++i)
    EXPECT_TRUE(results[i] == results[i % 2]) << i;
}

TEST(WriterTest, TheSetIdIsDerivedFromTheFilesUnlessGiven) {
  std::vector<SourceFile> files = RandomFiles(32, 5, 1000);
  // Reads the 16-bit set id at offset 32 of the cabinet header. EXPECT is used because ASSERT
  // cannot stand in a function that returns a value.
  const auto setIdOf = [](const std::vector<SourceFile>& written, const WriterOptions& options) {
    MemoryOutput output;
    EXPECT_EQ(WriteFiles(written, options, &output), WriterOk);
    return ReadLe16(output.kept.at("set.cab").data() + 32);
  };
  WriterOptions options = WriterDefaultOptions();
  const uint16_t derived = setIdOf(files, options);
  EXPECT_EQ(setIdOf(files, options), derived);
  // One changed name, with bytes, time and attributes left alone, must be enough to change the id.
  files[2].name += "x";
  EXPECT_NE(setIdOf(files, options), derived);
  options.hasSetId = 1;
  options.setId = 4242;
  EXPECT_EQ(setIdOf(files, options), 4242);
}

TEST(WriterTest, TimesOutsideTheFormatsRangeAreClampedToIt) {
  std::vector<SourceFile> files(2);
  files[0].name = "old";
  files[0].time = 0;
  files[1].name = "late";
  files[1].time = 5000000000;
  MemoryOutput output;
  ASSERT_EQ(WriteFiles(files, WriterDefaultOptions(), &output), WriterOk);
  // The files were already written with 0 (in 1970) and 5000000000 (after 2107); from here the
  // list holds what a reader should find. The upper bound ends in 58 because MS-DOS times count
  // two-second steps.
  files[0].time = 315532800;   // 1980-01-01 00:00:00
  files[1].time = 4354819198;  // 2107-12-31 23:59:58
  ExpectSetHolds(output, files);
}

// Each limit of the format is refused with its own result, and no cabinet is kept.
struct Limit {
  const char* name;
  std::vector<SourceFile> files;
  uint32_t maxCabinetSize;
  WriterResult expected;
};

// Empty files with distinct names, so that the number of records reaches its limit without any
// data.
std::vector<SourceFile> ManyEmptyFiles(size_t count) {
  std::vector<SourceFile> files(count);
  for (size_t i = 0; i < count; ++i)
    files[i].name = std::to_string(i);
  return files;
}

class LimitTest : public testing::TestWithParam<Limit> {};

// WriteFiles returns the first result that is not WriterOk, so the refusal may come from an add or
// from the finish.
TEST_P(LimitTest, IsAClearErrorAndNoCabinet) {
  const Limit& limit = GetParam();
  WriterOptions options = WriterDefaultOptions();
  options.maxCabinetSize = limit.maxCabinetSize;
  MemoryOutput output;
  EXPECT_EQ(WriteFiles(limit.files, options, &output), limit.expected);
  EXPECT_TRUE(output.kept.empty());
}

// Two cases sit just past an exact limit: 256 name bytes against the 255 accepted below, and 65536
// files against the 65535 that a 16-bit count can hold. A cabinet smaller than a block is not
// itself an error (17000 works in the round trip), but 2000 is too little for these 100000
// incompressible bytes.
INSTANTIATE_TEST_SUITE_P(
    Writer, LimitTest,
    testing::Values(
        Limit{"NameOf256Bytes", {SourceFile{std::string(256, 'n'), {}}}, 0, WriterBadName},
        Limit{"EmptyName", {SourceFile{"", {}}}, 0, WriterBadName},
        Limit{"TooManyFilesInOneCabinet", ManyEmptyFiles(65536), 0, WriterTooManyRecords},
        Limit{"MemberTooSmallForABlock",
              {SourceFile{"big", RandomBytes(100000)}},
              2000,
              WriterSplitTooSmall}),
    [](const testing::TestParamInfo<Limit>& info) { return info.param.name; });

TEST(WriterTest, ANameOf255BytesIsKept) {
  const std::vector<SourceFile> files = {SourceFile{std::string(255, 'n'), ToBytes("x")}};
  MemoryOutput output;
  ASSERT_EQ(WriteFiles(files, WriterDefaultOptions(), &output), WriterOk);
  ExpectSetHolds(output, files);
}

// Fills each request in full and never reports an end, so the size declared in the add has to
// decide how much is read.
int64_t EndlessSource(void*, void* buffer, size_t count) {
  std::memset(buffer, 'e', count);
  return static_cast<int64_t>(count);
}

TEST(WriterTest, AFileLargerThanAFolderIsRefusedWhenAdded) {
  MemoryOutput output;
  Writer* writer = nullptr;
  const WriterOptions options = WriterDefaultOptions();
  ASSERT_EQ(WriterCreateOutput(output.output(), "big.cab", &options, &writer), WriterOk);
  const WriterFileInfo info{"big", 0, 0};
  // A folder counts its blocks in 16 bits, at 32768 bytes each: 65535 * 32768 = 2147450880. One
  // byte more would need another block, and the add refuses it.
  EXPECT_EQ(WriterAddSource(writer, &info, 2147450881ull, EndlessSource, nullptr),
            WriterFileTooLarge);
  EXPECT_EQ(WriterLastError(writer)->file, 0);
  // The refusal must not spoil the writer: a file of 880 bytes is still accepted and the finish
  // succeeds.
  EXPECT_EQ(WriterAddSource(writer, &info, 2147450880ull - 2147450000ull, EndlessSource, nullptr),
            WriterOk);
  EXPECT_EQ(WriterFinish(writer), WriterOk);
  WriterClose(writer);
  EXPECT_EQ(output.kept.size(), 1u);
}

// Gives out as many bytes as context counts, in short reads if need be, then fails with -1. With
// 50000 left and 90000 declared, the error comes after more than half of the file.
int64_t FailingSource(void* context, void* buffer, size_t count) {
  auto* left = static_cast<size_t*>(context);
  if (*left == 0) return -1;
  const size_t give = std::min(*left, count);
  std::memset(buffer, 'f', give);
  *left -= give;
  return static_cast<int64_t>(give);
}

TEST(WriterTest, ASourceThatFailsLeavesNoCabinetAndNamesTheFile) {
  for (const uint32_t split : {0u, 40000u}) {
    MemoryOutput output;
    Writer* writer = nullptr;
    WriterOptions options = WriterDefaultOptions();
    options.maxCabinetSize = split;
    ASSERT_EQ(WriterCreateOutput(output.output(), "fail.cab", &options, &writer), WriterOk);
    const Bytes first = RandomBytes(100000);
    const WriterFileInfo one{"one", 0, 0};
    const WriterFileInfo two{"two", 0, 0};
    ASSERT_EQ(WriterAddMemory(writer, &one, first.data(), first.size()), WriterOk);
    // Set anew in each pass, because the source counts it down; it must live until the finish,
    // where the read error appears.
    size_t left = 50000;
    ASSERT_EQ(WriterAddSource(writer, &two, 90000, FailingSource, &left), WriterOk);
    EXPECT_EQ(WriterFinish(writer), WriterReadFailed);
    EXPECT_EQ(WriterLastError(writer)->file, 1);
    EXPECT_EQ(WriterCabinetCount(writer), 0u);
    WriterClose(writer);
    EXPECT_TRUE(output.kept.empty());
    // Checked after WriterClose, so a second call made by the close would be counted too.
    EXPECT_EQ(output.finishCalls, 1);
  }
}

TEST(WriterTest, APathOutputTakesItsNamesOnlyWhenTheWholeSetIsComplete) {
  TempDir directory;
  const Bytes data = RandomBytes(150000);
  WriterOptions options = WriterDefaultOptions();
  // 150000 incompressible bytes at no more than 50000 per cabinet need at least three cabinets, so
  // out3.cab is sure to be among the set's names.
  options.maxCabinetSize = 50000;
  const WriterFileInfo info{"data", 0, 0};

  // An existing member without replace: the finish fails and the file stays as it was.
  ASSERT_TRUE(WriteWholeFile(directory / "out3.cab", ToBytes("mine")));
  Writer* writer = nullptr;
  ASSERT_EQ(WriterCreate((directory / "out.cab").c_str(), &options, 0, &writer), WriterOk);
  ASSERT_EQ(WriterAddMemory(writer, &info, data.data(), data.size()), WriterOk);
  EXPECT_EQ(WriterFinish(writer), WriterWriteFailed);
  WriterClose(writer);
  EXPECT_EQ(DirectoryNames(directory.path()), std::vector<std::string>{"out3.cab"});
  EXPECT_EQ(ToText(ReadWholeFile(directory / "out3.cab").value()), "mine");

  // With replace the set is written whole.
  ASSERT_EQ(WriterCreate((directory / "out.cab").c_str(), &options, 1, &writer), WriterOk);
  ASSERT_EQ(WriterAddMemory(writer, &info, data.data(), data.size()), WriterOk);
  EXPECT_EQ(WriterFinish(writer), WriterOk);
  const uint32_t count = WriterCabinetCount(writer);
  WriterClose(writer);
  // As many names as cabinets means that the old out3.cab was replaced and no extra file remains.
  EXPECT_EQ(DirectoryNames(directory.path()).size(), count);
  EXPECT_GE(count, 3u);

  // A writer closed before its finish leaves nothing.
  TempDir other;
  ASSERT_EQ(WriterCreate((other / "out.cab").c_str(), &options, 0, &writer), WriterOk);
  ASSERT_EQ(WriterAddMemory(writer, &info, data.data(), data.size()), WriterOk);
  WriterClose(writer);
  EXPECT_TRUE(DirectoryNames(other.path()).empty());
}

// Returning 1 stops the finish. With a total of 10 it returns 0 at 4 and 1 from 5 on; a total of 0
// stops at once.
int32_t StopHalfway(void*, uint64_t done, uint64_t total) {
  return done * 2 >= total ? 1 : 0;
}

TEST(WriterTest, AProgressFunctionCanStopTheFinishAndNothingIsLeft) {
  TempDir directory;
  const Bytes data = TextBytes(400000);
  WriterOptions options = WriterDefaultOptions();
  options.progress = StopHalfway;
  Writer* writer = nullptr;
  ASSERT_EQ(WriterCreate((directory / "out.cab").c_str(), &options, 0, &writer), WriterOk);
  const WriterFileInfo info{"data", 0, 0};
  ASSERT_EQ(WriterAddMemory(writer, &info, data.data(), data.size()), WriterOk);
  EXPECT_EQ(WriterFinish(writer), WriterAborted);
  WriterClose(writer);
  EXPECT_TRUE(DirectoryNames(directory.path()).empty());
}

TEST(WriterTest, AFileThatChangesSizeAfterItWasAddedFailsTheFinish) {
  TempDir directory;
  ASSERT_TRUE(WriteWholeFile(directory / "grows", TextBytes(1000)));
  MemoryOutput output;
  Writer* writer = nullptr;
  const WriterOptions options = WriterDefaultOptions();
  ASSERT_EQ(WriterCreateOutput(output.output(), "grows.cab", &options, &writer), WriterOk);
  const WriterFileInfo info{"grows", 0, 0};
  ASSERT_EQ(WriterAddPath(writer, &info, (directory / "grows").c_str()), WriterOk);
  // The size was settled at the add, so a single extra byte at the finish is a read failure and
  // not a longer file.
  ASSERT_TRUE(WriteWholeFile(directory / "grows", TextBytes(1001)));
  EXPECT_EQ(WriterFinish(writer), WriterReadFailed);
  WriterClose(writer);
  EXPECT_TRUE(output.kept.empty());
}

TEST(WriterTest, EveryResultHasItsOwnText) {
  std::set<std::string> texts;
  // Counts on the results running from 0 without gaps up to WriterAborted; a result added after
  // that one needs a new bound here. Two results sharing a text would leave the set smaller than
  // the count.
  for (int32_t result = WriterOk; result <= WriterAborted; ++result)
    texts.insert(WriterResultText(static_cast<WriterResult>(result)));
  EXPECT_EQ(texts.size(), static_cast<size_t>(WriterAborted) + 1);
  EXPECT_STREQ(WriterResultText(static_cast<WriterResult>(99)), "unknown result");
}

}  // namespace
}  // namespace quillo::test
