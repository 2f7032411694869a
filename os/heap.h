// The process heap.
#pragma once

#include <cstdint>

namespace quillo::os {

// A new block of `size` bytes (size 0 gives a valid, distinct block), or null when memory is
// exhausted. No retry, no out-of-memory handler.
void* HeapAllocate(uint32_t size);
// Returns a block from HeapAllocate; null is ignored.
void HeapRelease(void* block);

}  // namespace quillo::os
