#include "quillo-cab/report.h"

#include <cstdio>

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
  line += cause + "\n";
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
  if (status_ < ExitSomeFailed) status_ = ExitSomeFailed;
}

void Report::Fatal(const std::string& cabinet, const std::string& cause) {
  PauseProgress();
  const std::string line =
      "quillo-cab: " + (cabinet.empty() ? "" : Printable(cabinet) + ": ") + cause + "\n";
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
  status_ = ExitNothingRead;
}

void Report::Output(const std::string& line) {
  PauseProgress();
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
}

void Report::Note(const std::string& line) {
  if (verbosity_ == Verbosity::Quiet) return;
  PauseProgress();
  std::fflush(stdout);
  std::fputs(("quillo-cab: " + line + "\n").c_str(), stderr);
}

}  // namespace quillo::cabtool
