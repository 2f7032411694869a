// A shared library that uses the decoder inside: its one export answers the decoder's version
// and the checksum of a small block.
#include <cstdint>

#include "cabinet/checksum.h"
#include "quillo/version.h"

extern "C" __attribute__((visibility("default"))) const char* PluginDecoderVersion(uint32_t* sum) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  *sum = quillo::ComputeChecksum(bytes, 4, 0);
  return quillo::Version();
}
