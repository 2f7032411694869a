// The command line of quillo-cab: what to do, on which cabinet, with which files.
#pragma once

#include <string>
#include <vector>

#include "quillo-cab/creation_options.h"

namespace quillo::cabtool {

enum class Mode { Extract, List, Test, Info, Pipe, Create };

enum class Verbosity { Quiet, Normal, Verbose };

struct ToolOptions {
  Mode mode = Mode::Extract;
  std::string directory = ".";  // where to extract
  bool json = false;
  bool keep = false;  // never replace an existing file
  Verbosity verbosity = Verbosity::Normal;
  std::string cabinet;
  std::vector<std::string> patterns;  // none: every file; with -c the FILEs and DIRs
  CreationOptions creation;           // -c only
};

enum class ParseOutcome { Run, Help, Version, UsageError };

// Reads argv with getopt_long. On UsageError `error` holds the reason (without the program's
// name). A later mode option replaces an earlier one only when they agree, so `-l -t` is a
// usage error, as is --json without -l, -t or -i, or a missing CABINET.
ParseOutcome ParseOptions(int argc, char** argv, ToolOptions* options, std::string* error);

// The text of --help.
const char* UsageText();

}  // namespace quillo::cabtool
