// The command line of quillo-cab: what to do, on which cabinet, with which files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "quillo-cab/creation_options.h"

namespace quillo::cabtool {

enum class Mode { Extract, List, Test, Info, Pipe, Create };

enum class Verbosity { Quiet, Normal, Verbose };

// What extraction does with a file whose name is taken already.
enum class Existing {
  Replace,     // the default
  Keep,        // -k: left as it is, and each one reported (exit status 1)
  SkipSilent,  // -n: left as it is, silently (exit status 0)
};

struct ToolOptions {
  Mode mode = Mode::Extract;
  std::string directory = ".";  // where to extract
  bool json = false;
  bool storedNames = false;  // -l: the stored names only, one a line
  Existing existing = Existing::Replace;
  bool junkPaths = false;      // -j: every file straight into the directory
  size_t stripComponents = 0;  // leading folders dropped from each name
  Verbosity verbosity = Verbosity::Normal;
  std::string cabinet;
  std::vector<std::string> patterns;  // none: every file; with -c the FILEs and DIRs
  std::vector<std::string> excludes;  // --exclude, matched as patterns are
  CreationOptions creation;           // -c only
};

enum class ParseOutcome { Run, Help, Version, UsageError };

// Reads argv with getopt_long. On UsageError `error` holds the reason (without the program's
// name). A later mode option replaces an earlier one only when they agree, so `-l -t` is a
// usage error, as is --json without -l, -t or -i, --stored-names without -l or with --json, or
// a missing CABINET. Of -k and -n the silent one wins, whatever their order.
ParseOutcome ParseOptions(int argc, char** argv, ToolOptions* options, std::string* error);

// The text of --help.
const char* UsageText();

}  // namespace quillo::cabtool
