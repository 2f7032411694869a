/*
 * Makes a cabinet, or a split set, from the files and directories named on the command line.
 * CreateCabinet settles the time limit, gathers the inputs and checks the names to be written, so
 * that these refusals come before a writer exists. It then adds each input and calls WriterFinish,
 * during which the progress callback reads the signal handler's flag and turns it into a stop. The
 * inputs stay in one sorted vector, whose indexes also name the file in a writer's error.
 */
#include "quillo-cab/creation.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/identity.h"
#include "os/signal_ending.h"
#include "os/source_tree.h"
#include "os/terminal.h"
#include "quillo-cab/printable.h"
#include "quillo-cab/progress.h"
#include "writer/writer.h"

namespace quillo::cabtool {
namespace {

constexpr uint16_t ArchiveAttribute = 0x20;
constexpr uint16_t ReadOnlyAttribute = 0x01;

// One file to store. The status taken while collecting serves later for the overwrite check, the
// sizes, the time and the read-only attribute.
struct Input {
  std::string path;
  std::string storedName;
  os::SourceStatus status;
};

// The signal that asked the run to stop, or 0: set by the handler, read between blocks. A
// handler can reach nothing but such a process-wide flag.
volatile sig_atomic_t stopSignal = 0;

void AskToStop(int signalNumber) {
  stopSignal = signalNumber;
}

// While a cabinet is being made, SIGINT, SIGTERM and SIGHUP stop it at the next block; the
// writer then removes every temporary file and the run ends as the signal would have ended it.
// A signal ignored when the tool started stays ignored.
class StopOnSignals {
 public:
  StopOnSignals() {
    for (int i = 0; i < 3; ++i) {
      struct sigaction action {};
      action.sa_handler = AskToStop;
      sigemptyset(&action.sa_mask);
      // The former action is read before anything is installed: it tells whether the signal is
      // ignored, and the destructor puts it back.
      sigaction(Signals[i], nullptr, &before_[i]);
      if (before_[i].sa_handler != SIG_IGN) sigaction(Signals[i], &action, nullptr);
    }
  }
  ~StopOnSignals() {
    for (int i = 0; i < 3; ++i)
      sigaction(Signals[i], &before_[i], nullptr);
  }
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  static constexpr int Signals[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction before_[3];
};

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string LastComponent(std::string path) {
  // Trailing slashes go first, so that docs/ gives docs and not an empty name.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every regular file below `top`, stored relative to it; what cannot be stored is a problem.
void CollectTree(const std::string& top, const std::string& cabinet, std::vector<Input>* inputs,
                 Report* report) {
  // A stack of directories still to list takes the place of recursion. The top starts with an
  // empty prefix, so its own name is not stored: below docs, the file docs/a/b.txt is stored as
  // a\b.txt.
  std::vector<std::pair<std::string, std::string>> pending = {{top, ""}};  // path, stored prefix
  while (!pending.empty()) {
    // Copies, not references: the entry is popped next, and emplace_back below may move the
    // vector's storage.
    const auto [directory, prefix] = pending.back();
    pending.pop_back();
    std::vector<std::string> names;
    if (!os::ListDirectory(directory.c_str(), &names)) {
      report->Problem(cabinet, directory, std::string("cannot read: ") + std::strerror(errno));
      continue;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path = directory + (directory.back() == '/' ? "" : "/") + name;
      Input input{path, prefix + name, {}};
      // Links are not followed here, so a link to a directory cannot lead the walk round in a
      // circle; an argument given on the command line is followed.
      if (!os::StatusOfSource(path.c_str(), false, &input.status)) {
        report->Problem(cabinet, path, std::string("cannot read: ") + std::strerror(errno));
      } else if (input.status.kind == os::SourceKind::Directory) {
        pending.emplace_back(path, prefix + name + "\\");
      } else if (input.status.kind == os::SourceKind::RegularFile) {
        inputs->push_back(std::move(input));
      } else if (input.status.kind == os::SourceKind::SymbolicLink) {
        report->Problem(cabinet, path, "a symbolic link: not stored");
      } else {
        report->Problem(cabinet, path, "not a regular file or directory: not stored");
      }
    }
  }
}

// The inputs named on the command line; false (with the problem reported) when one cannot be
// read at all.
bool CollectInputs(const ToolOptions& options, std::vector<Input>* inputs, Report* report) {
  for (const std::string& argument : options.patterns) {
    Input input{argument, LastComponent(argument), {}};
    if (!os::StatusOfSource(argument.c_str(), true, &input.status)) {
      report->Fatal(options.cabinet, argument + ": cannot read: " + std::strerror(errno));
      return false;
    }
    if (input.status.kind == os::SourceKind::Directory) {
      CollectTree(argument, options.cabinet, inputs, report);
    } else if (input.status.kind == os::SourceKind::RegularFile) {
      inputs->push_back(std::move(input));
    } else {
      report->Fatal(options.cabinet, argument + ": not a regular file or directory");
      return false;
    }
  }
  // Sorting makes equal stored names neighbours, so one pass finds them, e.g. x/a.txt and y/a.txt,
  // both stored as a.txt. It also fixes the order in which CreateCabinet adds the files.
  std::sort(inputs->begin(), inputs->end(),
            [](const Input& a, const Input& b) { return a.storedName < b.storedName; });
  for (size_t i = 1; i < inputs->size(); ++i) {
    if ((*inputs)[i].storedName == (*inputs)[i - 1].storedName) {
      report->Fatal(options.cabinet, "two files would be stored as " + (*inputs)[i].storedName +
                                         ": " + (*inputs)[i - 1].path + " and " +
                                         (*inputs)[i].path);
      return false;
    }
  }
  return true;
}

// The members the set may have: the existing ones under its names, and as many more as its
// bytes could fill if nothing were compressed.
bool CheckOutputs(const ToolOptions& options, const std::vector<Input>& inputs, Report* report) {
  const CreationOptions& creation = options.creation;
  uint64_t total = 0;
  for (const Input& input : inputs)
    total += input.status.size + 16 + input.storedName.size() + 1;
  // Members are taken to be half full, with two more added: 3,000,000 bytes split at 1,000,000
  // give 8 names to check. The max keeps a split of 1, whose half is 0, from dividing by zero.
  const uint64_t likely =
      creation.split == 0 ? 1 : total / std::max<uint64_t>(1, creation.split / 2) + 2;
  const std::string directory = DirectoryOf(options.cabinet);
  const std::string base = LastComponent(options.cabinet);
  for (uint32_t index = 0;; ++index) {
    char name[256];
    if (WriterMemberName(base.c_str(), index, creation.split != 0, name) != 0) {
      report->Fatal(options.cabinet, "the name of a member would pass 255 bytes");
      return false;
    }
    const std::string path = directory + name;
    os::SourceStatus status;
    const bool exists = os::StatusOfSource(path.c_str(), false, &status);
    // A missing name ends the search only from index `likely` on; below it gaps are passed over,
    // since a later member may still exist. Existing members beyond it are checked up to the first
    // gap.
    if (!exists && (index >= likely || creation.split == 0)) return true;
    if (!exists) continue;
    // Both what stands at the name and what a link there leads to are compared with the inputs, by
    // identity and not by path text. This comes before the --force test, so --force does not lift
    // it.
    os::SourceStatus target = status;
    os::StatusOfSource(path.c_str(), true, &target);
    for (const Input& input : inputs) {
      if (input.status.identity == target.identity || input.status.identity == status.identity) {
        report->Fatal(path, "the cabinet would be written over one of its own inputs");
        return false;
      }
    }
    if (!creation.force) {
      report->Fatal(path, "exists already (--force replaces it)");
      return false;
    }
    if (creation.split == 0) return true;
  }
}

// SOURCE_DATE_EPOCH, when it is set: the latest time stored. False for a value that is not a
// whole number of seconds.
bool LatestTime(int64_t* latest, bool* clamp) {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  *clamp = text != nullptr;
  if (text == nullptr) return true;
  char* end = nullptr;
  // strtoll leaves errno alone on success, so it is cleared first to recognise an overflow. An
  // empty value, 12x or a number out of range is refused; a negative one is accepted.
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return false;
  *latest = value;
  return true;
}

struct ProgressState {
  ProgressDisplay* display;
  uint64_t shown;
};

// The writer's callback. `done` is a running total while the display takes increments: 100 and
// then 250 advance it by 100 and 150. Answering 1 asks the writer to stop, which CreateCabinet
// recognises by WriterAborted together with the flag.
int32_t ShowProgress(void* context, uint64_t done, uint64_t) {
  auto* state = static_cast<ProgressState*>(context);
  if (done > state->shown) state->display->Advance(done - state->shown);
  state->shown = done;
  return stopSignal != 0 ? 1 : 0;
}

// Owns the writer.
struct WriterHandle {
  Writer* writer = nullptr;
  ~WriterHandle() { WriterClose(writer); }
};

// The error's file number is used as an index into `inputs`, which fits because CreateCabinet adds
// them in vector order; the vector must not be reordered in between.
std::string FailureText(const Writer* writer, const std::vector<Input>& inputs,
                        WriterResult result) {
  const WriterError* error = WriterLastError(writer);
  std::string text;
  if (error != nullptr && error->file >= 0 && static_cast<size_t>(error->file) < inputs.size())
    text = inputs[static_cast<size_t>(error->file)].path + ": ";
  text += WriterResultText(result);
  if (error != nullptr && error->systemError != 0)
    text += std::string(": ") + std::strerror(error->systemError);
  return text;
}

}  // namespace

void CreateCabinet(const ToolOptions& options, Report* report) {
  const CreationOptions& creation = options.creation;
  int64_t latest = 0;
  bool clamp = false;
  if (!LatestTime(&latest, &clamp)) {
    report->Fatal("", "SOURCE_DATE_EPOCH is not a number of seconds");
    return;
  }
  std::vector<Input> inputs;
  if (!CollectInputs(options, &inputs, report) || !CheckOutputs(options, inputs, report)) return;

  WriterOptions writerOptions = WriterDefaultOptions();
  writerOptions.method = creation.method;
  writerOptions.level = creation.level;
  writerOptions.threads = creation.threads;
  writerOptions.folderSizeThreshold = creation.folderSize;
  writerOptions.maxCabinetSize = creation.split;
  writerOptions.headerReserve = creation.headerReserve;
  writerOptions.folderReserve = creation.folderReserve;
  writerOptions.dataReserve = creation.dataReserve;
  writerOptions.hasSetId = creation.hasSetId ? 1 : 0;
  writerOptions.setId = creation.setId;
  writerOptions.diskName = creation.diskName.c_str();
  uint64_t total = 0;
  for (const Input& input : inputs)
    total += input.status.size;
  ProgressDisplay display(options.verbosity != Verbosity::Quiet && os::IsTerminal(STDERR_FILENO),
                          total);
  // The display is local and the report is not, so every way out below takes the pointer back
  // first.
  report->SetProgress(&display);
  ProgressState progress{&display, 0};
  writerOptions.progress = ShowProgress;
  writerOptions.progressContext = &progress;

  // Declared after the display and its state, so that the writer is closed before what its
  // callback points to is gone.
  WriterHandle handle;
  WriterResult result =
      WriterCreate(options.cabinet.c_str(), &writerOptions, creation.force ? 1 : 0, &handle.writer);
  if (result != WriterOk) {
    // Saved at once, as the calls that follow may change errno.
    const int error = errno;
    report->SetProgress(nullptr);
    report->Fatal(options.cabinet, result == WriterWriteFailed
                                       ? std::string("cannot write: ") + std::strerror(error)
                                       : std::string(WriterResultText(result)));
    return;
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    // With a limit of 1000, a file time of 1500 is stored as 1000, and 800 stays 800.
    const int64_t time = clamp ? std::min(input.status.lastWrite, latest) : input.status.lastWrite;
    const uint16_t attributes =
        static_cast<uint16_t>(ArchiveAttribute | (input.status.writable ? 0 : ReadOnlyAttribute));
    const WriterFileInfo info{input.storedName.c_str(), time, attributes};
    result = WriterAddPath(handle.writer, &info, input.path.c_str());
    if (result != WriterOk) {
      report->SetProgress(nullptr);
      report->Fatal(options.cabinet, FailureText(handle.writer, inputs, result));
      return;
    }
    if (options.verbosity == Verbosity::Verbose)
      report->Note("adding " + Printable(input.storedName));
  }
  {
    // The handlers are in place for WriterFinish alone. The block ends before the result is
    // judged, so the former actions are back when EndAsTheSignalWould is called.
    StopOnSignals stopping;
    result = WriterFinish(handle.writer);
  }
  display.Finish();
  report->SetProgress(nullptr);
  if (result == WriterAborted && stopSignal != 0) {
    // Closed by hand, since a process ended by a signal runs no destructors; the null keeps
    // WriterHandle from closing the writer again should the call return.
    WriterClose(handle.writer);
    handle.writer = nullptr;
    os::EndAsTheSignalWould(stopSignal);
  }
  if (result != WriterOk) {
    report->Fatal(options.cabinet, FailureText(handle.writer, inputs, result));
    return;
  }
  if (options.verbosity == Verbosity::Verbose) {
    // The writer's names are joined to the directory of the cabinet path, so that each note shows
    // where the member lies.
    for (uint32_t i = 0; i < WriterCabinetCount(handle.writer); ++i)
      report->Note(std::string("wrote ") +
                   Printable(DirectoryOf(options.cabinet) + WriterCabinetName(handle.writer, i)));
  }
}

}  // namespace quillo::cabtool
