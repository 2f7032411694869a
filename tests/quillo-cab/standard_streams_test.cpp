// The built quillo-cab with its standard output somewhere a write fails (/dev/full, closed, a
// pipe whose reader has gone) or that does not drain, and ended by a signal while it extracts:
// what a user sees is the exit status or the signal, standard error, and that no temporary
// file is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/cabinet_builder.h"
#include "tests/support/workspace.h"

namespace quillo::test {
namespace {

// Two good files in a stored folder, then one whose only block has a wrong checksum, so that
// its problem is reported while its temporary file is still there.
void PutCabinetWithDamagedLastFile(const TempDir& dir) {
  CabinetBuilder cabinet;
  cabinet.AddFolderWithFiles(
      TypeStored, {{"first.txt", TextBytes(3000, 1)}, {"second.txt", TextBytes(3000, 2)}});
  Folder& damaged = cabinet.AddFolderWithFiles(TypeStored, {{"damaged.txt", TextBytes(3000, 3)}});
  damaged.blocks[0].checksum = Checksum::Wrong;
  ASSERT_TRUE(WriteWholeFile(dir / "set.cab", cabinet.Build()));
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The temporary files quillo-cab leaves below `root` (there should be none).
std::vector<std::string> TemporaryFiles(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& [path, bytes] : TreeContents(root)) {
    if (Contains(path, ".quillo-cab-")) found.push_back(path);
  }
  return found;
}

// A run of the built tool with its standard output on `output` (-1: closed) and its standard
// error caught.
class ToolRun {
 public:
  ToolRun(const std::vector<std::string>& arguments, const std::string& directory, int output)
      : errorPath_(errors_ / "stderr") {
    std::vector<std::string> words = {QUILLO_CAB_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int err = open(errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(err, 2) < 0 ||
          (output >= 0 ? dup2(output, 1) < 0 : close(1) != 0) || chdir(directory.c_str()) != 0)
        _exit(126);
      // The signals the tool handles start with their default action, whatever the test's.
      for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        signal(signalNumber, SIG_DFL);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~ToolRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
  }
  ToolRun(const ToolRun&) = delete;
  ToolRun& operator=(const ToolRun&) = delete;

  bool started() const { return pid_ > 0; }
  void Signal(int signalNumber) const { kill(pid_, signalNumber); }

  // Waits for the end (killing the tool after 20 s); false when it had to be killed.
  bool Wait() {
    const time_t deadline = time(nullptr) + 20;
    pid_t ended = 0;
    while ((ended = waitpid(pid_, &status_, WNOHANG)) == 0 && time(nullptr) <= deadline)
      usleep(2000);
    if (ended == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
    ended_ = true;
    return ended == pid_;
  }
  bool Running() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }

  // -1 unless it exited.
  int ExitCode() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  // 0 unless a signal ended it.
  int EndingSignal() const { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
  std::string StandardError() const {
    const auto bytes = ReadWholeFile(errorPath_).value_or(std::vector<uint8_t>{});
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  TempDir errors_;
  std::string errorPath_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

// ---- Standard output that fails ------------------------------------------------------------

enum class Output { DevFull, Closed };

struct OutputCase {
  const char* name;
  std::vector<std::string> arguments;
  Output output;
  int exitCode;
  bool reportsOutput;  // standard error names standard output as what failed
};

std::ostream& operator<<(std::ostream& out, const OutputCase& row) {
  return out << row.name;
}

const std::vector<OutputCase> OutputCases = {
    {"ListToAFullDevice", {"-l", "set.cab", "*.txt"}, Output::DevFull, 1, true},
    {"ListAsJsonToAFullDevice", {"-l", "--json", "set.cab"}, Output::DevFull, 1, true},
    {"TestToAFullDevice", {"-t", "set.cab", "first.txt"}, Output::DevFull, 1, true},
    {"TestAsJsonToAFullDevice", {"-t", "--json", "set.cab", "first.txt"}, Output::DevFull, 1, true},
    {"InfoToAFullDevice", {"-i", "set.cab"}, Output::DevFull, 1, true},
    {"InfoAsJsonToAFullDevice", {"-i", "--json", "set.cab"}, Output::DevFull, 1, true},
    {"VerboseExtractionToAFullDevice",
     {"-v", "-d", "out", "set.cab", "f*"},
     Output::DevFull,
     1,
     true},
    {"ListToAClosedOutput", {"-l", "set.cab"}, Output::Closed, 1, true},
    {"ListAsJsonToAClosedOutput", {"-l", "--json", "set.cab"}, Output::Closed, 1, true},
    {"TestToAClosedOutput", {"-t", "set.cab", "second.txt"}, Output::Closed, 1, true},
    {"InfoAsJsonToAClosedOutput", {"-i", "--json", "set.cab"}, Output::Closed, 1, true},
    {"VerboseExtractionToAClosedOutput",
     {"-v", "-d", "out", "set.cab", "f*"},
     Output::Closed,
     1,
     true},
    // Nothing is to be written there: a closed standard output is no failure.
    {"ExtractionWithoutVerboseToAClosedOutput",
     {"-d", "out", "set.cab", "f*"},
     Output::Closed,
     0,
     false},
    {"QuietTestToAFullDevice", {"-tq", "set.cab", "first.txt"}, Output::DevFull, 0, false},
};

class OutputFailureTest : public testing::TestWithParam<OutputCase> {};

TEST_P(OutputFailureTest, IsReportedWithExitStatusOne) {
  const OutputCase& row = GetParam();
  TempDir dir;
  PutCabinetWithDamagedLastFile(dir);
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ToolRun run(row.arguments, dir.path(), row.output == Output::DevFull ? full : -1);
  close(full);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.Wait());
  EXPECT_EQ(run.ExitCode(), row.exitCode) << run.StandardError();
  const std::string message = "quillo-cab: standard output: cannot write: ";
  EXPECT_EQ(Contains(run.StandardError(), message), row.reportsOutput) << run.StandardError();
  if (row.reportsOutput) {
    EXPECT_EQ(run.StandardError().find(message), run.StandardError().rfind(message))
        << "reported once";
  }
  EXPECT_TRUE(TemporaryFiles(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, OutputFailureTest, testing::ValuesIn(OutputCases),
                         [](const testing::TestParamInfo<OutputCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- A pipe, and signals while a file is being written -------------------------------------

// A pipe already full: the tool's first write to it waits until the test reads or goes away.
struct FullPipe {
  int read = -1;
  int write = -1;

  FullPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    read = ends[0];
    write = ends[1];
    fcntl(write, F_SETFL, O_NONBLOCK);
    const std::vector<char> chunk(4096, 'x');
    while (::write(write, chunk.data(), chunk.size()) > 0) {
    }
    fcntl(write, F_SETFL, 0);
  }
  ~FullPipe() {
    CloseReader();
    if (write >= 0) close(write);
  }
  void CloseReader() {
    if (read >= 0) close(read);
    read = -1;
  }
};

// Waits, while the tool runs, until the good files have their names and the damaged file's
// temporary file is there.
bool AwaitDamagedFilesTemporary(const std::string& root, const ToolRun& run) {
  const time_t deadline = time(nullptr) + 20;
  while (time(nullptr) <= deadline && run.Running()) {
    if (InspectFile(root + "/out/second.txt").exists && !TemporaryFiles(root).empty()) return true;
    usleep(2000);
  }
  return false;
}

// With -v, the names of the good files are waiting in the tool's buffer when the damaged file's
// problem is printed: standard output is flushed first, so the tool waits on the full pipe with
// the damaged file's temporary file there.
void StartBlockedExtraction(const TempDir& dir, FullPipe& pipe, std::unique_ptr<ToolRun>* run) {
  PutCabinetWithDamagedLastFile(dir);
  ASSERT_GE(pipe.write, 0);
  *run = std::make_unique<ToolRun>(std::vector<std::string>{"-v", "-d", "out", "set.cab"},
                                   dir.path(), pipe.write);
  ASSERT_TRUE((*run)->started());
  ASSERT_TRUE(AwaitDamagedFilesTemporary(dir.path(), **run))
      << "the tool did not wait with its file";
}

class InterruptionTest : public testing::TestWithParam<int> {};

TEST_P(InterruptionTest, RemovesTheFileBeingWrittenAndEndsByTheSignal) {
  TempDir dir;
  FullPipe pipe;
  std::unique_ptr<ToolRun> run;
  StartBlockedExtraction(dir, pipe, &run);
  if (HasFatalFailure()) return;
  run->Signal(GetParam());
  ASSERT_TRUE(run->Wait());
  EXPECT_EQ(run->EndingSignal(), GetParam()) << run->StandardError();
  EXPECT_TRUE(TemporaryFiles(dir.path()).empty());
  // The files finished before the signal keep their names.
  EXPECT_EQ(ReadWholeFile(dir / "out/first.txt"), TextBytes(3000, 1));
  EXPECT_EQ(ReadWholeFile(dir / "out/second.txt"), TextBytes(3000, 2));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptionTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT    ? "Interrupt"
                                              : info.param == SIGTERM ? "Terminate"
                                                                      : "HangUp");
                         });

TEST(ClosedPipeTest, AReaderThatGoesAwayIsAFailureNotASignal) {
  TempDir dir;
  FullPipe pipe;
  std::unique_ptr<ToolRun> run;
  StartBlockedExtraction(dir, pipe, &run);
  if (HasFatalFailure()) return;
  pipe.CloseReader();
  ASSERT_TRUE(run->Wait());
  EXPECT_EQ(run->EndingSignal(), 0);
  EXPECT_EQ(run->ExitCode(), 1);
  EXPECT_TRUE(Contains(run->StandardError(), "quillo-cab: standard output: cannot write: "))
      << run->StandardError();
  EXPECT_TRUE(Contains(run->StandardError(), "damaged.txt: checksum mismatch"))
      << run->StandardError();
  EXPECT_TRUE(TemporaryFiles(dir.path()).empty());
}

}  // namespace
}  // namespace quillo::test
