#include "cabinet/context.h"

#include <new>

#include "cabinet/cabinet.h"
#include "cabinet/dispatch.h"

namespace quillo {

DecoderContext* CreateDecoder(AllocFn alloc, FreeFn free, OpenFn open, ReadFn read, WriteFn write,
                              CloseFn close, SeekFn seek, int32_t creationHint,
                              ErrorRecord* errors) {
  void* memory = alloc(sizeof(DecoderContext));
  if (memory == nullptr) {
    SetError(errors, OutOfMemory, 0);
    return nullptr;
  }
  // Default-initialised: the block is not cleared, every field is written before it is read.
  DecoderContext* context = new (memory) DecoderContext;
  context->errors = errors;
  context->failurePlace = {nullptr, 0};
  context->free = free;
  context->alloc = alloc;
  context->open = open;
  context->read = read;
  context->write = write;
  context->close = close;
  context->seek = seek;
  context->creationHint = creationHint;

  context->compressionType = CompressUnset;
  context->folderRecord = nullptr;
  context->dataRecord = nullptr;
  context->folder = CFFOLDER{};
  context->block = CFDATA{};
  context->headerReserve = nullptr;
  context->headerReserveSize = NotLearnt;
  context->folderRecordSize = NotLearnt;
  context->dataRecordSize = NotLearnt;
  context->headerHandle = -1;
  context->dataHandle = -1;
  context->headerAhead = 0;

  // Whatever ends a context early, DestroyDecoder and the release of the block buffers only
  // ever meet null pointers or -1 in these.
  context->decoder = nullptr;
  context->inputBuffer = nullptr;
  context->outputBuffer = nullptr;
  context->targetHandle = -1;
  context->notify = nullptr;
  context->blockHook = nullptr;
  return context;
}

bool DestroyDecoder(DecoderContext* context) {
  // Releasing the decompressor can fail only in ways the caller cannot act on any more.
  if (context->compressionType != CompressUnset) {
    SetCompressionType(CompressUnset, context);
  }
  if (context->headerReserve != nullptr) context->free(context->headerReserve);
  if (context->folderRecord != nullptr) context->free(context->folderRecord);
  if (context->dataRecord != nullptr) context->free(context->dataRecord);
  if (context->headerHandle != -1) context->close(context->headerHandle);
  if (context->dataHandle != -1) context->close(context->dataHandle);

  const FreeFn release = context->free;
  context->~DecoderContext();
  release(context);
  return true;
}

}  // namespace quillo
