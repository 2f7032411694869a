// The decompressor and block buffers of the current compression type.
#include "cabinet/dispatch.h"

#include <cstring>

#include "mszip/mszip.h"

namespace quillo {

namespace {

constexpr uint32_t BlockBufferSize = 0x8000;

uint16_t Method(uint16_t type) {
  return type & CompressionMethodMask;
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
  switch (Method(context->compressionType)) {
    case CompressNone:
      FreeBlockBuffers(context);
      return true;
    case CompressMszip:
      if (MszipDestroy(context->mszip) != MszipOk) return Fail(context, DecompressFailed);
      context->mszip = nullptr;
      FreeBlockBuffers(context);
      return true;
    case CompressUnset:
      return true;
    default:
      return Fail(context, BadCompressionType);
  }
}

// Sizes and allocates the buffers and decompressor of the current type.
bool InitDecompressor(DecoderContext* context) {
  context->outputBufferSize = BlockBufferSize;
  switch (Method(context->compressionType)) {
    case CompressNone:
      context->inputBufferSize = BlockBufferSize;
      break;
    case CompressMszip:
      // The sizing call allocates nothing; it settles the output size and the room a block
      // of that output may take.
      MszipCreate(&context->outputBufferSize, nullptr, nullptr, &context->inputBufferSize, nullptr);
      break;
    case CompressUnset:
      return true;
    default:
      return FailSetUp(context, BadCompressionType);
  }

  // The block layer reads the next block's header behind a block's data (HeaderAheadRoom).
  context->inputBuffer =
      static_cast<uint8_t*>(context->alloc(context->inputBufferSize + HeaderAheadRoom));
  if (context->inputBuffer == nullptr) return FailSetUp(context, OutOfMemory);
  context->outputBuffer = static_cast<uint8_t*>(context->alloc(context->outputBufferSize));
  if (context->outputBuffer == nullptr) {
    context->free(context->inputBuffer);
    context->inputBuffer = nullptr;
    return FailSetUp(context, OutOfMemory);
  }
  // A back-reference into bytes no block has written yet (the first block of a folder, or
  // beyond a shorter block) then copies zeros, the same on every run, never stale memory.
  std::memset(context->outputBuffer, 0, context->outputBufferSize);

  if (Method(context->compressionType) == CompressMszip &&
      MszipCreate(&context->outputBufferSize, context->alloc, context->free,
                  &context->inputBufferSize, &context->mszip) != MszipOk) {
    FreeBlockBuffers(context);
    return FailSetUp(context, OutOfMemory);
  }
  return true;
}

}  // namespace

bool SetCompressionType(uint16_t type, DecoderContext* context) {
  if (type == context->compressionType) return true;
  if (!ReleaseDecompressor(context)) {
    // The release's own reason is replaced: what failed is leaving the old type.
    return Fail(context, DecompressFailed);
  }
  context->compressionType = type;
  return InitDecompressor(context);
}

bool ResetDecompressor(DecoderContext* context) {
  switch (Method(context->compressionType)) {
    case CompressNone:
    case CompressUnset:
      return true;
    case CompressMszip:
      // The window keeps its bytes; only the decoder's own state starts afresh.
      if (MszipReset(context->mszip) != MszipOk) return Fail(context, DecompressFailed);
      return true;
    default:
      return Fail(context, BadCompressionType);
  }
}

bool DecompressBlock(DecoderContext* context, uint16_t* size) {
  const uint16_t compressed = context->block.compressedSize;
  switch (Method(context->compressionType)) {
    case CompressNone:
      // Stored bytes are their own decoding: they stay in inputBuffer (DecodedBytes).
      *size = compressed;
      return true;
    case CompressMszip: {
      uint32_t count = context->outputBufferSize;
      if (MszipDecompress(context->mszip, context->inputBuffer, compressed, context->outputBuffer,
                          &count) != MszipOk)
        return Fail(context, DecompressFailed);
      *size = static_cast<uint16_t>(count);
      return true;
    }
    default:
      return Fail(context, BadCompressionType);
  }
}

const uint8_t* DecodedBytes(const DecoderContext* context) {
  return Method(context->compressionType) == CompressNone ? context->inputBuffer
                                                          : context->outputBuffer;
}

}  // namespace quillo
