// quillo-cab -c as a user runs it in a temporary directory: the tree it is given comes back
// whole from the cabinet or set it makes, the same bytes on every run, and what it refuses
// leaves nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/cabinet_builder.h"
#include "tests/support/workspace.h"

namespace quillo::test {
namespace {

const Bytes Text = TextBytes(300000, 11);
// Random bytes do not shrink, so this file alone fills about three cabinets of 30000 bytes even at
// the highest compression.
const Bytes Noise = RandomBytes(90000, 12);

// A small tree: text, noise, an empty file, a read-only one and a UTF-8 name, in folders.
void MakeTree(const std::string& top) {
  // This makes docs and docs/deep in one call and has to come before the files written into them.
  // The ASSERT macros below return without a value, so the function must stay void.
  std::filesystem::create_directories(top + "/docs/deep");
  ASSERT_TRUE(WriteWholeFile(top + "/docs/text.txt", Text));
  ASSERT_TRUE(WriteWholeFile(top + "/noise.bin", Noise));
  ASSERT_TRUE(WriteWholeFile(top + "/docs/deep/empty", {}));
  ASSERT_TRUE(WriteWholeFile(top + "/docs/caf\xc3\xa9.txt", ToBytes("caf\xc3\xa9\n")));
  ASSERT_TRUE(WriteWholeFile(top + "/locked", ToBytes("locked\n")));
  // The mode is changed after the write, because an ordinary user could not open a file of mode
  // 0444 for writing.
  chmod((top + "/locked").c_str(), 0444);
}

// The tool runs with the temporary directory as its working directory, so the relative names in
// the arguments resolve there.
ProgramResult Tool(const TempDir& dir, const std::vector<std::string>& arguments) {
  return RunProgram(QUILLO_CAB_PROGRAM, arguments, dir.path());
}

TEST(CreationTest, ATreeComesBackWholeFromACabinetAndFromASplitSet) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{},
        {"--split=40K", "--method=stored"},
        {"--split=30000", "-9", "--reserve=10,2,3", "--folder-size=100K", "-T", "3"}}) {
    // Each round gets its own directory, so the cabinets of one set of options cannot be taken for
    // those of the next.
    TempDir dir;
    MakeTree(dir / "tree");
    std::vector<std::string> arguments = {"-c", "disk.cab", "tree"};
    // The extra options go in right after -c, giving for example -c --split=40K --method=stored
    // disk.cab tree.
    arguments.insert(arguments.begin() + 1, extra.begin(), extra.end());
    const ProgramResult made = Tool(dir, arguments);
    ASSERT_EQ(made.exitCode, 0) << made.standardError;
    // A split numbers its members from the given name: disk.cab becomes disk1.cab, disk2.cab and
    // so on, and the whole set is then opened through the first.
    const std::string first = extra.empty() ? "disk.cab" : "disk1.cab";
    if (!extra.empty()) {
      EXPECT_TRUE(std::filesystem::exists(dir / "disk3.cab"));
      for (const std::string& name : DirectoryNames(dir.path())) {
        if (name.rfind("disk", 0) == 0) {
          // 40960 is 40 * 1024, the exact limit of the 40K round. The round of 30000 bytes is held
          // to the same, looser bound.
          EXPECT_LE(std::filesystem::file_size(dir / name), 40960u);
        }
      }
    }
    const ProgramResult tested = Tool(dir, {"-t", first});
    EXPECT_EQ(tested.exitCode, 0) << tested.standardOutput << tested.standardError;
    const ProgramResult extracted = Tool(dir, {"-d", "out", first});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.standardError;
    // EXPECT_TRUE on the comparison keeps a failure from printing hundreds of thousands of bytes,
    // as EXPECT_EQ would.
    EXPECT_TRUE(TreeContents(dir / "out") == TreeContents(dir / "tree"));
    struct stat locked;
    ASSERT_EQ(stat((dir / "out/locked").c_str(), &locked), 0);
    // 0222 covers the write bits of owner, group and others; none may return on a file that was
    // packed as read-only.
    EXPECT_EQ(locked.st_mode & 0222, 0u);
    struct stat source;
    ASSERT_EQ(stat((dir / "tree/noise.bin").c_str(), &source), 0);
    struct stat copy;
    ASSERT_EQ(stat((dir / "out/noise.bin").c_str(), &copy), 0);
    // A cabinet keeps times in steps of two seconds, so an odd source time comes back one second
    // earlier: 1000000001 becomes 1000000000.
    EXPECT_EQ(copy.st_mtime, source.st_mtime & ~int64_t{1});
    const ProgramResult listed = Tool(dir, {"-l", first});
    EXPECT_NE(listed.standardOutput.find("r--a  locked"), std::string::npos)
        << listed.standardOutput;
    EXPECT_NE(listed.standardOutput.find("docs/deep/empty"), std::string::npos);
  }
}

