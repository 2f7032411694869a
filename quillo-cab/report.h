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
// whatever the verbosity; notes (the file names of -v, summaries) only without -q. Texts are
// passed through Printable. A progress display that is showing is erased before each line.
class Report {
 public:
  explicit Report(Verbosity verbosity) : verbosity_(verbosity) {}

  void SetProgress(ProgressDisplay* progress) { progress_ = progress; }

  // A file (or a cabinet) that could not be done while others were: exit status 1.
  void Problem(const std::string& cabinet, const std::string& file, const std::string& cause);
  // Nothing could be read, or the command line was wrong: exit status 2.
  void Fatal(const std::string& cabinet, const std::string& cause);

  // A line for standard output (listings, test results).
  void Output(const std::string& line);
  // A line for standard error that is not a problem, printed unless -q.
  void Note(const std::string& line);

  Verbosity verbosity() const { return verbosity_; }
  int ExitStatus() const { return status_; }

 private:
  void PauseProgress();

  Verbosity verbosity_;
  ProgressDisplay* progress_ = nullptr;
  int status_ = ExitSuccess;
};

}  // namespace quillo::cabtool
