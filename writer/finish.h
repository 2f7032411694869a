// Reading, compressing and laying out every block (internal to writer/).
#pragma once

#include "writer/writer_state.h"

namespace quillo::writer {

// Makes every cabinet through the writer's output (without calling its finish). The result,
// with its cause recorded.
WriterResult MakeCabinets(Writer* writer);

// The set id of a set whose id is not given: a hash of what is stored about every file and of
// the options that shape the cabinets, so the same inputs give the same id.
uint16_t DerivedSetId(const Writer* writer);

}  // namespace quillo::writer
