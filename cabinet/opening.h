// Opening a cabinet and reading its file records.
#pragma once

#include <cstdint>

#include "cabinet/context.h"

namespace quillo {

// Makes cabinetDir + `cabinet` the current cabinet: opens it twice (headerHandle with 0x8000,
// dataHandle with 0x8020, both permission 0x180), checks the header (and, unless expectedIndex
// is 0xFFFF, its set and index), learns or compares the reserve sizes, reads the neighbour
// names, notes folderTableStart, leaves headerHandle at the first file record, sets filesLeft
// and announces the cabinet. On false whatever was opened stays in the handles for the caller
// to close. A joined path that does not fit cabinetPath is CabinetNotFound.
bool OpenCabinet(DecoderContext* context, const char* cabinet, uint16_t expectedSetId,
                 uint16_t expectedIndex);

// Reads the file record at headerHandle's position into fileRecord and fileName.
bool ReadFileRecord(DecoderContext* context);

}  // namespace quillo
