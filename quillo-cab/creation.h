// quillo-cab -c: a cabinet, or a set of them, made of files and directory trees.
#pragma once

#include "quillo-cab/options.h"
#include "quillo-cab/report.h"

namespace quillo::cabtool {

// Makes options.cabinet of the FILEs and DIRs in options.patterns.
//
// Directories are recursed; each file is stored under its path relative to the directory
// argument (a FILE argument under its last component), with `\` separators, and all files are
// stored sorted by that name (bytewise), so the same tree gives the same cabinet. A symbolic
// link given as an argument is followed; inside a directory, links and anything but regular
// files and directories are not stored (a problem each: exit status 1). The stored time is the
// last-write time (UTC), no later than SOURCE_DATE_EPOCH when that is set; the attributes are
// archive, and read-only for a file without any write permission.
//
// Refused before anything is written (exit status 2): a name that cannot be stored (more than
// 255 bytes, not UTF-8), two files of the same stored name, an argument that cannot be read, a
// member of the output that is one of the inputs, and one that exists already without --force.
// Each member is written to a temporary file and takes its name only when the whole set is
// complete; a failure, or SIGINT, SIGTERM or SIGHUP, leaves nothing behind (after a signal the
// tool ends as the signal ends it).
void CreateCabinet(const ToolOptions& options, Report* report);

}  // namespace quillo::cabtool
