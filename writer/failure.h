// Recording the first cause of a failure with the file and cabinet it concerns (internal).
#pragma once

#include <cstdint>

#include "writer/writer_state.h"

namespace quillo::writer {

inline constexpr int64_t NoFile = -1;
inline constexpr int32_t NoCabinet = -1;

// Starts a call: nothing is recorded.
void BeginCall(Writer* writer);

// Records `result` unless this call has recorded a cause already, and answers `result` so that
// the caller can pass it up.
WriterResult Fail(Writer* writer, WriterResult result, int64_t file = NoFile,
                  int32_t cabinet = NoCabinet, int32_t systemError = 0);

}  // namespace quillo::writer
