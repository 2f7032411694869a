/*
 * Checks the answer to whether a target path is one of the cabinets that a run starting at
 * cabinet1.cab would open. Each case lays out a directory, often changing the cabinet descriptions
 * before they are built, and answers a target path. The test body then fills a client by hand and
 * asks. It compares open descriptors and directory contents before and after, since asking must
 * leave no trace.
 */
#include "quillo-app/cabinet_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "quillo-app/bounded_text.h"
#include "tests/support/workspace.h"
#include "tests/support/cabinet_builder.h"

namespace quillo {
namespace {

// One MSZIP folder of about four blocks over cabinet1.cab to cabinet4.cab, one block part each.
std::vector<test::CabinetBuilder> FourCabinets(bool reserves = false) {
  // The data is three full blocks of 32768 bytes and one of 100. With one unsplit block in each
  // cabinet that makes the four cabinets WholeSet expects.
  test::SetFolder folder;
  folder.compressionType = test::TypeMszip;
  folder.files = {{"big.bin", test::RandomBytes(3 * 32768 + 100, 11), 0x5821, 0x6000, 0x20}};
  test::SetOptions options;
  options.blocksPerCabinet = 1;
  options.splitBlocks = false;
  options.reserves = reserves;
  options.headerReserveSize = reserves ? 12 : 0;
  return test::DescribeSet({folder}, options);
}

struct SetCase {
  const char* name;
  // Lays the cabinets out in `dir` and answers the target path, relative to `dir`.
  std::function<std::string(const std::string& dir)> prepare;
  bool isCabinet;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const SetCase& c, std::ostream* out) {
  *out << c.name;
}

// A failed ASSERT leaves only this helper, not the case that called it, so the test body looks at
// HasFailure before it goes on.
void Write(const std::string& dir, std::vector<test::CabinetBuilder>& set) {
  for (size_t i = 0; i < set.size(); ++i) {
    const std::string name = "cabinet" + std::to_string(i + 1) + ".cab";
    ASSERT_TRUE(test::WriteWholeFile(dir + "/" + name, set[i].Build()));
  }
}

// Hands `target` back so that a simple case is one expression; cases that make their target
// afterwards pass an empty string and ignore the answer.
std::string WholeSet(const std::string& dir, const std::string& target) {
  std::vector<test::CabinetBuilder> set = FourCabinets();
  EXPECT_EQ(set.size(), 4u);
  Write(dir, set);
  return target;
}

const SetCase SetCases[] = {
    {"GivenCabinet", [](const std::string& d) { return WholeSet(d, "cabinet1.cab"); }, true},
    {"SecondCabinet", [](const std::string& d) { return WholeSet(d, "cabinet2.cab"); }, true},
    {"LastCabinet", [](const std::string& d) { return WholeSet(d, "cabinet4.cab"); }, true},
    {"LinkToALaterCabinet",
     [](const std::string& d) {
       WholeSet(d, "");
       // The link's name appears nowhere in the set, so comparing path text is not enough to give
       // the expected true.
       EXPECT_EQ(symlink((d + "/cabinet3.cab").c_str(), (d + "/link").c_str()), 0);
       return std::string("link");
     },
     true},
    {"OtherFile",
     [](const std::string& d) {
       EXPECT_TRUE(test::WriteWholeFile(d + "/other", test::Bytes(10, 'o')));
       return WholeSet(d, "other");
     },
     false},
    {"MissingTarget", [](const std::string& d) { return WholeSet(d, "missing"); }, false},
    {"CopyOfACabinet",
     [](const std::string& d) {
       WholeSet(d, "");
       // The same bytes in another file do not count: the run would never open this copy.
       EXPECT_TRUE(test::WriteWholeFile(d + "/copy", *test::ReadWholeFile(d + "/cabinet2.cab")));
       return std::string("copy");
     },
     false},
    {"CabinetBeyondAMissingOne",
     [](const std::string& d) {
       WholeSet(d, "");
       EXPECT_EQ(unlink((d + "/cabinet2.cab").c_str()), 0);
       return std::string("cabinet3.cab");
     },
     false},
    {"CabinetBeyondOneOfAnotherSet",
     [](const std::string& d) {
       std::vector<test::CabinetBuilder> set = FourCabinets();
       // The chain breaks at the second cabinet, so the third is out of reach. The next case has
       // the same layout but asks about the second itself, which the run has to open before it can
       // see the foreign set id, and so expects true.
       set[1].SetId(0x7777);
       Write(d, set);
       return std::string("cabinet3.cab");
     },
     false},
    {"CabinetOfAnotherSetThatTheRunOpens",
     [](const std::string& d) {
       std::vector<test::CabinetBuilder> set = FourCabinets();
       set[1].SetId(0x7777);
       Write(d, set);
       return std::string("cabinet2.cab");
     },
     true},
    {"CabinetBeyondAnIndexOutOfOrder",
     [](const std::string& d) {
       std::vector<test::CabinetBuilder> set = FourCabinets();
       set[1].CabinetIndex(5);
       Write(d, set);
       return std::string("cabinet3.cab");
     },
     false},
    {"CabinetAfterTheLast",
     [](const std::string& d) {
       // A file called cabinet4.cab lies beside the set, but the third cabinet's cleared flags end
       // the chain before it. Lying in the directory under a fitting name is not enough.
       std::vector<test::CabinetBuilder> set = FourCabinets();
       set.resize(3);
       Write(d, set);
       EXPECT_TRUE(test::WriteWholeFile(d + "/cabinet4.cab", test::Bytes(10, 'x')));
       set[2].Flags(0);  // the third names no next cabinet
       Write(d, set);
       return std::string("cabinet4.cab");
     },
     false},
    {"CabinetNamedThroughAnotherDirectory",
     [](const std::string& d) {
       // The run does not follow a name with a separator, even one back into its directory.
       std::vector<test::CabinetBuilder> set = FourCabinets();
       set[0].NextCabinet("./cabinet2.cab", "disk 2");
       Write(d, set);
       return std::string("cabinet2.cab");
     },
     false},
    {"LaterCabinetsOwnHeaderReserveSizeIsNotBelieved",
     [](const std::string& d) {
       // The run passes over every header reserve with the size the first cabinet gave.
       std::vector<test::CabinetBuilder> set = FourCabinets(true);
       // The 12 reserve bytes are present while the size field says 0. A walk that believed the
       // field would take those bytes for what follows them and lose the way to the fourth
       // cabinet.
       set[1].HeaderReserve(test::Bytes(12, 0)).HeaderReserveSizeField(0);
       Write(d, set);
       return std::string("cabinet4.cab");
     },
     true},
};

class TargetIsCabinetOfTheSetTest : public testing::TestWithParam<SetCase> {};

TEST_P(TargetIsCabinetOfTheSetTest, FollowsTheChainAsTheRunWould) {
  test::TempDir dir;
  const std::string target = GetParam().prepare(dir.path());
  ASSERT_FALSE(HasFailure());
  CabClient client;
  ASSERT_TRUE(SplitCabinetPath((dir / "cabinet1.cab").c_str(), client.cabinetName,
                               client.cabinetDirectory));
  ASSERT_TRUE(CopyBounded(client.targetPath, ClientTextSize, (dir / target).c_str()));
  const auto before = test::TreeContents(dir.path());
  const int descriptors = test::OpenDescriptorCount();

  EXPECT_EQ(TargetIsCabinetOfTheSet(client), GetParam().isCabinet);
  EXPECT_EQ(test::OpenDescriptorCount(), descriptors);
  EXPECT_TRUE(test::TreeContents(dir.path()) == before);
  EXPECT_EQ(client.decoder, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetIsCabinetOfTheSetTest, testing::ValuesIn(SetCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillo
