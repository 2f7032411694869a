// Decoding MSZIP blocks into a linear window, the fast way for a caller that keeps the folder's
// history itself: the block's bytes are written after the history instead of over it, so that a
// back-reference needs no test of where its source lies.
//
// Contract (beside mszip.h's, which it follows but for the buffer):
// - MszipDecompressLinear decodes one block with the rules of MszipDecompress into `output`,
//   whose 32768 bytes before it are the folder's history (a back-reference reaching before the
//   block's first byte reads them, whatever they hold). From `output` on there must be room for
//   the limit (the smaller of *outputCount and maxOutput) and MszipOutputSlack bytes more: the
//   call may write any of them, the block's bytes up to *outputCount being what it answers.
//   Nothing before `output` is written.
// - A linear buffer of MszipLinearBufferSize bytes holds a folder's blocks one after another
//   behind their history; MszipNextBlockOffset says where the next block goes, and moves the
//   history to the front when the buffer's end comes near. The 32768 bytes before that offset
//   are then exactly the history MszipDecompress would have read in its own buffer for the
//   same blocks: after a block shorter than 32768 bytes the history goes on with the bytes the
//   block did not overwrite there (which the call copies behind the block), the same for bytes
//   a caller placed at an offset itself (stored data).
// - Threads, memory and errors as in mszip.h; the buffer belongs to the caller.
#pragma once

#include <cstdint>

#include "mszip/mszip.h"
#include "quillo/export.h"

namespace quillo {

// Bytes past the limit that MszipDecompressLinear may write.
inline constexpr uint32_t MszipOutputSlack = 32;

// Blocks decoded between two moves of the history in a linear buffer: a move copies 32768
// bytes, so each block pays a quarter of that.
inline constexpr uint32_t MszipLinearBlocks = 4;
inline constexpr uint32_t MszipLinearBufferSize =
    MszipWindowSize * (1 + MszipLinearBlocks) + MszipOutputSlack;

QUILLO_MSZIP_API MszipResult MszipDecompressLinear(MszipDecoder* mszip, const uint8_t* block,
                                                   uint32_t blockLength, uint8_t* output,
                                                   uint32_t* outputCount);

// In a linear buffer of MszipLinearBufferSize bytes whose block in hand starts at `offset` (an
// answer of this call) and holds `blockSize` bytes (at most 32768; 0 for a block that failed,
// which leaves the history as it was), answers where the next block goes: at least 32768, with
// room for a block and the slack behind it. It may move bytes of the buffer, the block in hand's
// among them. A fresh buffer whose first 32768 bytes are the history starts with offset 0 and
// blockSize 32768.
QUILLO_MSZIP_API uint32_t MszipNextBlockOffset(uint8_t* buffer, uint32_t offset,
                                               uint32_t blockSize);

}  // namespace quillo
