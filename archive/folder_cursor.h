// Decoding a set folder block by block across its cabinets, and serving an entry's bytes from
// it (internal to archive/).
//
// One cursor per Archive. Entries of a folder served in the order of their bytes decode the
// folder once; an entry that lies before the block in hand restarts the folder from its first
// block, in whichever cabinet that is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive_state.h"

namespace quillo::archive {

// Receives the entry's bytes in order; anything but ArchiveOk stops the serving with that
// result, which the sink has recorded itself.
using ByteSink = ArchiveResult (*)(Archive* archive, void* context, const uint8_t* data,
                                   size_t size);

// Gives entry `index` (in range) to `sink`: decodes its folder as far as needed, verifying every
// checksum, and records the first cause of a failure with its place.
ArchiveResult ServeEntry(Archive* archive, size_t index, ByteSink sink, void* context);

// Frees the decoder, if one was made.
void ReleaseDecoding(Archive* archive);

}  // namespace quillo::archive
