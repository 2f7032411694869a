// Placeholder bodies so that the layers above link while the decoder is written.
#include "mszip/mszip.h"

namespace quillo {

MszipResult MszipCreate(uint32_t* maxOutput, MszipAllocFn alloc, MszipFreeFn free,
                        uint32_t* inputSize, MszipDecoder** newDecoder) {
  if (*maxOutput == 0 || *maxOutput > MszipWindowSize) *maxOutput = MszipWindowSize;
  *inputSize = *maxOutput + 12;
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

MszipResult MszipDecompress(MszipDecoder* mszip, const uint8_t*, uint32_t, uint8_t*, uint32_t*) {
  if (mszip->tag != MszipDecoderTag) return MszipBadHandle;
  return MszipDataError;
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

}  // namespace quillo
