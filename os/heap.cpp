#include "os/heap.h"

#include <cstdlib>

namespace quillo::os {

void* HeapAllocate(uint32_t size) {
  // The C heap may answer null for a size of 0; one byte keeps such a block valid and distinct.
  return std::malloc(size == 0 ? 1 : size);
}

void HeapRelease(void* block) {
  std::free(block);
}

}  // namespace quillo::os
