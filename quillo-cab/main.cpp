// quillo-cab's entry: everything happens in RunTool; an exception that escapes it (the JSON
// library's, or memory exhausted) ends the run as nothing could be done.
#include <cstdio>
#include <exception>

#include "quillo-cab/report.h"
#include "quillo-cab/tool.h"

int main(int argc, char** argv) {
  try {
    return quillo::cabtool::RunTool(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "quillo-cab: %s\n", failure.what());
    return quillo::cabtool::ExitNothingRead;
  }
}
