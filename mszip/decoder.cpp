// The MSZIP entry points and the walk over the deflate blocks of one MSZIP block.
#include "mszip/decoder_state.h"
#include "mszip/mszip.h"

namespace quillo {

namespace {

constexpr uint32_t SignatureSize = 2;  // "CK"
constexpr uint32_t SlackBytes = 12;    // an MSZIP block may be this much longer than its output

enum DeflateBlockType : uint32_t { StoredBlock = 0, FixedBlock = 1, DynamicBlock = 2 };

}  // namespace

MszipResult MszipCreate(uint32_t* maxOutput, MszipAllocFn alloc, MszipFreeFn free,
                        uint32_t* inputSize, MszipDecoder** newDecoder) {
  if (*maxOutput == 0 || *maxOutput > MszipWindowSize) *maxOutput = MszipWindowSize;
  *inputSize = *maxOutput + SlackBytes;
  if (newDecoder == nullptr) return MszipOk;
  *newDecoder = nullptr;
  auto* decoder = static_cast<MszipDecoder*>(alloc(sizeof(MszipDecoder)));
  if (decoder == nullptr) return MszipNoMemory;
  // Every field is set before it is read; the block and table storage are written by each call
  // before they are read, so the rest of the instance may stay as the allocator gave it.
  decoder->free = free;
  decoder->maxOutput = *maxOutput;
  decoder->tag = MszipDecoderTag;
  *newDecoder = decoder;
  return MszipOk;
}

MszipResult MszipDecompress(MszipDecoder* mszip, const uint8_t* block, uint32_t blockLength,
                            uint8_t* outputBuffer, uint32_t* outputCount) {
  if (mszip->tag != MszipDecoderTag) return MszipBadHandle;
  if (blockLength > mszip->maxOutput + SlackBytes) return MszipInputTooLong;
  if (!StartMszipBlock(mszip->state, block, blockLength, outputBuffer, mszip->maxOutput))
    return MszipDataError;
  if (!DecodeDeflateStream(*mszip, outputCount)) return MszipDataError;
  return MszipOk;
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

bool StartMszipBlock(MszipState& state, const uint8_t* block, uint32_t blockLength,
                     uint8_t* outputBuffer, uint32_t maxOutput) {
  if (blockLength < SignatureSize || block[0] != 'C' || block[1] != 'K') return false;
  StartBitReader(state.input, block + SignatureSize, blockLength - SignatureSize);
  StartOutputWindow(state.window, outputBuffer, 0);
  state.maxOutput = maxOutput;
  state.lastBlock = false;
  return true;
}

bool DecodeDeflateStream(MszipDecoder& decoder, uint32_t* outputCount) {
  MszipState& state = decoder.state;
  const uint32_t wanted = *outputCount < state.maxOutput ? *outputCount : state.maxOutput;
  state.window.outputLeft = wanted;
  while (!state.lastBlock && state.window.outputLeft > 0) {
    if (!DecodeDeflateBlock(decoder)) return false;
  }
  *outputCount = wanted - state.window.outputLeft;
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
      return false;
  }
}

bool CopyStoredBlock(MszipState& state) {
  BitReader& input = state.input;
  SkipToByteBoundary(input);
  const uint32_t length = ReadBits(input, 16);
  const uint32_t lengthComplement = ReadBits(input, 16);
  if (lengthComplement != (length ^ 0xffff)) return false;
  const uint8_t* bytes = nullptr;
  if (!TakeAlignedBytes(input, length, &bytes)) return false;
  PutBytes(state.window, bytes, length);
  return true;
}

bool DecodeFixedBlock(MszipState& state) {
  return DecodeSymbols(state, fixedDecodeTables.literal, fixedDecodeTables.distance,
                       fixedDecodeTables.literalBits, fixedDecodeTables.distanceBits);
}

}  // namespace quillo
