// The progress display of the built quillo-cab, seen in a real terminal: tmux runs the program
// with its output into a pipe whose reader stalls, so the work lasts a few seconds, and the
// screen is read with capture-pane while it runs and after it ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/workspace.h"
#include "tests/support/cabinet_builder.h"

namespace quillo::test {
namespace {

// The progress line, and nothing else the screen shows, holds "%)".
constexpr const char* ProgressMark = "%)";

std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string CommandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      output.append(buffer, got);
    pclose(pipe);
  }
  return output;
}

// A tmux server of this test's own, with one window of 100 by 12 running bash.
class Terminal {
 public:
  Terminal() : socket_("quillo-cab-test-" + std::to_string(getpid())) {
    started_ =
        std::system(
            (Tmux() + " new-session -d -s t -x 100 -y 12 'bash --noprofile --norc'").c_str()) == 0;
  }
  ~Terminal() { std::system((Tmux() + " kill-server 2>/dev/null").c_str()); }

  bool started() const { return started_; }
  void Type(const std::string& line) {
    std::system((Tmux() + " send-keys -t t " + Quoted(line) + " Enter").c_str());
  }
  std::string Screen() { return CommandOutput(Tmux() + " capture-pane -p -t t"); }

 private:
  std::string Tmux() const { return "tmux -L " + socket_; }
  std::string socket_;
  bool started_ = false;
};

struct DisplayCase {
  const char* name;
  std::string options;      // for quillo-cab
  std::string redirection;  // of its standard error
  bool displayed;
};

class ProgressDisplayInATerminalTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(ProgressDisplayInATerminalTest, ShownOnlyOnATerminalAndErasedAtTheEnd) {
  const DisplayCase& row = GetParam();
  ASSERT_EQ(std::system("command -v tmux >/dev/null"), 0)
      << "tmux is needed (scripts/install-deps)";
  TempDir dir;
  CabinetBuilder cabinet;
  cabinet.AddFolderWithFiles(TypeStored, {{"big.bin", RandomBytes(8u << 20, 7)}});
  ASSERT_TRUE(WriteWholeFile(dir / "big.cab", cabinet.Build()));
  // The reader takes nothing for 1.5 seconds, then a little, then nothing for 2 seconds more.
  ASSERT_TRUE(WriteWholeFile(
      dir / "run.sh", ToBytes("\"$1\" " + row.options + " -p big.cab " + row.redirection +
                              " | (sleep 1.5; head -c 200000 >/dev/null; sleep 2; cat >/dev/null)\n"
                              "echo \"finished ${PIPESTATUS[0]}\"\n")));

  Terminal terminal;
  ASSERT_TRUE(terminal.started());
  terminal.Type("cd " + Quoted(dir.path()) + " && bash run.sh " + Quoted(QUILLO_CAB_PROGRAM));
  bool seen = false;
  bool finished = false;
  std::string progressLine;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!finished && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string screen = terminal.Screen();
    finished = screen.find("finished ") != std::string::npos;
    const size_t mark = screen.find(ProgressMark);
    if (!finished && mark != std::string::npos) {
      seen = true;
      const size_t start = screen.rfind('\n', mark) + 1;
      progressLine = screen.substr(start, screen.find('\n', mark) - start);
    }
  }
  ASSERT_TRUE(finished) << terminal.Screen();
  const std::string last = terminal.Screen();
  EXPECT_NE(last.find("finished 0"), std::string::npos) << last;
  EXPECT_EQ(last.find(ProgressMark), std::string::npos) << "not erased:\n" << last;
  EXPECT_EQ(seen, row.displayed) << last;
  if (row.displayed) {
    EXPECT_EQ(progressLine.rfind("quillo-cab: ", 0), 0u) << progressLine;
    EXPECT_NE(progressLine.find(" of 8.0 MiB ("), std::string::npos) << progressLine;
    EXPECT_NE(progressLine.find("/s, "), std::string::npos) << progressLine;
    EXPECT_NE(progressLine.find(" left"), std::string::npos) << progressLine;
  }
  if (!row.redirection.empty()) {
    EXPECT_EQ(ReadWholeFile(dir / "stderr.txt"), Bytes{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgressDisplayInATerminalTest,
    testing::Values(DisplayCase{"OnATerminal", "", "", true},
                    DisplayCase{"NotWhenStandardErrorIsAFile", "", "2>stderr.txt", false},
                    DisplayCase{"NotWithQuiet", "-q", "", false}),
    [](const testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillo::test
