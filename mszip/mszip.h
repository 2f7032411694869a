// The MSZIP block decoder: one block of "CK" + deflate data (RFC 1951) per call, decoded into a
// caller's 32768-byte output buffer that doubles as the folder's history window.
//
// Contract:
// - Every block starts with "CK" and a fresh bit stream; only the output buffer carries history
//   from one call to the next, so the caller passes the same buffer, untouched by anyone else,
//   for every block of a folder. The buffer must be 32768 bytes whatever maxOutput is, and must
//   be initialised: a back-reference may read any of its bytes (one reaching before the folder's
//   data copies whatever the buffer holds, without error).
// - Decoding stops exactly at the output limit, also inside a stored block or a copy; the rest of
//   the block is ignored and the call succeeds. Past the end of the block's data the bit reader
//   gives zero bits.
// - Threads: every piece of decoding state lives in the instance (the bit reader, the window's
//   bookkeeping, the dynamic tables); the fixed tables are read-only data. Separate instances,
//   each with its own output buffer, may be used in separate threads at the same time. One
//   instance is used by one caller at a time: calls on it must not overlap, and a call is not
//   re-entrant. Instances with separate output buffers keep separate histories.
// - Memory: MszipCreate allocates the whole instance (about 77 KiB, 79,008 bytes on x86-64, of
//   which 64 KiB are the window MszipDecompress decodes in behind a copy of the caller's buffer)
//   through the caller's allocator; nothing is allocated while decoding. A caller that keeps the
//   history itself decodes without that copy through mszip/linear_window.h.
#pragma once

#include <cstdint>

#include "quillo/export.h"

namespace quillo {

using MszipAllocFn = void* (*)(uint32_t size);
using MszipFreeFn = void (*)(void* block);

enum MszipResult : int32_t {
  MszipOk = 0,
  MszipNoMemory = 1,      // MszipCreate: the allocator gave nothing
  MszipBadHandle = 2,     // the instance does not carry the tag "MDIC"
  MszipInputTooLong = 3,  // the block is longer than maxOutput + 12
  MszipDataError = 4,     // the block does not decode
};

inline constexpr uint32_t MszipWindowSize = 32768;
inline constexpr uint32_t MszipDecoderTag = 0x4349444D;  // "MDIC"

// Opaque; created by MszipCreate, released by MszipDestroy. It carries the tag MszipDecoderTag
// while alive.
struct MszipDecoder;

// Settles *maxOutput (0 or above 32768 becomes 32768), sets *inputSize = *maxOutput + 12 and,
// unless newDecoder is null, allocates an instance through `alloc` (*newDecoder is null when
// that fails and MszipNoMemory is answered). With newDecoder null nothing is allocated and
// alloc and free may be null.
QUILLO_MSZIP_API MszipResult MszipCreate(uint32_t* maxOutput, MszipAllocFn alloc, MszipFreeFn free,
                                         uint32_t* inputSize, MszipDecoder** newDecoder);

// Decodes one block of `blockLength` bytes into outputBuffer from its first byte. On entry
// *outputCount is the number of bytes wanted (limited further by maxOutput); on success it is the
// number written. On failure it is left unchanged and part of the block may have been written.
QUILLO_MSZIP_API MszipResult MszipDecompress(MszipDecoder* mszip, const uint8_t* block,
                                             uint32_t blockLength, uint8_t* outputBuffer,
                                             uint32_t* outputCount);

// Checks the tag; changes nothing else (the window is not cleared).
QUILLO_MSZIP_API MszipResult MszipReset(MszipDecoder* mszip);

// Clears the tag and frees the instance through the free given at creation.
QUILLO_MSZIP_API MszipResult MszipDestroy(MszipDecoder* mszip);

}  // namespace quillo
