// What is at the path given as CABINET when it could not be opened as a cabinet file.
#pragma once

#include <string>

namespace quillo::cabtool {

// "is a directory" or "is not a regular file" (a FIFO, a device, a socket) for what the path
// names, following links; for a missing `-`, that a cabinet is not read from standard input;
// empty for anything else (a regular file, or nothing there).
std::string CabinetPathProblem(const std::string& path);

}  // namespace quillo::cabtool
