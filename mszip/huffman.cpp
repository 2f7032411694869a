// The fixed codes' tables, evaluated once at compile time into read-only data.
#include "mszip/huffman.h"

namespace quillo {

constexpr FixedTables fixedTables = BuildFixedTables();
static_assert(fixedTables.result == TableComplete);
static_assert(fixedTables.literalBits == FixedLiteralBits &&
              fixedTables.distanceBits == FixedDistanceBits);

}  // namespace quillo
