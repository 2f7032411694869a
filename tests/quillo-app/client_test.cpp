/*
 * Checks how a client is made ready before extraction: its path is split, the cabinet is accepted
 * or refused, and the client is reachable process-wide. A refusal must leave no decoder and no
 * open descriptor, while acceptance keeps the decoder and both path parts. The last test covers
 * the open callback, whose handles must stay clear of the standard streams.
 */
#include "quillo-app/client.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/workspace.h"
#include "tests/support/cabinet_builder.h"

namespace quillo {
namespace {

using test::Bytes;

struct PathCase {
  const char* name;
  std::string path;
  std::string cabinetName;
  std::string cabinetDirectory;
};

void PrintTo(const PathCase& c, std::ostream* out) {
  *out << c.name;
}

// The directory part keeps its separator, so directory followed by name gives the path back in
// every row: "a\b/" and "c.cab" make "a\b/c.cab". A path without a separator is all name.
const PathCase PathCases[] = {
    {"FoldersWithBackslashes", "D:\\cabs\\data.cab", "data.cab", "D:\\cabs\\"},
    {"BareName", "data.cab", "data.cab", ""},
    {"OnlyBackslashFirst", "\\data.cab", "data.cab", "\\"},
    {"EmptyPath", "", "", ""},
    {"TrailingBackslash", "D:\\cabs\\", "", "D:\\cabs\\"},
    // On this host the forward slash separates too.
    {"ForwardSlashesSeparateHere", "D:/cabs/data.cab", "data.cab", "D:/cabs/"},
    {"AbsolutePosixPath", "/tmp/set/one.cab", "one.cab", "/tmp/set/"},
    {"MixedSeparatorsSplitAtTheLast", "a\\b/c.cab", "c.cab", "a\\b/"},
    {"DriveColonIsOrdinary", "D:data.cab", "D:data.cab", ""},
};

class SplitCabinetPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(SplitCabinetPathTest, SplitsAtTheLastSeparator) {
  const PathCase& c = GetParam();
  // Both buffers start uninitialised, so an empty part, such as the directory of "data.cab",
  // passes only if its terminator is written.
  char name[ClientTextSize];
  char directory[ClientTextSize];
  ASSERT_TRUE(SplitCabinetPath(c.path.c_str(), name, directory));
  EXPECT_EQ(std::string(name), c.cabinetName);
  EXPECT_EQ(std::string(directory), c.cabinetDirectory);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitCabinetPathTest, testing::ValuesIn(PathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 254 characters and the slash make 255, and the terminator brings that to 256. The 256-character
// name in the next test is one too long.
TEST(SplitCabinetPathTest, PartsOfTheLongestSlotFitExactly) {
  const std::string directory(254, 'd');
  const std::string path = directory + "/x";
  char name[ClientTextSize];
  char directoryPart[ClientTextSize];
  ASSERT_TRUE(SplitCabinetPath(path.c_str(), name, directoryPart));
  EXPECT_EQ(std::string(directoryPart), directory + "/");
  EXPECT_STREQ(name, "x");
}

TEST(SplitCabinetPathTest, PathThatCannotFitIsRefused) {
  char name[ClientTextSize];
  char directory[ClientTextSize];
  EXPECT_FALSE(SplitCabinetPath((std::string(300, 'd') + "/x").c_str(), name, directory));
  // Here the name is what does not fit. The checks below look at the state after this refusal:
  // both parts are empty, with no shortened name left behind.
  EXPECT_FALSE(SplitCabinetPath(std::string(256, 'n').c_str(), name, directory));
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(directory, "");
}

// The minor version comes first: SmallCabinet(4, 1) is version 1.4, the one the refusal table
// uses.
Bytes SmallCabinet(uint8_t versionMinor = 3, uint8_t versionMajor = 1) {
  test::CabinetBuilder builder;
  builder.Version(versionMinor, versionMajor);
  builder.AddFolderWithFiles(test::TypeStored, {{"a.txt", test::ToBytes("alpha")}});
  return builder.Build();
}

// Used to shorten: 35 bytes end one short of the fixed 36-byte cabinet header. A count above the
// size would pad with zeros instead.
Bytes FirstBytes(Bytes bytes, size_t count) {
  bytes.resize(count);
  return bytes;
}

struct RefusalCase {
  const char* name;
  Bytes (*contents)();  // null: no file at all
  bool recordsVersion;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

// Made when a test runs, not during static initialisation.
const RefusalCase RefusalCases[] = {
    {"MissingFile", nullptr, false},
    {"EmptyFile", [] { return Bytes{}; }, false},
    {"ShorterThanTheHeader", [] { return FirstBytes(SmallCabinet(), 35); }, false},
    {"NoSignature", [] { return test::ToBytes(std::string(64, 'M')); }, false},
    {"AnotherVersion", [] { return SmallCabinet(4, 1); }, true},
};

class PrepareCabinetRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(PrepareCabinetRefusalTest, LeavesNoDecoderAndNoHandle) {
  const RefusalCase& c = GetParam();
  test::TempDir dir;
  const std::string path = dir / "x.cab";
  if (c.contents != nullptr) {
    ASSERT_TRUE(test::WriteWholeFile(path, c.contents()));
  }
  // Counted after the file is written and before the client exists, so a difference can only come
  // from PrepareCabinet.
  const int descriptorsBefore = test::OpenDescriptorCount();

  CabClient client;
  EXPECT_FALSE(PrepareCabinet(client, path.c_str()));
  EXPECT_EQ(client.decoder, nullptr);
  EXPECT_EQ(test::OpenDescriptorCount(), descriptorsBefore);
  if (c.recordsVersion) {
    EXPECT_EQ(client.errorRecord.code, UnsupportedVersion);
    // The major version is in the high byte and the minor in the low one, so 1.4 reads 0x0104.
    EXPECT_EQ(client.errorRecord.detail, 0x0104);
    EXPECT_EQ(client.errorRecord.isSet, 1);
  } else {
    // Neither a file that cannot be opened nor one that is no cabinet records anything.
    EXPECT_EQ(client.errorRecord.isSet, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrepareCabinetRefusalTest, testing::ValuesIn(RefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrepareCabinetTest, EmptyPathIsRefused) {
  CabClient client;
  EXPECT_FALSE(PrepareCabinet(client, ""));
  EXPECT_EQ(client.decoder, nullptr);
}

// A directory can be opened read-only on POSIX systems, so a successful open does not prove there
// is a file to read. The descriptor count shows that nothing opened on the way stays open.
TEST(PrepareCabinetTest, DirectoryIsRefused) {
  test::TempDir dir;
  const int descriptorsBefore = test::OpenDescriptorCount();
  CabClient client;
  EXPECT_FALSE(PrepareCabinet(client, dir.path().c_str()));
  EXPECT_EQ(client.decoder, nullptr);
  EXPECT_EQ(test::OpenDescriptorCount(), descriptorsBefore);
}

TEST(PrepareCabinetTest, AcceptedCabinetKeepsTheDecoderAndSplitsThePath) {
  test::TempDir dir;
  const std::string path = dir / "ok.cab";
  ASSERT_TRUE(test::WriteWholeFile(path, SmallCabinet()));
  const int descriptorsBefore = test::OpenDescriptorCount();
  CabClient client;
  ASSERT_TRUE(PrepareCabinet(client, path.c_str()));
  EXPECT_NE(client.decoder, nullptr);
  // An accepted cabinet holds no descriptor either: the decoder is kept, the file is not.
  EXPECT_EQ(test::OpenDescriptorCount(), descriptorsBefore);
  EXPECT_STREQ(client.cabinetName, "ok.cab");
  EXPECT_EQ(std::string(client.cabinetDirectory), dir.path() + "/");
  EXPECT_EQ(client.mode, SelectNone);
  EXPECT_EQ(client.errorRecord.isSet, 0);
  // The decoder is released with the client; the leak checker sees it otherwise.
}

TEST(CabClientTest, ConstructionMakesItTheProcessWideClient) {
  // Only the address is kept, for comparison once the client is gone; it is never dereferenced.
  const void* destroyed = nullptr;
  {
    CabClient client;
    destroyed = &client;
    EXPECT_EQ(CurrentCabClient(), &client);
    EXPECT_EQ(client.decoder, nullptr);
    EXPECT_EQ(client.mode, SelectNone);
    EXPECT_STREQ(client.wantedName, "");
    EXPECT_STREQ(client.targetPath, "");
  }
  // A destroyed client is never reached through the process-wide pointer.
  EXPECT_NE(static_cast<const void*>(CurrentCabClient()), destroyed);
}

TEST(CabOpenTest, NeverAnswersAStandardStreamHandle) {
  test::TempDir dir;
  const std::string path = dir / "f";
  ASSERT_TRUE(test::WriteWholeFile(path, test::ToBytes("x")));
  // In a child with all three standard streams closed, the next descriptors would be 0, 1, 2.
  const pid_t child = fork();
  if (child == 0) {
    close(0);
    close(1);
    close(2);
    for (int i = 0; i < 3; ++i) {
      // The handles stay open, so three rounds would use up 0, 1 and 2 if CabOpen passed on the
      // lowest free descriptor. The comparison with 3 also catches a negative answer from a failed
      // open.
      const int32_t handle = CabOpen(path.c_str(), OpenReadOnly | OpenBinary, 0);
      if (handle < 3) _exit(1);
    }
    _exit(0);
  }
  // This must come before waitpid: a failed fork answers -1, and waitpid given -1 would wait for
  // any child.
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quillo
