// The WriterOutput of WriterCreate: members as temporary files beside the path, renamed when the
// whole set is complete (internal to writer/).
#pragma once

#include <string>

#include "writer/writer.h"

namespace quillo::writer {

// An output into the directory of `path`, which must exist, or null when that directory cannot
// be opened. Released with ReleasePathOutput, which removes any temporary file left.
void* CreatePathOutput(const std::string& path, bool replace, WriterOutput* output);
void ReleasePathOutput(void* pathOutput);

}  // namespace quillo::writer
