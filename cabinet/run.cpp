// The extraction run over the file records.
#include "cabinet/cabinet.h"

#include <algorithm>
#include <cstdint>

#include "cabinet/block_layer.h"
#include "cabinet/dispatch.h"
#include "cabinet/opening.h"
#include "cabinet/text.h"

namespace quillo {

namespace {

constexpr uint16_t AnySet = 0;
constexpr uint16_t AnyIndex = 0xFFFF;

// A file that failed before the client had its handle back: the decoder closes it.
bool DropTarget(DecoderContext* context) {
  if (context->targetHandle != -1) {
    context->close(context->targetHandle);
    context->targetHandle = -1;
  }
  return false;
}

void CloseCabinet(DecoderContext* context) {
  if (context->headerHandle != -1) context->close(context->headerHandle);
  context->headerHandle = -1;
  if (context->dataHandle != -1) context->close(context->dataHandle);
  context->dataHandle = -1;
}

// Brings the block holding folder offset `offset` into hand. A file that starts before the
// block in hand is served by going back to the folder's first block, which only the current
// cabinet still has (and only while the files served pay for reading it again).
bool ReachOffset(DecoderContext* context, uint32_t offset) {
  if (offset < context->blockStart) {
    if (context->continuing == 1) return Fail(context, CorruptCabinet);
    context->currentFolder = NoFolder;
    if (!SelectFolder(context, context->fileRecord.folderIndex)) return false;
  }
  while (static_cast<uint64_t>(context->blockStart) + context->block.uncompressedSize <= offset) {
    if (!NextDataBlock(context)) return false;
  }
  return true;
}

// Sends CloseFileInfo; the handle is the client's again for every answer but -1.
bool ReportFinishedFile(DecoderContext* context) {
  Notification& note = context->notification;
  const CFFILE& file = context->fileRecord;
  note.text1 = context->fileName;
  note.handle = context->targetHandle;
  note.date = file.date;
  note.time = file.time;
  note.attributes = static_cast<uint16_t>(file.attributes & ~RunAfterExtract);
  note.size = (file.attributes & RunAfterExtract) != 0 ? 1 : 0;
  note.userValue = context->userValue;
  const int32_t answer = context->notify(CloseFileInfo, &note);
  if (answer == -1) {
    Fail(context, UserAbort);
    return DropTarget(context);
  }
  context->targetHandle = -1;
  if (answer == 0) return Fail(context, TargetFileFailed);
  return true;
}

void FillFileNotification(DecoderContext* context) {
  Notification& note = context->notification;
  const CFFILE& file = context->fileRecord;
  note.size = file.fileSize;
  note.text1 = context->fileName;
  note.text2 = context->prevCabinet;
  note.text3 = context->prevDisk;
  note.date = file.date;
  note.time = file.time;
  note.attributes = file.attributes;
  note.userValue = context->userValue;
}

// Writes the file of the current file record to targetHandle and sends CloseFileInfo.
bool ExtractOneFile(DecoderContext* context) {
  PayForDecodingAgain(context);
  // The size and offset are those the file was offered with: making its folder current may
  // change cabinet, and the record that takes the file's place there must not enlarge it.
  uint32_t offset = context->fileRecord.folderOffset;
  uint32_t remaining = context->fileRecord.fileSize;
  if (!SelectFolder(context, context->fileRecord.folderIndex)) return DropTarget(context);

  if (remaining != 0) {
    if (!ReachOffset(context, offset)) return DropTarget(context);
    for (;;) {
      // ReachOffset and the folder's forward order keep offset inside the block in hand.
      const uint32_t within = offset - context->blockStart;
      const uint32_t count =
          std::min<uint32_t>(remaining, context->block.uncompressedSize - within);
      if (count != 0) {
        const int32_t written =
            context->write(context->targetHandle, DecodedBytes(context) + within, count);
        if (written < 0 || static_cast<uint32_t>(written) != count) {
          Fail(context, TargetFileFailed);
          return DropTarget(context);
        }
      }
      offset += count;
      remaining -= count;
      if (remaining == 0) break;
      if (!NextDataBlock(context)) return DropTarget(context);
    }
  }
  return ReportFinishedFile(context);
}

// Offers the file of the record just read, or passes it over; false ends the run.
bool HandleFileRecord(DecoderContext* context) {
  const uint16_t folderIndex = context->fileRecord.folderIndex;
  const bool fromPrev = ContinuesFromPrev(folderIndex);
  if (context->continuing == 1 && !fromPrev) return true;

  FillFileNotification(context);
  if (!fromPrev || context->continuing == 1) {
    const int32_t answer = context->notify(CopyFile, &context->notification);
    if (answer == -1) return Fail(context, UserAbort);
    if (answer != 0) {
      context->targetHandle = answer;
      return ExtractOneFile(context);
    }
    // A declined file that runs on has its record again at the head of the next cabinet.
    if (ContinuesToNext(folderIndex)) ++context->recordsToSkip;
    return true;
  }
  // A file begun in an earlier cabinet, which this run did not read: it cannot be extracted.
  if (context->notify(PartialFile, &context->notification) == -1) return Fail(context, UserAbort);
  return true;
}

}  // namespace

bool ExtractFiles(DecoderContext* context, const char* cabinet, const char* directory,
                  uint32_t /*runFlags*/, NotifyFn notify, BlockHookFn blockHook,
                  uint32_t userValue) {
  context->notify = notify;
  context->blockHook = blockHook;
  context->userValue = userValue;
  context->recordsToSkip = 0;
  context->targetHandle = -1;
  // Nothing is open yet, so a refused directory ends the run with nothing to close.
  if (!CopyText(context->cabinetDir, TextBufferSize, directory)) {
    return Fail(context, CabinetNotFound);
  }

  bool result = OpenCabinet(context, cabinet, AnySet, AnyIndex);
  if (result) {
    context->continuing = 0;
    context->currentFolder = NoFolder;
    context->dataPosition = 0;
    context->dataReach = 0;
    StartDecodingAgainBudget(context);
    // Whatever the client wrote into the directory during CabinetInfo does not last.
    CopyText(context->cabinetDir, TextBufferSize, directory);
    while (context->filesLeft != 0) {
      --context->filesLeft;
      if (!ReadFileRecord(context) || !HandleFileRecord(context)) {
        result = false;
        break;
      }
    }
  }
  CloseCabinet(context);
  return result;
}

}  // namespace quillo
