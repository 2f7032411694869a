// The MSZIP entry points and the walk over the deflate blocks of one MSZIP block.
#include <cassert>
#include <cstring>

#include "mszip/decoder_state.h"
#include "mszip/linear_window.h"
#include "mszip/mszip.h"

namespace quillo {

namespace {

constexpr uint32_t SignatureSize = 2;  // "CK"
constexpr uint32_t SlackBytes = 12;    // an MSZIP block may be this much longer than its output

enum DeflateBlockType : uint32_t { StoredBlock = 0, FixedBlock = 1, DynamicBlock = 2 };

// The checks before any byte is decoded, then the block into `output`, the history before it;
// *outputCount as MszipDecompress says.
MszipResult DecodeBlockAt(MszipDecoder* mszip, const uint8_t* block, uint32_t blockLength,
                          uint8_t* output, uint32_t* outputCount) {
  mszip->state.failure = {MszipFailure::None, 0};
  if (blockLength > mszip->maxOutput + SlackBytes) return MszipInputTooLong;
  const uint32_t limit = *outputCount < mszip->maxOutput ? *outputCount : mszip->maxOutput;
  if (!StartMszipBlock(mszip->state, block, blockLength, output, limit)) return MszipDataError;
  if (!DecodeDeflateStream(*mszip)) return MszipDataError;
  *outputCount = static_cast<uint32_t>(mszip->state.window.output - output);
  return MszipOk;
}

}  // namespace

MszipResult MszipCreate(uint32_t* maxOutput, MszipAllocFn alloc, MszipFreeFn free,
                        uint32_t* inputSize, MszipDecoder** newDecoder) {
  if (*maxOutput == 0 || *maxOutput > MszipWindowSize) *maxOutput = MszipWindowSize;
  *inputSize = *maxOutput + SlackBytes;
  if (newDecoder == nullptr) return MszipOk;
  *newDecoder = nullptr;
  auto* decoder = static_cast<MszipDecoder*>(alloc(sizeof(MszipDecoder)));
  if (decoder == nullptr) return MszipNoMemory;
  // Every field is set before it is read; the block, table and window storage are written by
  // each call before they are read, so the rest of the instance may stay as the allocator gave
  // it.
  decoder->free = free;
  decoder->maxOutput = *maxOutput;
  decoder->tag = MszipDecoderTag;
  decoder->state.failure = {MszipFailure::None, 0};
  *newDecoder = decoder;
  return MszipOk;
}

MszipResult MszipDecompress(MszipDecoder* mszip, const uint8_t* block, uint32_t blockLength,
                            uint8_t* outputBuffer, uint32_t* outputCount) {
  if (mszip->tag != MszipDecoderTag) return MszipBadHandle;
  // The caller's buffer is the history of the block, which then takes its place from the
  // buffer's first byte: decoded behind a copy of the buffer, and copied back.
  uint8_t* const output = mszip->ownWindow + MszipWindowSize;
  std::memcpy(mszip->ownWindow, outputBuffer, MszipWindowSize);
  uint32_t count = *outputCount;
  const MszipResult result = DecodeBlockAt(mszip, block, blockLength, output, &count);
  if (result != MszipOk) return result;
  std::memcpy(outputBuffer, output, count);
  *outputCount = count;
  return MszipOk;
}

MszipResult MszipDecompressLinear(MszipDecoder* mszip, const uint8_t* block, uint32_t blockLength,
                                  uint8_t* output, uint32_t* outputCount) {
  if (mszip->tag != MszipDecoderTag) return MszipBadHandle;
  return DecodeBlockAt(mszip, block, blockLength, output, outputCount);
}

uint32_t MszipNextBlockOffset(uint8_t* buffer, uint32_t offset, uint32_t blockSize) {
  // The block in hand lies where this call put it (or the fresh buffer's history stands for
  // one), so its window's worth of bytes ends inside the buffer.
  assert(blockSize <= MszipWindowSize &&
         offset + MszipWindowSize + MszipOutputSlack <= MszipLinearBufferSize &&
         (offset == 0 || offset >= MszipWindowSize));
  // After a short block the history goes on with the bytes before the block that a full block
  // would have overwritten at the same places: they are copied behind the block, so the next
  // block starts a whole window after this one.
  if (blockSize < MszipWindowSize) {
    std::memcpy(buffer + offset + blockSize, buffer + offset + blockSize - MszipWindowSize,
                MszipWindowSize - blockSize);
  }
  uint32_t next = offset + MszipWindowSize;
  if (next + MszipWindowSize + MszipOutputSlack > MszipLinearBufferSize) {
    std::memcpy(buffer, buffer + next - MszipWindowSize, MszipWindowSize);
    next = MszipWindowSize;
  }
  assert(next >= MszipWindowSize &&
         next + MszipWindowSize + MszipOutputSlack <= MszipLinearBufferSize);
  return next;
}

MszipResult MszipReset(MszipDecoder* mszip) {
  return mszip->tag == MszipDecoderTag ? MszipOk : MszipBadHandle;
}

MszipResult MszipDestroy(MszipDecoder* mszip) {
  if (mszip->tag != MszipDecoderTag) return MszipBadHandle;
  mszip->tag = 0;
  mszip->free(mszip);
  return MszipOk;
}

MszipFailureRecord MszipLastFailure(const MszipDecoder* mszip) {
  return mszip->state.failure;
}

bool StartMszipBlock(MszipState& state, const uint8_t* block, uint32_t blockLength, uint8_t* output,
                     uint32_t limit) {
  if (blockLength < SignatureSize || block[0] != 'C' || block[1] != 'K')
    return Refuse(state.failure, MszipFailure::NoSignature);
  StartBitReader(state.input, block + SignatureSize, blockLength - SignatureSize);
  StartOutputWindow(state.window, output, limit);
  state.lastBlock = false;
  return true;
}

bool DecodeDeflateStream(MszipDecoder& decoder) {
  MszipState& state = decoder.state;
  while (!state.lastBlock && state.window.output != state.window.outputEnd) {
    if (!DecodeDeflateBlock(decoder)) return false;
  }
  return true;
}

bool DecodeDeflateBlock(MszipDecoder& decoder) {
  MszipState& state = decoder.state;
  const uint32_t header = ReadBits(state.input, 3);  // the final bit, then the 2-bit type
  state.lastBlock = (header & 1) != 0;
  switch (header >> 1) {
    case StoredBlock:
      return CopyStoredBlock(state);
    case FixedBlock:
      return DecodeFixedBlock(state);
    case DynamicBlock:
      return DecodeDynamicBlock(decoder);
    default:
      return Refuse(state.failure, MszipFailure::BlockType3);
  }
}

bool CopyStoredBlock(MszipState& state) {
  BitReader& input = state.input;
  SkipToByteBoundary(input);
  const uint32_t length = ReadBits(input, 16);
  const uint32_t lengthComplement = ReadBits(input, 16);
  if (lengthComplement != (length ^ 0xffff))
    return Refuse(state.failure, MszipFailure::StoredLengthMismatch);
  const uint8_t* bytes = nullptr;
  if (!TakeAlignedBytes(input, length, &bytes))
    return Refuse(state.failure, MszipFailure::StoredPastEnd);
  PutBytes(state.window, bytes, length);
  return true;
}

bool DecodeFixedBlock(MszipState& state) {
  return DecodeSymbols(state, fixedDecodeTables.literal, fixedDecodeTables.distance);
}

}  // namespace quillo
