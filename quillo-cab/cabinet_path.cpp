/*
 * Says what stands at a path that would not open as a cabinet, going by its file type; an empty
 * answer leaves the explanation to the caller.
 */
#include "quillo-cab/cabinet_path.h"

#include <sys/stat.h>

#include <cerrno>

namespace quillo::cabtool {

std::string CabinetPathProblem(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT && path == "-")
      return "not found (a cabinet is read from a file, not from standard input)";
    return "";
  }
  if (S_ISDIR(status.st_mode)) return "is a directory";
  if (!S_ISREG(status.st_mode)) return "is not a regular file";
  return "";
}

}  // namespace quillo::cabtool
