/*
 * Puts a run's messages on standard error and its results on standard output, and works out the
 * exit status from what went wrong. Before a message goes out, the progress line is erased and
 * standard output is flushed and checked, so that the two streams keep their order on a shared
 * terminal. The first failed write to standard output becomes a problem itself and ends further
 * writes there. Finish has to come last, because it closes the stream.
 */
#include "quillo-cab/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quillo-cab/printable.h"
#include "quillo-cab/progress.h"

namespace quillo::cabtool {

void Report::PauseProgress() {
  if (progress_ != nullptr) progress_->Interrupt();
}

void Report::Problem(const std::string& cabinet, const std::string& file,
                     const std::string& cause) {
  PauseProgress();
  std::string line = "quillo-cab: " + Printable(cabinet) + ": ";
  if (!file.empty()) line += Printable(file) + ": ";
  line += Printable(cause) + "\n";
  if (!outputFailed_) std::fflush(stdout);  // the lines before it come before it
  CheckOutput();
  std::fputs(line.c_str(), stderr);
  // Only raised, so the 2 set by an earlier Fatal is not lowered to 1.
  if (status_ < ExitSomeFailed) status_ = ExitSomeFailed;
}

void Report::Fatal(const std::string& cabinet, const std::string& cause) {
  PauseProgress();
  const std::string line =
      "quillo-cab: " + (cabinet.empty() ? "" : Printable(cabinet) + ": ") + Printable(cause) + "\n";
  if (!outputFailed_) std::fflush(stdout);
  CheckOutput();
  std::fputs(line.c_str(), stderr);
  status_ = ExitNothingRead;
}

void Report::OutputProblem(int error) {
  // Set before Problem is called: Problem calls CheckOutput, and with the flag still false the two
  // would call each other without end.
  outputFailed_ = true;
  Problem("standard output", "", std::string("cannot write: ") + std::strerror(error));
}

// Whether standard output still takes what is written; the first failure is reported.
bool Report::CheckOutput() {
  if (outputFailed_) return false;
  if (std::ferror(stdout) == 0) return true;
  OutputProblem(errno != 0 ? errno : EIO);
  return false;
}

bool Report::Output(const std::string& line) {
  if (outputFailed_) return false;
  PauseProgress();
  // Cleared after the progress line is erased, so that a number left by earlier calls is not
  // reported as the cause of this write's failure.
  errno = 0;
  wrote_ = true;
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  return CheckOutput();
}

bool Report::Write(const std::string& text) {
  if (outputFailed_) return false;
  errno = 0;
  wrote_ = true;
  std::fwrite(text.data(), 1, text.size(), stdout);
  return CheckOutput();
}

void Report::Note(const std::string& line) {
  if (verbosity_ == Verbosity::Quiet) return;
  PauseProgress();
  if (!outputFailed_) std::fflush(stdout);
  CheckOutput();
  std::fputs((line + "\n").c_str(), stderr);
}

int Report::Finish() {
  PauseProgress();
  if (!outputFailed_) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    // Kept before fclose, which may change errno.
    const int flushError = errno;
    errno = 0;
    const bool closed = std::fclose(stdout) == 0;
    const int closeError = errno;
    // A standard output closed before the run fails its close too; that is a failure only when
    // something was to be written there.
    if (!flushed) {
      OutputProblem(flushError != 0 ? flushError : EIO);
    } else if (!closed && (wrote_ || closeError != EBADF)) {
      OutputProblem(closeError != 0 ? closeError : EIO);
    }
  }
  std::fflush(stderr);
  return status_;
}

}  // namespace quillo::cabtool
