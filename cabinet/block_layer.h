// Reading folders and data blocks, following a folder into the next cabinets of a set.
#pragma once

#include <cstdint>

#include "cabinet/context.h"

namespace quillo {

// Makes the folder of a file (its folderIndex as stored) current, with its first block in hand.
// For a file of size 0 (the file record in hand) whose folder's first block needs the next
// cabinet (none here, or a split block), an empty block is in hand instead, so that the file
// never causes a change of cabinet; after a split block the folder is no longer current.
bool SelectFolder(DecoderContext* context, uint16_t folderIndex);
// Loads folder record `index` of the current cabinet and places dataHandle at its first block.
bool ReadFolderRecord(DecoderContext* context, uint32_t index);
// Makes the folder's next block the block in hand (joining a split block, changing cabinet).
bool NextDataBlock(DecoderContext* context);
// Reads one data block header and its data into inputBuffer at offset firstPartSize.
bool ReadDataBlock(DecoderContext* context, uint16_t firstPartSize);
// Moves the run into the next cabinet of the set.
bool OpenNextCabinet(DecoderContext* context);

}  // namespace quillo
