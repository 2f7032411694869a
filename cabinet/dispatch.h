// The decompressor and block buffers of the current compression type.
//
// Invariant: a compressionType naming a decoded method of cabinet/methods.h -> inputBuffer and
// outputBuffer allocated at that method's sizes, and decoder when the method makes one; low 4
// bits 15 (CompressUnset) -> nothing held. A type naming no decoded method is never left
// current: a failed set-up ends with compressionType = CompressUnset. Allocation order is input
// buffer, output buffer, decoder; release order is decoder, input buffer, output buffer.
#pragma once

#include <cstdint>

#include "cabinet/context.h"

namespace quillo {

// Makes `type` current; the same whole word changes nothing.
bool SetCompressionType(uint16_t type, DecoderContext* context);
// Prepares the current decompressor for the first block of another folder.
bool ResetDecompressor(DecoderContext* context);
// Decodes the block in inputBuffer (its compressedSize from the block in hand) and reports the
// number of bytes produced in *size; does not compare it with uncompressedSize. The bytes are then
// at DecodedBytes: an MSZIP block is decoded into outputBuffer, a stored block stays where it was
// read.
bool DecompressBlock(DecoderContext* context, uint16_t* size);
// The first decoded byte of the block in hand, meaningful after DecompressBlock succeeded and
// until the next block is read. A stored block is written out from inputBuffer itself: a copy
// into outputBuffer would give the same bytes at the cost of moving each of them once more.
const uint8_t* DecodedBytes(const DecoderContext* context);

}  // namespace quillo
