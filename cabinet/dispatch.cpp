// The decompressor and block buffers of the current compression type.
#include "cabinet/dispatch.h"

#include <cstring>

#include "cabinet/invariant.h"
#include "cabinet/methods.h"

namespace quillo {

namespace {

// The word the context holds while nothing is set up; any word with these low bits is one.
bool IsUnset(uint16_t type) {
  return MethodNumber(type) == MethodNumber(CompressUnset);
}

// The invariant of dispatch.h: the context holds what its type word needs, and nothing else.
// Only the invariant checks call it, which release builds do not evaluate.
[[maybe_unused]] bool HoldsWhatItsTypeNeeds(const DecoderContext* context) {
  if (IsUnset(context->compressionType)) {
    return context->inputBuffer == nullptr && context->outputBuffer == nullptr &&
           context->decoder == nullptr;
  }
  const CompressionMethod* method = DecodedMethod(context->compressionType);
  return method != nullptr && context->inputBuffer != nullptr && context->outputBuffer != nullptr &&
         context->inputBufferSize == method->inputSize &&
         context->outputBufferSize == method->outputSize &&
         (method->storedAsDecoded || context->decoder != nullptr);
}

// Gives up a set-up that could not be completed: nothing of it is held any longer.
bool FailSetUp(DecoderContext* context, CabError code, FailurePlace place = CallersPlace()) {
  context->compressionType = CompressUnset;
  return Fail(context, code, 0, place);
}

void FreeBlockBuffers(DecoderContext* context) {
  context->free(context->inputBuffer);
  context->inputBuffer = nullptr;
  context->free(context->outputBuffer);
  context->outputBuffer = nullptr;
}

// Frees the decompressor and buffers of the current type.
bool ReleaseDecompressor(DecoderContext* context) {
  if (IsUnset(context->compressionType)) return true;
  const CompressionMethod* method = DecodedMethod(context->compressionType);
  if (method == nullptr) return Fail(context, BadCompressionType);
  if (!method->release(context->decoder)) return Fail(context, DecompressFailed);
  context->decoder = nullptr;
  FreeBlockBuffers(context);
  return true;
}

// Sizes and allocates the buffers and decompressor of the current type.
bool InitDecompressor(DecoderContext* context) {
  if (IsUnset(context->compressionType)) return true;
  const CompressionMethod* method = DecodedMethod(context->compressionType);
  if (method == nullptr) return FailSetUp(context, BadCompressionType);
  context->outputBufferSize = method->outputSize;
  context->inputBufferSize = method->inputSize;

  // The block layer reads the next block's header behind a block's data (HeaderAheadRoom).
  context->inputBuffer =
      static_cast<uint8_t*>(context->alloc(context->inputBufferSize + HeaderAheadRoom));
  if (context->inputBuffer == nullptr) return FailSetUp(context, OutOfMemory);
  const uint32_t outputSize =
      method->storedAsDecoded ? context->outputBufferSize : DecodeWindowSize;
  context->outputBuffer = static_cast<uint8_t*>(context->alloc(outputSize));
  if (context->outputBuffer == nullptr) {
    context->free(context->inputBuffer);
    context->inputBuffer = nullptr;
    return FailSetUp(context, OutOfMemory);
  }
  // A back-reference into bytes no block has written yet (the first block of a folder, or
  // beyond a shorter block) then copies zeros, the same on every run, never stale memory.
  std::memset(context->outputBuffer, 0, outputSize);
  context->outputWindow = DecodeWindow{};

  if (!method->create(context->alloc, context->free, &context->decoder)) {
    FreeBlockBuffers(context);
    return FailSetUp(context, OutOfMemory);
  }
  return true;
}

}  // namespace

bool SetCompressionType(uint16_t type, DecoderContext* context) {
  QUILLO_INVARIANT(HoldsWhatItsTypeNeeds(context));
  if (type == context->compressionType) return true;
  if (!ReleaseDecompressor(context)) {
    // The release's own reason is replaced: what failed is leaving the old type, which stays.
    QUILLO_INVARIANT(HoldsWhatItsTypeNeeds(context));
    return Fail(context, DecompressFailed);
  }
  context->compressionType = type;
  const bool setUp = InitDecompressor(context);
  // A failed set-up leaves nothing held: the word is CompressUnset again.
  QUILLO_INVARIANT(HoldsWhatItsTypeNeeds(context));
  QUILLO_INVARIANT(setUp || context->compressionType == CompressUnset);
  return setUp;
}

bool ResetDecompressor(DecoderContext* context) {
  if (IsUnset(context->compressionType)) return true;
  const CompressionMethod* method = DecodedMethod(context->compressionType);
  if (method == nullptr) return Fail(context, BadCompressionType);
  // An MSZIP window keeps its bytes; only the decoder's own state starts afresh.
  if (!method->reset(context->decoder)) return Fail(context, DecompressFailed);
  return true;
}

bool DecompressBlock(DecoderContext* context, uint16_t* size) {
  QUILLO_INVARIANT(HoldsWhatItsTypeNeeds(context));
  const CompressionMethod* method = DecodedMethod(context->compressionType);
  if (method == nullptr) return Fail(context, BadCompressionType);
  // The block layer joined at most the input buffer's size.
  QUILLO_INVARIANT(context->block.compressedSize <= context->inputBufferSize);
  // Stored bytes are their own decoding: they are counted and stay in inputBuffer
  // (DecodedBytes). Decoded bytes go into the window behind the folder's history.
  uint8_t* const output = method->storedAsDecoded
                              ? context->outputBuffer
                              : NextBlockOutput(context->outputBuffer, context->outputWindow);
  uint32_t count = context->outputBufferSize;
  if (!method->decode(context->decoder, context->inputBuffer, context->block.compressedSize, output,
                      &count)) {
    return Fail(context, DecompressFailed);
  }
  QUILLO_INVARIANT(count <= context->outputBufferSize);
  if (!method->storedAsDecoded) DecodedIntoWindow(context->outputWindow, count);
  *size = static_cast<uint16_t>(count);
  return true;
}

// A block's decoded size, at most one output buffer, fits the 16 bits DecompressBlock reports.
static_assert(LargestDecodedBlock <= UINT16_MAX);

const uint8_t* DecodedBytes(const DecoderContext* context) {
  const CompressionMethod* method = DecodedMethod(context->compressionType);
  return method != nullptr && method->storedAsDecoded
             ? context->inputBuffer
             : context->outputBuffer + context->outputWindow.offset;
}

}  // namespace quillo
