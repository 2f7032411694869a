// The program interrupted by SIGINT, SIGTERM or SIGHUP while it writes its target: the partial
// target is deleted, as after a failed run, and the process ends by the signal. The test-only
// build stops itself (SIGSTOP) just before a chosen host call, so the signal always arrives at
// the same point of the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/workspace.h"
#include "tests/support/cabinet_builder.h"

namespace quillo {
namespace {

enum class Meanwhile { Nothing, SwapTarget };

struct InterruptCase {
  const char* name;
  const char* stopBefore;  // the host call the program stops before
  int signalNumber;
  bool preexisting;     // a target is there before the run
  bool ignoredAtStart;  // the signal is ignored when the program starts
  Meanwhile meanwhile;  // done while the program is stopped
  bool targetRemains;   // else it is gone
  bool throughLink = false;  // TARGET is a symbolic link to a file in another directory
};

void PrintTo(const InterruptCase& c, std::ostream* out) {
  *out << c.name;
}

const InterruptCase InterruptCases[] = {
    {"InterruptWhileWritingDeletesTheNewTarget", "LowWrite:2", SIGINT, false, false,
     Meanwhile::Nothing, false},
    {"TerminationWhileWritingDeletesTheTruncatedTarget", "LowWrite:3", SIGTERM, true, false,
     Meanwhile::Nothing, false},
    {"HangUpWhileWritingDeletesTheTarget", "LowWrite:2", SIGHUP, false, false, Meanwhile::Nothing,
     false},
    {"FileSwappedInAtThePathIsKept", "LowWrite:2", SIGTERM, false, false, Meanwhile::SwapTarget,
     true},
    {"InterruptAfterTheOutcomeKeepsTheTarget", "GetMessageA:1", SIGINT, false, false,
     Meanwhile::Nothing, true},
    {"SignalIgnoredAtStartStaysIgnored", "LowWrite:2", SIGINT, false, true, Meanwhile::Nothing,
     true},
    // The target is truncated by its open and watched just after: a signal in between waits.
    {"TerminationBetweenTruncationAndWatchDeletesTheTarget", "WatchPartialTarget:1", SIGTERM,
     true, false, Meanwhile::Nothing, false},
    {"HangUpBetweenTruncationAndWatchDeletesTheTarget", "WatchPartialTarget:1", SIGHUP, false,
     false, Meanwhile::Nothing, false},
    // The file written is the one the link leads to; it goes, and the link stays.
    {"InterruptThroughALinkDeletesTheFileWrittenAndKeepsTheLink", "LowWrite:2", SIGINT, true,
     false, Meanwhile::Nothing, false, true},
};

class InterruptionTest : public testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptionTest, LeavesNoPartialTarget) {
  const InterruptCase& c = GetParam();
  test::TempDir workspace;
  const test::Bytes data = test::TextBytes(150000, 21);
  test::SetFolder folder{test::TypeStored, {}, {{"a.txt", data, 0x5821, 0x6000, 0x20}}};
  ASSERT_TRUE(test::WriteToDirectory(test::BuildSet({folder}), workspace.path()));
  const std::string link = workspace / "target";
  const std::string target = c.throughLink ? workspace / "elsewhere/real" : link;
  if (c.throughLink) {
    ASSERT_EQ(mkdir((workspace / "elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(symlink("elsewhere/real", link.c_str()), 0);
  }
  if (c.preexisting) {
    ASSERT_TRUE(test::WriteWholeFile(target, test::Bytes(200000, 'o')));
  }

  const std::string plan = std::string(c.stopBefore) + ":stop";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int quiet = open("/dev/null", O_RDWR);
    if (quiet < 0 || dup2(quiet, 0) < 0 || dup2(quiet, 1) < 0 || dup2(quiet, 2) < 0 ||
        chdir(workspace.path().c_str()) != 0 || setenv("QUILLO_FAULT_PLAN", plan.c_str(), 1) != 0) {
      _exit(126);
    }
    if (c.ignoredAtStart) signal(c.signalNumber, SIG_IGN);
    execl(QUILLO_FAULTY_PROGRAM, QUILLO_FAULTY_PROGRAM, "cabinet1.cab", "a.txt", "target",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the program did not reach " << c.stopBefore;

  const std::string moved = workspace / "moved";
  if (c.meanwhile == Meanwhile::SwapTarget) {
    ASSERT_EQ(rename(target.c_str(), moved.c_str()), 0);
    ASSERT_TRUE(test::WriteWholeFile(target, test::ToBytes("put there meanwhile")));
  }
  ASSERT_EQ(kill(child, c.signalNumber), 0);
  ASSERT_EQ(kill(child, SIGCONT), 0);
  ASSERT_EQ(waitpid(child, &status, 0), child);

  const test::FileState after = test::InspectFile(target);
  if (c.ignoredAtStart) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signalNumber)
        << "the process did not end by its signal";
  }
  EXPECT_EQ(after.exists, c.targetRemains);
  if (c.meanwhile == Meanwhile::SwapTarget) {
    EXPECT_TRUE(after.bytes == test::ToBytes("put there meanwhile"));
    EXPECT_TRUE(test::InspectFile(moved).exists) << "the run's own file, elsewhere now, stays";
  } else if (c.targetRemains) {
    EXPECT_TRUE(after.bytes == data);
  }
  if (c.throughLink) {
    EXPECT_EQ(test::InspectFile(link).type, static_cast<mode_t>(S_IFLNK)) << "the link stays";
  }
  EXPECT_TRUE(test::InspectFile(workspace / "cabinet1.cab").exists);
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptionTest, testing::ValuesIn(InterruptCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillo
