// Reading folders and data blocks, following a folder into the next cabinets of a set.
#pragma once

#include <cstdint>

#include "cabinet/context.h"

namespace quillo {

// Data read once more in a cabinet (a folder gone back to, or folders sharing their blocks) are
// paid for by the files the run serves: a block read again costs its header, its stored bytes
// and its decoded bytes, and the run may spend at most DecodingAgainFactor times the sizes of
// the files it has begun to serve, besides DecodingAgainAllowance. A block that would cost more
// is CorruptCabinet, before its data are read, so the run's work stays linear in the bytes it
// reads for the first time and the bytes it writes.
//
// Starts a run's budget.
void StartDecodingAgainBudget(DecoderContext* context);
// Adds what the file in hand pays, counted before its bytes are written: a file that is not
// written whole ends the run, and up to then it has read its folder again at most once.
void PayForDecodingAgain(DecoderContext* context);

// Makes the folder of a file (its folderIndex as stored) current, with its first block in hand.
// For a file of size 0 (the file record in hand) whose folder's first block needs the next
// cabinet (none here, or a split block), or whose folder's data have been read already in this
// cabinet, an empty block is in hand instead, so that the file never causes a change of cabinet
// nor reads anything again; the folder is then no longer current.
bool SelectFolder(DecoderContext* context, uint16_t folderIndex);
// Makes the folder's next block the block in hand (joining a split block, changing cabinet).
bool NextDataBlock(DecoderContext* context);

}  // namespace quillo
