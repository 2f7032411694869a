// The progress display of the built quillo-cab, seen in a real terminal: tmux runs the program
// with its output into a pipe whose reader stalls, so the work lasts a few seconds, and the
// screen is read with capture-pane while it runs and after it ended: at full width, narrow,
// made narrower while the line shows, and for a file deep in folders behind 4 MiB of its folder.
// The same terminal shows the line of -c and what -l --stored-names prints there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cabinet_builder.h"
#include "tests/support/workspace.h"

namespace quillo::test {
namespace {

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

// A tmux server of this test's own, with one window `columns` wide and 12 high running bash.
class Terminal {
 public:
  explicit Terminal(int columns) : socket_("quillo-cab-test-" + std::to_string(getpid())) {
    started_ = std::system((Tmux() + " new-session -d -s t -x " + std::to_string(columns) +
                            " -y 12 'bash --noprofile --norc'")
                               .c_str()) == 0;
  }
  ~Terminal() { std::system((Tmux() + " kill-server 2>/dev/null").c_str()); }

  bool started() const { return started_; }
  void Type(const std::string& line) {
    std::system((Tmux() + " send-keys -t t " + Quoted(line) + " Enter").c_str());
  }
  std::string Screen() { return CommandOutput(Tmux() + " capture-pane -p -t t"); }
  // The screen once it shows "finished " (or when `limit` has passed), each screen read on the
  // way handed to `watch`.
  std::string ScreenOnceFinished(std::chrono::seconds limit,
                                 const std::function<void(const std::string&)>& watch = {}) {
    std::string screen;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (screen.find("finished ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      screen = Screen();
      if (watch) watch(screen);
    }
    return screen;
  }
  // As a user drags the window narrower: the program gets SIGWINCH, tmux rewraps the rows.
  void Resize(int columns) {
    std::system((Tmux() + " resize-window -t t -x " + std::to_string(columns)).c_str());
  }

 private:
  // -u: UTF-8 on whatever locale the test runs in, so that names beyond ASCII are seen as shown.
  std::string Tmux() const { return "tmux -u -L " + socket_; }
  std::string socket_;
  bool started_ = false;
};

// A line of the screen is the progress line when it begins with a percent: "25%  0:06 left".
bool IsProgressLine(const std::string& line) {
  static const std::regex Shape(R"(^\d{1,3}%(  .*)?$)");
  return std::regex_match(line, Shape);
}

std::vector<std::string> ProgressLines(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream rows(screen);
  for (std::string row; std::getline(rows, row);) {
    row.erase(row.find_last_not_of(' ') + 1);  // trailing blanks, should any be left
    if (IsProgressLine(row)) lines.push_back(row);
  }
  return lines;
}

// What the rows put in the working directory: the cabinets and the words naming what to pipe.
struct Cabinets {
  std::string first;     // the cabinet named on the command line
  std::string patterns;  // after it
};

// One cabinet of one 8 MiB stored file.
Cabinets OneBigFile(const TempDir& dir) {
  CabinetBuilder cabinet;
  cabinet.AddFolderWithFiles(TypeStored, {{"big.bin", RandomBytes(8u << 20, 7)}});
  EXPECT_TRUE(WriteWholeFile(dir / "big.cab", cabinet.Build()));
  return {"big.cab", ""};
}

// A set of four cabinets of one stored folder: 4 MiB of lead.bin, then a file as deep in
// folders as names go, which begins in the second cabinet; only the deep one is piped.
const std::string DeepName =
    "one\\two\\three\\four\\five\\six\\seven\\eight\\nine\\ten\\the-deep-file.bin";

Cabinets ADeepFileBehindALead(const TempDir& dir) {
  SetOptions options;
  options.blocksPerCabinet = 70;  // of the 256 stored blocks
  const std::vector<BuiltCabinet> set = BuildSet(
      {SetFolder{TypeStored,
                 {},
                 {{"lead.bin", RandomBytes(4u << 20, 8)}, {DeepName, RandomBytes(4u << 20, 9)}}}},
      options);
  EXPECT_EQ(set.size(), 4u);
  EXPECT_TRUE(WriteToDirectory(set, dir.path()));
  return {set.front().name, "'*the-deep-file.bin'"};
}

// One cabinet of one 8 MiB stored file named, in ISO-8859-1 as cabinets store names, with 20
// letters e acute and ".bin": 24 columns, 44 bytes of UTF-8 on the terminal.
std::string TwentyLetters(const std::string& letter) {
  std::string name;
  for (int i = 0; i < 20; ++i)
    name += letter;
  return name + ".bin";
}
const std::string LatinName = TwentyLetters("\xE9");
const std::string LatinNameShown = TwentyLetters("\xC3\xA9");

Cabinets OneLatinNamedFile(const TempDir& dir) {
  CabinetBuilder cabinet;
  cabinet.AddFolderWithFiles(TypeStored, {{LatinName, RandomBytes(8u << 20, 10)}});
  EXPECT_TRUE(WriteWholeFile(dir / "latin.cab", cabinet.Build()));
  return {"latin.cab", ""};
}

// The columns a row of the screen takes: one for each character (no test name is wide).
size_t Columns(const std::string& row) {
  return static_cast<size_t>(
      std::count_if(row.begin(), row.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

struct DisplayCase {
  const char* name;
  std::string options;      // for quillo-cab
  std::string redirection;  // of its standard error
  bool displayed;
  int columns = 100;  // of the terminal
  int resizeTo = 0;   // columns it is given once the line is seen; 0: none
  Cabinets (*put)(const TempDir&) = OneBigFile;
  // What every progress line seen must be like.
  std::function<void(const std::string&)> check = [](const std::string&) {};
};

class ProgressDisplayInATerminalTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(ProgressDisplayInATerminalTest, ShownOnlyOnATerminalAndErasedAtTheEnd) {
  const DisplayCase& row = GetParam();
  ASSERT_EQ(std::system("command -v tmux >/dev/null"), 0)
      << "tmux is needed (scripts/install-deps)";
  TempDir dir;
  const Cabinets cabinets = row.put(dir);
  // The reader takes nothing for 1.5 seconds, then a little, then nothing for 2 seconds more.
  ASSERT_TRUE(WriteWholeFile(
      dir / "run.sh", ToBytes("\"$1\" " + row.options + " -p " + cabinets.first + " " +
                              cabinets.patterns + " " + row.redirection +
                              " | (sleep 1.5; head -c 200000 >/dev/null; sleep 2; cat >/dev/null)\n"
                              "echo \"finished ${PIPESTATUS[0]}\"\n")));

  Terminal terminal(row.columns);
  ASSERT_TRUE(terminal.started());
  terminal.Type("cd " + Quoted(dir.path()) + " && bash run.sh " + Quoted(QUILLO_CAB_PROGRAM));
  bool finished = false;
  bool resized = false;
  std::vector<std::string> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!finished && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string screen = terminal.Screen();
    finished = screen.find("finished ") != std::string::npos;
    if (finished) break;
    const std::vector<std::string> lines = ProgressLines(screen);
    if (lines.empty() || resized) continue;  // after a resize, rows of the rewrapped line
    seen.insert(seen.end(), lines.begin(), lines.end());
    if (row.resizeTo > 0) {
      // Wide enough to wrap over several rows once the terminal is narrower.
      EXPECT_GT(lines.front().size(), static_cast<size_t>(row.resizeTo)) << lines.front();
      terminal.Resize(row.resizeTo);
      resized = true;
    }
  }
  ASSERT_TRUE(finished) << terminal.Screen();
  const std::string last = terminal.Screen();
  EXPECT_NE(last.find("finished 0"), std::string::npos) << last;
  EXPECT_TRUE(ProgressLines(last).empty()) << "not erased:\n" << last;
  EXPECT_EQ(!seen.empty(), row.displayed) << last;
  for (const std::string& line : seen) {
    EXPECT_LT(Columns(line), static_cast<size_t>(row.columns)) << line;
    row.check(line);
  }
  if (!row.redirection.empty()) {
    EXPECT_EQ(ReadWholeFile(dir / "stderr.txt"), Bytes{});
  }
}

// Every part whole, in the order of importance: percent, time left, bytes, rate, then the
// member and the file when there is room.
void ExpectWholeParts(const std::string& line, const std::string& total) {
  static const std::regex Parts(R"(^\d{1,3}%(  \d+:\d\d left(  \d+\.\d/)" + total +
                                R"(( {2}\d+(\.\d)? (B|KiB|MiB|GiB)/s(  .+)?)?)?)?$)");
  EXPECT_TRUE(std::regex_match(line, Parts)) << line;
}

void ExpectEverything(const std::string& line) {
  ExpectWholeParts(line, "8\\.0 MiB");
  EXPECT_NE(line.find("/s  big.bin"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgressDisplayInATerminalTest,
    testing::Values(
        DisplayCase{"OnATerminal", "", "", true, 100, 0, OneBigFile, ExpectEverything},
        DisplayCase{"NotWhenStandardErrorIsAFile", "", "2>stderr.txt", false},
        DisplayCase{"NotWithQuiet", "-q", "", false},
        DisplayCase{"FortyColumnsKeepWholeNumbers", "", "", true, 40, 0, OneBigFile,
                    [](const std::string& line) {
                      ExpectWholeParts(line, "8\\.0 MiB");
                      EXPECT_NE(line.find("/8.0 MiB"), std::string::npos) << line;
                    }},
        DisplayCase{"TwentyColumnsKeepPercentAndTimeLeft", "", "", true, 20, 0, OneBigFile,
                    [](const std::string& line) {
                      static const std::regex Shape(R"(^\d{1,3}%  \d+:\d\d left$)");
                      EXPECT_TRUE(std::regex_match(line, Shape)) << line;
                    }},
        DisplayCase{"ANarrowerTerminalLeavesNoRowOfTheOldLine", "", "", true, 100, 30, OneBigFile,
                    [](const std::string& line) { ExpectWholeParts(line, "8\\.0 MiB"); }},
        DisplayCase{"ADeepFileBehindALeadCountsTheLeadAndNamesItsMember", "", "", true, 80, 0,
                    ADeepFileBehindALead,
                    [](const std::string& line) {
                      ExpectWholeParts(line, "8\\.0 MiB");     // 4 MiB asked for, 8 decoded
                      EXPECT_GE(std::stoi(line), 50) << line;  // the lead was done first
                      // The member it begins in, and the name losing its beginning.
                      const std::string end = "/ten/the-deep-file.bin";
                      EXPECT_NE(line.find("/s  2/4 ..."), std::string::npos) << line;
                      EXPECT_EQ(line.substr(line.size() - std::min(line.size(), end.size())), end);
                    }},
        // 84 bytes, but 64 columns: the name is shown whole where it fits.
        DisplayCase{"ANameBeyondAsciiIsShownWholeWhereItFits", "", "", true, 80, 0,
                    OneLatinNamedFile,
                    [](const std::string& line) {
                      ExpectWholeParts(line, "8\\.0 MiB");
                      EXPECT_NE(line.find("/s  " + LatinNameShown), std::string::npos) << line;
                    }}),
    [](const testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

// -c on a terminal: the line of the bytes compressed so far, erased once the cabinet is made.
// The run is held up by being stopped for 0.3 s after every 0.05 s it runs, so that it lasts
// past the second before the line is shown, whatever the machine's speed.
TEST(CreationProgressInATerminalTest, ShownWhileCompressingAndErasedAtTheEnd) {
  ASSERT_EQ(std::system("command -v tmux >/dev/null"), 0)
      << "tmux is needed (scripts/install-deps)";
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir / "big.bin", RandomBytes(16u << 20, 10)));
  ASSERT_TRUE(WriteWholeFile(
      dir / "run.sh",
      ToBytes(
          "\"$1\" -c -T1 new.cab big.bin &\n"
          "pid=$!\n"
          "while sleep 0.05 && kill -STOP $pid 2>/dev/null; do sleep 0.3; kill -CONT $pid; done\n"
          "wait $pid\n"
          "echo \"finished $?\"\n")));
  Terminal terminal(100);
  ASSERT_TRUE(terminal.started());
  terminal.Type("cd " + Quoted(dir.path()) + " && bash run.sh " + Quoted(QUILLO_CAB_PROGRAM));
  std::vector<std::string> seen;
  std::string screen =
      terminal.ScreenOnceFinished(std::chrono::seconds(30), [&seen](const std::string& shown) {
        const std::vector<std::string> lines = ProgressLines(shown);
        seen.insert(seen.end(), lines.begin(), lines.end());
      });
  ASSERT_NE(screen.find("finished "), std::string::npos) << screen;
  screen = terminal.Screen();
  EXPECT_NE(screen.find("finished 0"), std::string::npos) << screen;
  EXPECT_TRUE(ProgressLines(screen).empty()) << "not erased:\n" << screen;
  EXPECT_FALSE(seen.empty()) << screen;
  for (const std::string& line : seen) {
    EXPECT_LT(line.size(), 100u) << line;
    ExpectWholeParts(line, "16\\.0 MiB");
    EXPECT_NE(line.find("/16.0 MiB"), std::string::npos) << line;
  }
  EXPECT_TRUE(ReadWholeFile(dir / "new.cab").has_value());
}

// --stored-names on a terminal: the backslashes and an ISO-8859-1 letter as stored, the escape
// character shown as text instead of acting on the terminal.
TEST(StoredNamesInATerminalTest, KeepBackslashesAndShowControlsAsText) {
  ASSERT_EQ(std::system("command -v tmux >/dev/null"), 0)
      << "tmux is needed (scripts/install-deps)";
  TempDir dir;
  CabinetBuilder cabinet;
  cabinet.AddFolderWithFiles(
      TypeStored, {{"dir\\sub\\plain.txt", ToBytes("a")}, {"esc\x1B[2Jcleared.txt", ToBytes("b")}});
  ASSERT_TRUE(WriteWholeFile(dir / "odd.cab", cabinet.Build()));
  Terminal terminal(100);
  ASSERT_TRUE(terminal.started());
  terminal.Type("cd " + Quoted(dir.path()) + " && " + Quoted(QUILLO_CAB_PROGRAM) +
                " -l --stored-names odd.cab; echo \"finished $?\"");
  const std::string screen = terminal.ScreenOnceFinished(std::chrono::seconds(10));
  EXPECT_NE(screen.find("\ndir\\sub\\plain.txt\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\nesc\\x1B[2Jcleared.txt\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("finished 0"), std::string::npos) << screen;
}

}  // namespace
}  // namespace quillo::test
