// POSIX start-up: the program's arguments, joined by single spaces, are the command tail (as
// on the original command line, a path with a space cannot be given). Nothing is printed and
// the exit code is the entry function's, always 0, also when anything went wrong here.
#include <exception>
#include <string>

#include "quillo-app/shell.h"
#include "host/process.h"
#include "host/window.h"

int main(int argc, char** argv) {
  try {
    quillo::host::IgnoreBrokenPipes();
    std::string commandTail;
    for (int i = 1; i < argc; ++i) {
      if (i > 1) commandTail += ' ';
      commandTail += argv[i];
    }
    return quillo::QuilloMain(nullptr, nullptr, commandTail.c_str(), quillo::host::SW_SHOWDEFAULT);
  } catch (...) {
    return 0;
  }
}
