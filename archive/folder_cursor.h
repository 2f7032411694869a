// Decoding a set folder block by block across its cabinets, and serving an entry's bytes from
// it (internal to archive/).
//
// One cursor per Archive, shared by every extraction and reader. Entries of a folder served in
// the order of their bytes decode the folder once; an entry that lies before the block in hand
// restarts the folder from its first block, in whichever cabinet that is. A sink pushes the
// pieces; a reader pulls them: both go through NextPiece, the one decoding path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive_state.h"

namespace quillo::archive {

// Receives the entry's bytes in order; anything but ArchiveOk stops the serving with that
// result, which the sink has recorded itself.
using ByteSink = ArchiveResult (*)(Archive* archive, void* context, const uint8_t* data,
                                   size_t size);

// An entry's bytes as they are served: the part of its folder still to give, and the cursor's
// serial when it last stood for this range (another entry's serving changes it).
struct EntryRange {
  size_t entry;
  uint32_t folder;
  uint64_t position;
  uint64_t end;
  uint64_t serial;
};

// Starts serving entry `index` (in range): checks its folder and method, answers a failure it
// shares with an entry before it in the folder, and makes the cursor ready for its first byte
// (restarting the folder when needed). Records the first cause of a failure with its place.
ArchiveResult BeginEntry(Archive* archive, size_t index, EntryRange* range);

// The next at most `most` bytes of the range (*size, 0 at its end), pointing into the window
// until the cursor moves: decodes the folder as far as needed, verifying every checksum, and
// comes back to the range's place when another entry moved the cursor meanwhile.
ArchiveResult NextPiece(Archive* archive, EntryRange* range, size_t most, const uint8_t** data,
                        size_t* size);

// Gives entry `index` (in range) to `sink`: BeginEntry, then every piece in turn.
ArchiveResult ServeEntry(Archive* archive, size_t index, ByteSink sink, void* context);

// Frees the decoder, if one was made.
void ReleaseDecoding(Archive* archive);

}  // namespace quillo::archive
