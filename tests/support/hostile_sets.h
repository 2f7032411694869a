// Sets made to cost an archive reader work, shared by the archive tests (small sizes, with
// counted opens and reads) and the benchmarks (large ones, timed): each stays small on disk
// while a careless reader's work or memory grows much faster than it.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/cabinet_builder.h"

namespace quillo::test {

// `cabinets` cabinets (at least 2) of one set sharing one stored folder whose parts hold no
// data block except in the last cabinet, which holds two blocks of 32768 bytes. Every cabinet
// after the first lists its records as continued from the previous one; `records` file records
// in all, spread over the cabinets. With `overlapping`, each record covers the folder's first
// 32769 bytes (both blocks); otherwise the records are single bytes spread evenly over both
// blocks in order (records <= 65536).
std::vector<BuiltCabinet> EmptyPartChain(uint32_t cabinets, uint32_t records, bool overlapping);

// One cabinet of one MSZIP folder of `blocks` blocks that each decode to 32768 zero bytes
// (about 60 bytes each), with `records` records that each cover the whole folder.
Bytes OverlappingZeroFolder(uint32_t blocks, uint32_t records);

// `cabinets` cabinets of one set, each with its own stored folder and `recordsPerCabinet` file
// records (at most 65535) of one-letter names, record r the 1 byte at offset r.
std::vector<BuiltCabinet> ManyRecordSet(uint32_t cabinets, uint32_t recordsPerCabinet);

}  // namespace quillo::test
