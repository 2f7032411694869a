// Reading folders and data blocks, following a folder into the next cabinets of a set.
#include "cabinet/block_layer.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "cabinet/data_block.h"
#include "cabinet/dispatch.h"
#include "cabinet/invariant.h"
#include "cabinet/methods.h"
#include "cabinet/opening.h"
#include "cabinet/text.h"

namespace quillo {

namespace {

constexpr int32_t SeekFromStart = 0;

// The seek callback takes a signed 32-bit offset: a position it cannot express is a seek that
// fails, never a wrapped one.
bool SeekDataHandle(DecoderContext* context, int64_t position) {
  if (position < 0 || position > std::numeric_limits<int32_t>::max()) return false;
  return context->seek(context->dataHandle, static_cast<int32_t>(position), SeekFromStart) != -1;
}

bool CallBlockHook(DecoderContext* context) {
  if (context->blockHook(&context->hookEvent) == -1) return Fail(context, UserAbort);
  return true;
}

// The head of a hook event about a record with a reserve behind its fixed part.
BlockHookEvent& BeginHookEvent(DecoderContext* context, BlockHookKind kind, uint8_t* record,
                               uint32_t recordSize, uint32_t fixedSize) {
  BlockHookEvent& event = context->hookEvent;
  event.kind = kind;
  event.userValue = context->userValue;
  event.reserveSize = static_cast<uint16_t>(recordSize - fixedSize);
  event.reserve = event.reserveSize == 0 ? nullptr : record + fixedSize;
  return event;
}

// Forgets the block in hand: an empty block at the folder's start, so that moving past it
// adds nothing to blockStart.
void EmptyBlockInHand(DecoderContext* context) {
  context->block.compressedSize = 0;
  context->block.uncompressedSize = 0;
  context->blockStart = 0;
}

// The record part of ReadFolderRecord: folder record `index` into folderRecord, dataHandle at
// its first block, blocksLeft its block count. The type word is not yet made current.
bool LoadFolderRecord(DecoderContext* context, uint32_t index) {
  context->currentFolder = static_cast<int32_t>(index);
  const int64_t position = static_cast<int64_t>(context->folderTableStart) +
                           static_cast<int64_t>(index) * context->folderRecordSize;
  if (!SeekDataHandle(context, position)) return Fail(context, CorruptCabinet);
  const int32_t count =
      context->read(context->dataHandle, context->folderRecord, context->folderRecordSize);
  if (count < 0 || static_cast<uint32_t>(count) != context->folderRecordSize) {
    return Fail(context, CorruptCabinet);
  }
  context->folder = DecodeFolder(context->folderRecord);
  const CFFOLDER& folder = context->folder;
  context->headerAhead = 0;
  if (!SeekDataHandle(context, folder.firstBlockOffset)) return Fail(context, CorruptCabinet);
  context->dataPosition = folder.firstBlockOffset;
  context->blocksLeft = folder.blockCount;
  return true;
}

// What a block read again may cost at most: its header with the largest reserve, the largest
// stored block (the MSZIP input buffer) and the largest decoded block.
constexpr uint64_t LargestBlockCost =
    LargestDataHeader + uint64_t{LargestStoredBlock} + LargestDecodedBlock;
static_assert(LargestBlockCost == DataFixedSize + 255 + (0x8000 + 12) + 0x8000,
              "the allowance stays what the budget's arithmetic below was worked out for");
// Besides what the files pay, the run may read one such block again, so that a small file
// served again from its folder's start always pays. A file at an offset no greater than its
// size that crosses a block boundary (full blocks of 32768 bytes), served again from its
// folder's first block, decodes again less than four times its size and reads about as much:
// under eight times its size with the blocks' headers, which ten times covers.
constexpr uint64_t DecodingAgainAllowance = LargestBlockCost;
constexpr uint64_t DecodingAgainFactor = 10;
// The budget grows only in the first cabinet (nothing is read again after a change of
// cabinet), by at most 0xFFFF files of at most 0xFFFFFFFF bytes each.
static_assert(DecodingAgainAllowance <= std::numeric_limits<uint64_t>::max() -
                                            DecodingAgainFactor * 0xFFFFull * 0xFFFFFFFFull,
              "the budget never wraps around");

// Whether the folder just loaded has data in this cabinet that the run has read already.
bool FolderDataReadAlready(const DecoderContext* context) {
  return context->folder.firstBlockOffset < context->dataReach;
}

// Takes what the block whose header was just read costs out of the budget when it lies in
// data read already.
bool PayForBlock(DecoderContext* context, const CFDATA& block) {
  if (context->dataPosition >= context->dataReach) return true;
  const uint64_t cost = static_cast<uint64_t>(context->dataRecordSize) + block.compressedSize +
                        block.uncompressedSize;
  if (cost > context->decodingAgainBudget) return Fail(context, CorruptCabinet);
  context->decodingAgainBudget -= cost;
  return true;
}

// The type part of ReadFolderRecord: the loaded folder's type word made current, then the
// folder announced to the block hook.
bool MakeFolderTypeCurrent(DecoderContext* context) {
  if (!SetCompressionType(context->folder.compressionType, context)) return false;
  if (context->blockHook == nullptr) return true;
  BlockHookEvent& event = BeginHookEvent(context, NewFolder, context->folderRecord,
                                         context->folderRecordSize, FolderFixedSize);
  event.folderIndex = static_cast<uint16_t>(context->currentFolder);
  return CallBlockHook(context);
}

// One attempt at the next cabinet: open it and make its folder 0, the continuation, current.
// The continued folder must keep its type word: another word would replace the buffers, and
// with them the folder's history and the first part of a split block.
bool AttemptNextCabinet(DecoderContext* context, uint16_t setId, uint16_t index) {
  // Indices only grow along a set. The one after 0xFFFF would be 0 again: a chain that wrapped
  // around could come back to cabinets already read and never end.
  if (index == 0) return Fail(context, WrongCabinet);
  // A name that could lead out of the first cabinet's directory is answered as one that does
  // not open there.
  if (!IsPlainCabinetName(context->nextCabinet)) return Fail(context, CabinetNotFound);
  const uint16_t continuedType = context->compressionType;
  if (!OpenCabinet(context, context->nextCabinet, setId, index)) return false;
  context->dataReach = 0;
  if (!LoadFolderRecord(context, 0)) return false;
  if (context->folder.compressionType != continuedType) {
    return Fail(context, CorruptCabinet);
  }
  return MakeFolderTypeCurrent(context);
}

// Closes both handles of the cabinet being left. Each handle is forgotten before its close is
// judged, so a failed close is never followed by a second close of the same handle.
bool CloseCabinetHandles(DecoderContext* context) {
  context->headerAhead = 0;
  for (int32_t* handle : {&context->dataHandle, &context->headerHandle}) {
    if (*handle == -1) continue;
    const int32_t closed = *handle;
    *handle = -1;
    if (context->close(closed) != 0) return Fail(context, CorruptCabinet);
  }
  return true;
}

// A block's header into dataRecord: what was read ahead behind the previous block's data, and
// whatever of it is still missing (all of it when nothing was read ahead) with a read of its
// own, so that a header cut short fails here, when the block is due, as a separate read would.
bool ReadBlockHeader(DecoderContext* context) {
  uint32_t have = 0;
  if (context->headerAhead == 1) {
    context->headerAhead = 0;
    have = context->headerAheadCount;
    // What was read ahead is at most one header, inside the room behind the input buffer.
    QUILLO_INVARIANT(have <= context->dataRecordSize);
    QUILLO_INVARIANT(context->headerAheadOffset + have <=
                     context->inputBufferSize + HeaderAheadRoom);
    std::memcpy(context->dataRecord, context->inputBuffer + context->headerAheadOffset, have);
    if (have == context->dataRecordSize) return true;
  }
  const uint32_t missing = context->dataRecordSize - have;
  const int32_t count = context->read(context->dataHandle, context->dataRecord + have, missing);
  return count >= 0 && static_cast<uint32_t>(count) == missing;
}

// A joined block, at most one input buffer, fits the 16-bit size of the block in hand.
static_assert(LargestStoredBlock <= UINT16_MAX);

// Reads one data block header and its data into inputBuffer at offset firstPartSize.
bool ReadDataBlock(DecoderContext* context, uint16_t firstPartSize) {
  if (DecodedMethod(context->compressionType) == nullptr) return Fail(context, BadCompressionType);

  if (!ReadBlockHeader(context)) return Fail(context, CorruptCabinet);
  context->block = DecodeData(context->dataRecord);
  const CFDATA block = context->block;
  if (!PayForBlock(context, block)) return false;
  if (!PartFits(firstPartSize, block.compressedSize, context->inputBufferSize)) {
    return Fail(context, CorruptCabinet);
  }
  uint8_t* data = context->inputBuffer + firstPartSize;
  // The data and the header read behind them stay inside the buffer and its room.
  QUILLO_INVARIANT(context->dataRecordSize <= HeaderAheadRoom);
  // While the folder has more blocks here, the next one's header comes with this one's data, so
  // that a block costs one read; it lands in the room behind inputBufferSize at the latest.
  const uint32_t ahead = context->blocksLeft != 0 ? context->dataRecordSize : 0;
  const uint32_t wanted = block.compressedSize + ahead;
  if (wanted != 0) {
    const int32_t count = context->read(context->dataHandle, data, wanted);
    if (count < 0 || static_cast<uint32_t>(count) < block.compressedSize ||
        static_cast<uint32_t>(count) > wanted) {
      return Fail(context, CorruptCabinet);
    }
    if (ahead != 0) {
      context->headerAhead = 1;
      context->headerAheadOffset = static_cast<uint32_t>(firstPartSize) + block.compressedSize;
      context->headerAheadCount = static_cast<uint32_t>(count) - block.compressedSize;
    }
  }
  context->dataPosition += context->dataRecordSize + block.compressedSize;
  if (!ChecksumHolds(context->dataRecord, context->dataRecordSize, data, block.compressedSize)) {
    return Fail(context, CorruptCabinet);
  }
  // From here on the block in hand counts the bytes of both parts; the sum fits inputBuffer.
  QUILLO_INVARIANT(firstPartSize + block.compressedSize <= context->inputBufferSize);
  context->block.compressedSize = static_cast<uint16_t>(firstPartSize + block.compressedSize);

  if (context->blockHook == nullptr) return true;
  BlockHookEvent& event = BeginHookEvent(context, DataBlock, context->dataRecord,
                                         context->dataRecordSize, DataFixedSize);
  event.data = data;
  event.compressedSize = context->block.compressedSize;
  event.isSplit = (firstPartSize != 0 || IsLeadingPart(block)) ? 1 : 0;
  event.firstPartSize = firstPartSize;
  return CallBlockHook(context);
}

// Moves the run into the next cabinet of the set.
bool OpenNextCabinet(DecoderContext* context) {
  // Only a file whose record says it runs on may follow its folder: any other file's data end
  // in this cabinet, and the record taking its place in the next one would be another file's.
  if (!ContinuesToNext(context->fileRecord.folderIndex)) return Fail(context, CorruptCabinet);
  const uint16_t setId = context->header.setId;
  const uint16_t index = static_cast<uint16_t>(context->header.cabinetIndex + 1);
  int32_t errorCode = 0;

  for (;;) {
    if (!CloseCabinetHandles(context)) return false;

    Notification& note = context->notification;
    note.text1 = context->nextCabinet;
    note.text2 = context->nextDisk;
    note.text3 = context->cabinetDir;
    note.userValue = context->userValue;
    note.setId = setId;
    note.cabinetIndex = index;
    note.errorCode = errorCode;
    if (context->notify(NextCabinet, &note) == -1) return Fail(context, UserAbort);

    // A failed attempt may have read the tried cabinet's own neighbour names; the repeated
    // request offers the name that was tried, so that a plain retry tries it again.
    char triedCabinet[TextBufferSize];
    char triedDisk[TextBufferSize];
    CopyText(triedCabinet, TextBufferSize, context->nextCabinet);
    CopyText(triedDisk, TextBufferSize, context->nextDisk);
    if (AttemptNextCabinet(context, setId, index)) break;
    if (context->errors->code == UserAbort) return false;
    errorCode = context->errors->code;
    CopyText(context->nextCabinet, TextBufferSize, triedCabinet);
    CopyText(context->nextDisk, TextBufferSize, triedDisk);
  }

  // The extracted file's own record follows those of the files declined before it.
  ++context->recordsToSkip;
  if (context->recordsToSkip > context->filesLeft) return Fail(context, CorruptCabinet);
  while (context->recordsToSkip != 0) {
    --context->recordsToSkip;
    --context->filesLeft;
    if (!ReadFileRecord(context)) return false;
  }
  // The record passed over last takes the extracted file's place, and has to say so.
  if (!ContinuesFromPrev(context->fileRecord.folderIndex)) return Fail(context, CorruptCabinet);
  context->continuing = 1;
  return true;
}

// After a change of cabinet, the continued folder must have a block there to read.
bool NextCabinetForBlock(DecoderContext* context) {
  if (!OpenNextCabinet(context)) return false;
  if (context->blocksLeft == 0) return Fail(context, CorruptCabinet);
  return true;
}

// Makes the folder's next block the block in hand. With `stayInCabinet`, a block that needs the
// next cabinet is not read on and the block in hand is empty instead.
bool AdvanceBlock(DecoderContext* context, bool stayInCabinet) {
  context->blockStart += context->block.uncompressedSize;
  if (context->blocksLeft == 0) {
    if (stayInCabinet) return true;  // nothing read: a later file reads forward from here
    if (!NextCabinetForBlock(context)) return false;
  }
  --context->blocksLeft;
  if (!ReadDataBlock(context, 0)) return false;

  if (IsLeadingPart(context->block)) {
    // The first part of a split block: the second part is the continued folder's first block
    // in the next cabinet, read in behind the first part's bytes.
    const uint16_t firstPartSize = context->block.compressedSize;
    if (stayInCabinet) {
      // The first part cannot be kept for later: the next file of this folder selects the
      // folder afresh, from its first block.
      EmptyBlockInHand(context);
      context->currentFolder = NoFolder;
      return true;
    }
    if (!NextCabinetForBlock(context)) return false;
    --context->blocksLeft;
    if (!ReadDataBlock(context, firstPartSize)) return false;
  }

  uint16_t produced = 0;
  if (!DecompressBlock(context, &produced)) return false;
  if (produced != context->block.uncompressedSize) return Fail(context, DecompressFailed);
  return true;
}

// Loads folder record `index` of the current cabinet and places dataHandle at its first block.
bool ReadFolderRecord(DecoderContext* context, uint32_t index) {
  return LoadFolderRecord(context, index) && MakeFolderTypeCurrent(context);
}

}  // namespace

bool SelectFolder(DecoderContext* context, uint16_t folderIndex) {
  // After a change of cabinet only the folder that ran on is read, and its block is in hand.
  if (context->continuing == 1) return true;

  // Signed, so that a cabinet without folders names no folder at all rather than folder 0xFFFF.
  int32_t index = folderIndex;
  if (ContinuesToNext(folderIndex)) index = static_cast<int32_t>(context->header.folderCount) - 1;
  if (index == context->currentFolder) return true;

  if (!ResetDecompressor(context)) return false;
  if (context->dataPosition > context->dataReach) context->dataReach = context->dataPosition;
  if (!ReadFolderRecord(context, static_cast<uint32_t>(index))) return false;
  EmptyBlockInHand(context);
  // A file of size 0 needs no data, so it never sends the run after the next cabinet (when the
  // folder's first block lies there, the empty block stays in hand instead) and never reads
  // data again.
  const bool emptyFile = context->fileRecord.fileSize == 0;
  if (emptyFile && FolderDataReadAlready(context)) {
    context->currentFolder = NoFolder;
    return true;
  }
  if (!AdvanceBlock(context, emptyFile)) return false;
  context->blockStart = 0;
  return true;
}

void StartDecodingAgainBudget(DecoderContext* context) {
  context->decodingAgainBudget = DecodingAgainAllowance;
}

void PayForDecodingAgain(DecoderContext* context) {
  if (context->continuing == 1) return;
  context->decodingAgainBudget += DecodingAgainFactor * context->fileRecord.fileSize;
}

bool NextDataBlock(DecoderContext* context) {
  return AdvanceBlock(context, false);
}

}  // namespace quillo