TEST(CreationTest, TheSameTreeGivesTheSameBytesOnAnyNumberOfThreads) {
  TempDir dir;
  MakeTree(dir / "tree");
  // The variable is set in this process for the tool to inherit. The tree was written just now, so
  // its times are all later than this one, which is 2001-09-09 01:46:40 UTC.
  setenv("SOURCE_DATE_EPOCH", "1000000000", 1);
  std::vector<Bytes> results;
  // One thread against sixteen shows that the thread count does not matter; the second run on
  // sixteen shows that scheduling does not either.
  for (const char* threads : {"-T1", "-T16", "-T16"}) {
    // Creation refuses an existing cabinet, so the one from the round before has to go. In the
    // first round there is nothing to remove, which is no error.
    std::filesystem::remove(dir / "same.cab");
    ASSERT_EQ(Tool(dir, {"-c", threads, "same.cab", "tree"}).exitCode, 0);
    results.push_back(ReadWholeFile(dir / "same.cab").value());
  }
  EXPECT_TRUE(results[0] == results[1]);
  EXPECT_TRUE(results[1] == results[2]);
  // Every time later than SOURCE_DATE_EPOCH is stored as it.
  const ProgramResult listed = Tool(dir, {"-l", "same.cab"});
  EXPECT_NE(listed.standardOutput.find("2001-09-09 01:46:40"), std::string::npos)
      << listed.standardOutput;
  // Later tests in this process would otherwise hand the fixed time to the tools they start.
  unsetenv("SOURCE_DATE_EPOCH");
}

struct Refusal {
  const char* name;
  std::vector<std::string> arguments;
  // A part of standard error is enough; the text around it is not compared.
  const char* message;
};

std::ostream& operator<<(std::ostream& out, const Refusal& row) {
  return out << row.name;
}

class RefusalTest : public testing::TestWithParam<Refusal> {};

// Each is refused before anything is written: exit status 2, the directory as it was.
TEST_P(RefusalTest, LeavesEverythingAsItWas) {
  TempDir dir;
  MakeTree(dir / "tree");
  // Every row gets all three files, though each serves its own rows: old.cab as an existing
  // output, set2.cab as a later member of a set whose first name is still free, and tree/self.cab
  // as an output that lies among the inputs.
  ASSERT_TRUE(WriteWholeFile(dir / "old.cab", ToBytes("old")));
  ASSERT_TRUE(WriteWholeFile(dir / "set2.cab", ToBytes("second")));
  ASSERT_TRUE(WriteWholeFile(dir / "tree/self.cab", ToBytes("self")));
  const std::vector<std::string> before = DirectoryNames(dir.path());
  const auto treeBefore = TreeContents(dir / "tree");
  const ProgramResult result = Tool(dir, GetParam().arguments);
  EXPECT_EQ(result.exitCode, 2) << result.standardError;
  EXPECT_NE(result.standardError.find(GetParam().message), std::string::npos)
      << result.standardError;
  EXPECT_EQ(DirectoryNames(dir.path()), before);
  EXPECT_TRUE(TreeContents(dir / "tree") == treeBefore);
  // The list of names would not show that old.cab had been overwritten, so its bytes are compared
  // as well.
  EXPECT_EQ(ToText(ReadWholeFile(dir / "old.cab").value()), "old");
}

