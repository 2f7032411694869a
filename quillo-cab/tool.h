// quillo-cab: extract, list, test or describe a cabinet or a whole set, for people and scripts.
#pragma once

namespace quillo::cabtool {

// Runs the tool on its command line and answers the exit status: 0 when everything asked for
// succeeded, 1 when some files could not be listed, tested or extracted while the others were
// done, 2 for a usage error or when nothing could be read.
int RunTool(int argc, char** argv);

}  // namespace quillo::cabtool
