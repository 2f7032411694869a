// The fixed codes' tables, evaluated once at compile time into read-only data.
#include "mszip/decode_table.h"

namespace quillo {

constexpr FixedDecodeTables fixedDecodeTables = BuildFixedDecodeTables();
static_assert(fixedDecodeTables.built);
static_assert(fixedDecodeTables.literalBits == LiteralRootBits &&
              fixedDecodeTables.distanceBits == DistanceRootBits);

}  // namespace quillo
