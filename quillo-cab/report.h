// What quillo-cab prints besides its listings, and the exit status that follows from it.
#pragma once

#include <string>

#include "quillo-cab/options.h"

namespace quillo::cabtool {

class ProgressDisplay;

// Exit statuses.
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitSomeFailed = 1;   // some files could not be listed, tested or extracted
inline constexpr int ExitNothingRead = 2;  // a usage error, or no cabinet could be read

// Collects the outcome of a run. Every problem is one line on standard error,
// "quillo-cab: CABINET: FILE: CAUSE" (FILE left out when no file is concerned), printed
// whatever the verbosity; the names of -p -v go there too, unless -q, without the prefix that
// marks problems. Every text of a problem (the cabinet, the file and the cause, which may hold
// parts of stored names) is passed through Printable here; lines for standard output are
// printed as given, so their callers make names printable. A progress display that is showing
// is erased before each line.
//
// Standard output is checked: the first write to it that fails is a problem ("standard output:
// cannot write: ..."), reported once, and from then on Output answers false so that the run can
// stop; Finish flushes and closes it and reports a failure there the same way.
class Report {
 public:
  explicit Report(Verbosity verbosity) : verbosity_(verbosity) {}

  void SetProgress(ProgressDisplay* progress) { progress_ = progress; }

  // A file (or a cabinet) that could not be done while others were: exit status 1.
  void Problem(const std::string& cabinet, const std::string& file, const std::string& cause);
  // Nothing could be read, or the command line was wrong: exit status 2.
  void Fatal(const std::string& cabinet, const std::string& cause);

  // A line for standard output (listings, test results); false once standard output failed.
  bool Output(const std::string& line);
  // Text for standard output as it is (a piece of a JSON document); false once it failed.
  bool Write(const std::string& text);
  // A line for standard error that is not a problem, printed unless -q.
  void Note(const std::string& line);

  // Flushes and closes standard output; answers the exit status.
  int Finish();

  Verbosity verbosity() const { return verbosity_; }
  int ExitStatus() const { return status_; }
  bool OutputFailed() const { return outputFailed_; }

 private:
  void PauseProgress();
  bool CheckOutput();
  void OutputProblem(int error);

  Verbosity verbosity_;
  ProgressDisplay* progress_ = nullptr;
  int status_ = ExitSuccess;
  bool outputFailed_ = false;
  bool wrote_ = false;  // anything at all was given to standard output
};

}  // namespace quillo::cabtool