INSTANTIATE_TEST_SUITE_P(
    Creation, RefusalTest,
    testing::Values(
        Refusal{"AnExistingCabinet", {"-c", "old.cab", "tree"}, "exists already"},
        Refusal{"AnExistingMemberOfTheSet",
                {"-c", "--split=20K", "set.cab", "tree"},
                "set2.cab: exists already"},
        Refusal{"TheOutputIsAnInput",
                {"-c", "--force", "tree/self.cab", "tree"},
                "over one of its own inputs"},
        Refusal{"TheOutputIsAFileGiven",
                {"-c", "--force", "old.cab", "old.cab"},
                "over one of its own inputs"},
        Refusal{"AMissingInput", {"-c", "new.cab", "missing"}, "missing: cannot read"},
        Refusal{"AMissingDirectory",
                {"-c", "nowhere/new.cab", "tree"},
                "cannot write: No such file or directory"},
        Refusal{"TwoFilesOfOneName",
                {"-c", "new.cab", "tree/noise.bin", "tree"},
                "two files would be stored as noise.bin"},
        Refusal{"AnUnknownMethod", {"-c", "--method=lzx", "new.cab", "tree"}, "stored or mszip"},
        Refusal{"NoInput", {"-c", "new.cab"}, "at least one FILE"},
        Refusal{"ACreationOptionWithoutC", {"--split=1M", "old.cab"}, "need -c"},
        Refusal{"AnExtractionDirectory",
                {"-c", "new.cab", "tree", "-d", "out"},
                "-d means nothing with -c"},
        Refusal{"TheTarSpellingOfTheDirectory",
                {"-C", "out", "-c", "new.cab", "tree"},
                "-C means nothing with -c"},
        Refusal{"KeepingExistingFiles", {"-ck", "new.cab", "tree"}, "-k means nothing with -c"},
        Refusal{"KeepingSpeltLong",
                {"-c", "--keep", "new.cab", "tree"},
                "--keep means nothing with -c"},
        Refusal{
            "SkippingExistingFiles", {"-c", "-n", "new.cab", "tree"}, "-n means nothing with -c"},
        Refusal{"JunkingPaths", {"-c", "-j", "new.cab", "tree"}, "-j means nothing with -c"},
        Refusal{"AnExclusion",
                {"-c", "--exclude=*.bin", "new.cab", "tree"},
                "--exclude means nothing with -c"},
        Refusal{"StrippingComponents",
                {"-c", "--strip-components=1", "new.cab", "tree"},
                "--strip-components means nothing with -c"}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST(CreationTest, ASignalLeavesNoFileBehind) {
  TempDir dir;
  // 24 MiB at -9 on one thread keeps the tool busy long enough for the signal to arrive while it
  // is still writing.
  ASSERT_TRUE(WriteWholeFile(dir / "big", RandomBytes(24 << 20, 5)));
  const pid_t child = fork();
  if (child == 0) {
    // The child leaves by _exit, so the test program's exit handlers and buffered output, copied
    // by fork, do not run twice.
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execl(QUILLO_CAB_PROGRAM, QUILLO_CAB_PROGRAM, "-c", "-9", "-T1", "-q", "big.cab", "big",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Once its temporary file is there, the tool is writing.
  bool writing = false;
  // Up to 2000 looks with a pause of a millisecond between them give the tool at least about two
  // seconds to start writing.
  for (int i = 0; i < 2000 && !writing; ++i) {
    for (const std::string& name : DirectoryNames(dir.path()))
      writing = writing || name.find(".tmp") != std::string::npos;
    if (!writing) usleep(1000);
  }
  // This only records a failure, so the child is still signalled and waited for below.
  EXPECT_TRUE(writing);
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The tool has to end by the signal itself, not by an exit status of its own, so that whoever
  // started it can see why it stopped.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"big"});
}

}  // namespace
}  // namespace quillo::test
