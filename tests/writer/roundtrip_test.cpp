// Files written into cabinets and sets, read back by the archive interface and by zlib.
#include <gtest/gtest.h>

#include "tests/writer/written_set.h"

namespace quillo::test {
namespace {

// One case: seed, files and largest shape the input through RandomFiles, and the rest goes into
// the writer's options. A maxCabinetSize of 0 asks for a single cabinet.
struct RoundTrip {
  const char* name;
  uint32_t seed;
  size_t files;
  size_t largest;
  WriterMethod method;
  uint32_t maxCabinetSize;
  uint64_t folderSize;
  uint16_t headerReserve;
  uint8_t folderReserve;
  uint8_t dataReserve;
  uint32_t threads;
};

class RoundTripTest : public testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, EveryByteTimeAndAttributeComesBack) {
  const RoundTrip& trip = GetParam();
  const std::vector<SourceFile> files = RandomFiles(trip.seed, trip.files, trip.largest);
  WriterOptions options = WriterDefaultOptions();
  options.method = trip.method;
  options.maxCabinetSize = trip.maxCabinetSize;
  options.folderSizeThreshold = trip.folderSize;
  options.headerReserve = trip.headerReserve;
  options.folderReserve = trip.folderReserve;
  options.dataReserve = trip.dataReserve;
  options.threads = trip.threads;
  MemoryOutput output;
  ASSERT_EQ(WriteFiles(files, options, &output), WriterOk);
  // The limit has to show twice: in more than one cabinet, and in no cabinet above it, headers and
  // reserves included.
  if (trip.maxCabinetSize != 0) {
    EXPECT_GT(output.kept.size(), 1u);
    for (const auto& [name, bytes] : output.kept)
      EXPECT_LE(bytes.size(), trip.maxCabinetSize) << name;
  } else {
    EXPECT_EQ(output.kept.size(), 1u);
  }
  // The first check goes through the archive interface, the second walks the raw records and
  // inflates with zlib, so a mistake that writer and reader share can still show.
  ExpectSetHolds(output, files);
  ExpectZlibDecodesEveryBlock(output);
}

// Limits of 17000 and 20000 are below one incompressible 32768-byte block, so such blocks must be
// split between cabinets. A largest of 0 does not make all files tiny: RandomFiles still draws
// sizes up to 69999. A data reserve of 9 makes the checksummed header part 4 + 9 = 13 bytes, not a
// multiple of four. The last argument names the instances, so the names must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Writer, RoundTripTest,
    testing::Values(RoundTrip{"SingleMszip", 1, 12, 300000, WriterMszip, 0, 0, 0, 0, 0, 4},
                    RoundTrip{"SingleStored", 2, 12, 300000, WriterStored, 0, 0, 0, 0, 0, 1},
                    RoundTrip{"ManySmallFiles", 3, 400, 0, WriterMszip, 0, 0, 0, 0, 0, 2},
                    RoundTrip{"FolderThreshold", 4, 30, 100000, WriterMszip, 0, 150000, 0, 0, 0, 3},
                    RoundTrip{"Reserves", 5, 10, 100000, WriterMszip, 0, 0, 60, 7, 9, 2},
                    RoundTrip{"SplitMszip", 6, 20, 300000, WriterMszip, 50000, 0, 0, 0, 0, 4},
                    RoundTrip{"SplitStored", 7, 20, 200000, WriterStored, 45000, 0, 0, 0, 0, 1},
                    RoundTrip{"SplitWithReservesAndFolders", 8, 40, 150000, WriterMszip, 70000,
                              90000, 20, 3, 5, 3},
                    RoundTrip{"SplitManySmallFiles", 9, 300, 0, WriterMszip, 40000, 0, 0, 0, 0, 2},
                    RoundTrip{"MembersSmallerThanABlock", 10, 16, 100000, WriterMszip, 17000, 0, 0,
                              0, 0, 2},
                    RoundTrip{"StoredMembersSmallerThanABlock", 11, 16, 100000, WriterStored, 20000,
                              0, 0, 0, 0, 1}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

}  // namespace
}  // namespace quillo::test
