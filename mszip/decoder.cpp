// The MSZIP entry points and the walk over the deflate blocks of one MSZIP block.
#include "mszip/decoder_state.h"
#include "mszip/mszip.h"

namespace quillo {

MszipState mszipState;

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
  if (!StartMszipBlock(block, blockLength, outputBuffer, mszip->maxOutput)) return MszipDataError;
  if (!DecodeDeflateStream(outputCount)) return MszipDataError;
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

bool StartMszipBlock(const uint8_t* block, uint32_t blockLength, uint8_t* outputBuffer,
                     uint32_t maxOutput) {
  // The fixed tables are built at the first block of the process, before the signature is
  // looked at; a failed build is tried again at the next block.
  if (!fixedTablesBuilt) {
    if (BuildFixedTables() != TableComplete) return false;
    fixedTablesBuilt = true;
  }
  if (blockLength < SignatureSize || block[0] != 'C' || block[1] != 'K') return false;
  StartBitReader(mszipState.input, block + SignatureSize, blockLength - SignatureSize);
  StartOutputWindow(mszipState.window, outputBuffer, 0);
  mszipState.maxOutput = maxOutput;
  mszipState.lastBlock = false;
  return true;
}

bool DecodeDeflateStream(uint32_t* outputCount) {
  const uint32_t wanted = *outputCount < mszipState.maxOutput ? *outputCount : mszipState.maxOutput;
  OutputWindow& window = mszipState.window;
  window.outputLeft = wanted;
  while (!mszipState.lastBlock && window.outputLeft > 0) {
    if (!DecodeDeflateBlock()) return false;
  }
  *outputCount = wanted - window.outputLeft;
  return true;
}

bool DecodeDeflateBlock() {
  mszipState.lastBlock = ReadBits(mszipState.input, 1) != 0;
  switch (ReadBits(mszipState.input, 2)) {
    case StoredBlock:
      return CopyStoredBlock();
    case FixedBlock:
      return DecodeFixedBlock();
    case DynamicBlock:
      return DecodeDynamicBlock();
    default:
      return false;
  }
}

bool CopyStoredBlock() {
  BitReader& input = mszipState.input;
  SkipToByteBoundary(input);
  const uint32_t length = ReadBits(input, 16);
  const uint32_t lengthComplement = ReadBits(input, 16);
  if (lengthComplement != (length ^ 0xffff)) return false;
  const uint8_t* bytes = nullptr;
  if (!TakeAlignedBytes(input, length, &bytes)) return false;
  PutBytes(mszipState.window, bytes, length);
  return true;
}

bool DecodeFixedBlock() {
  return DecodeSymbols(fixedLiteralTable, fixedDistanceTable, fixedLiteralBits, fixedDistanceBits);
}

}  // namespace quillo
