/*
 * Hands images of cabinets to ProbeCabinet and compares its answer, the summary and the error
 * record with what the header holds. ProbeBytes puts an image into the memory files, opens it and
 * passes the handle on, so the tests differ in the image and in what they expect back. Where an
 * image is refused, the summary is filled with a pattern first, to show that it was left alone. An
 * image that is no cabinet gets a plain false, while one of another version also sets the error
 * record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cabinet/cabinet.h"
#include "tests/cabinet/context_fixture.h"
#include "tests/support/cabinet_builder.h"

namespace quillo::test {
namespace {

class Probe : public ContextTest {
 protected:
  // Probes `bytes` through a handle of the test's own, as a client does, and closes it.
  bool ProbeBytes(const Bytes& bytes, CabinetSummary* summary, int32_t* positionAfter = nullptr) {
    files.Put("probe.cab", bytes);
    const int32_t handle = MemoryFiles::Open("probe.cab", OpenBinary, PermissionReadWrite);
    // Taken after the test's own open, so that only the calls made by the probe are checked.
    const size_t logStart = files.CallLog().size();
    const bool answer = ProbeCabinet(context, handle, summary);
    for (size_t i = logStart; i < files.CallLog().size(); ++i) {
      EXPECT_EQ(files.CallLog()[i].callback, Callback::Read) << "the probe only reads";
    }
    // The position has to be taken while the handle is still open.
    if (positionAfter != nullptr) *positionAfter = PositionOf(handle);
    MemoryFiles::Close(handle);
    return answer;
  }
};

struct NotACabinetCase {
  const char* name;
  Bytes bytes;
};

class ProbeOfNoCabinet : public Probe, public testing::WithParamInterface<NotACabinetCase> {};

TEST_P(ProbeOfNoCabinet, AnswersFalseAndLeavesRecordAndSummaryAlone) {
  // An error already on record must be neither cleared nor replaced.
  errors = {CorruptCabinet, 1234, 1};
  CabinetSummary summary;
  std::memset(&summary, 0x5C, sizeof summary);
  CabinetSummary untouched = summary;

  EXPECT_FALSE(ProbeBytes(GetParam().bytes, &summary));
  EXPECT_EQ(errors.code, CorruptCabinet);
  EXPECT_EQ(errors.detail, 1234);
  EXPECT_EQ(errors.isSet, 1);
  EXPECT_EQ(std::memcmp(&summary, &untouched, sizeof summary), 0);
}

// 35 bytes are one short of the 36 that a successful probe reads.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeOfNoCabinet,
    testing::Values(NotACabinetCase{"EmptyFile", {}},
                    NotACabinetCase{"HeaderOf35Bytes", CabinetBuilder().TruncateAt(35).Build()},
                    NotACabinetCase{"SignatureNotMscf",
                                    CabinetBuilder().Signature(0x4643534E).Build()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Probe, OtherVersionRecordsUnsupportedVersionWithTheWord) {
  CabinetSummary summary;
  std::memset(&summary, 0x5C, sizeof summary);
  EXPECT_FALSE(ProbeBytes(CabinetBuilder().Version(4, 1).Build(), &summary));
  // The version bytes 4 and 1 form the word 0x0104, with the second byte as the high one.
  ExpectError(UnsupportedVersion, 0x0104);
  EXPECT_EQ(summary.cabinetSize, 0x5C5C5C5Cu);
}

TEST_F(Probe, ReportsTheHeaderAndLeavesTheHandleBehindIt) {
  CabinetBuilder builder;
  // The counts name 5 folders and 9 files that the builder was not given; the probe reports them
  // as they stand, since it goes no further than the header.
  builder.SetId(0x1234).CabinetIndex(3).CabinetSizeField(0xABCDEF01).FolderCountField(5);
  builder.FileCountField(9).Flags(HasReserve | HasNextCabinet);
  CabinetSummary summary;
  int32_t position = -1;
  ASSERT_TRUE(ProbeBytes(builder.Build(), &summary, &position));
  EXPECT_EQ(summary.cabinetSize, 0xABCDEF01u);
  EXPECT_EQ(summary.folderCount, 5);
  EXPECT_EQ(summary.fileCount, 9);
  EXPECT_EQ(summary.setId, 0x1234);
  EXPECT_EQ(summary.cabinetIndex, 3);
  EXPECT_EQ(summary.hasReserve, 1);
  EXPECT_EQ(summary.hasPrev, 0);
  EXPECT_EQ(summary.hasNext, 2);  // the flag bit itself
  EXPECT_EQ(position, 36);
  EXPECT_EQ(errors.isSet, 0);
}

TEST_F(Probe, PreviousFlagAloneReportsOnlyHasPrev) {
  CabinetSummary summary;
  // The bits in 0xFFF8 lie above the known flags and must not show in the summary.
  ASSERT_TRUE(ProbeBytes(CabinetBuilder().Flags(HasPrevCabinet | 0xFFF8).Build(), &summary));
  EXPECT_EQ(summary.hasReserve, 0);
  EXPECT_EQ(summary.hasPrev, 1);
  EXPECT_EQ(summary.hasNext, 0);
}

}  // namespace
}  // namespace quillo::test
