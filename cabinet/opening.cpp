#include "cabinet/opening.h"

#include "cabinet/cabinet_front.h"
#include "cabinet/text.h"

namespace quillo {
namespace {

inline constexpr int32_t PositionFromStart = 0;
inline constexpr int32_t PositionFromHere = 1;

// The first cabinet of a context fixes the size of one record buffer; every later cabinet has
// to bring the same size, since the buffer is kept for the context's whole life.
bool LearnRecordSize(DecoderContext* context, uint32_t size, uint32_t* learntSize,
                     uint8_t** buffer) {
  if (*buffer != nullptr) return size == *learntSize || Fail(context, ReserveMismatch);
  *learntSize = size;
  *buffer = static_cast<uint8_t*>(context->alloc(size));
  return *buffer != nullptr || Fail(context, OutOfMemory);
}

// Reads the header reserve of a cabinet with HasReserve with the size learnt from the first
// such cabinet, whatever this one says.
bool ReadHeaderReserve(DecoderContext* context, uint16_t storedSize) {
  if (context->headerReserveSize == NotLearnt) {
    if (storedSize != 0) {
      context->headerReserve = static_cast<uint8_t*>(context->alloc(storedSize));
      // The size stays unlearnt without its buffer, so that no later cabinet reads into none.
      if (context->headerReserve == nullptr) return Fail(context, OutOfMemory);
    }
    context->headerReserveSize = storedSize;
  }
  if (context->headerReserveSize != 0 &&
      context->read(context->headerHandle, context->headerReserve, context->headerReserveSize) !=
          static_cast<int32_t>(context->headerReserveSize)) {
    return Fail(context, NotACabinet);
  }
  return true;
}

// Reads one NUL-terminated string at headerHandle's position into `buffer` (room for at least
// `capacity` bytes) with one read of up to `capacity` bytes, then seeks to the byte after the
// NUL. No NUL among the bytes read, or a failed read or seek, is CorruptCabinet.
bool ReadCabinetString(char* buffer, uint32_t capacity, DecoderContext* context) {
  return ReadStringAt(context->read, context->seek, context->headerHandle, buffer, capacity) ||
         Fail(context, CorruptCabinet);
}

// The front of a cabinet as the run reads it, through headerHandle: the header checked against
// the set and index expected, the reserve sizes learnt (or compared with those learnt), the
// neighbour names kept, and absent ones emptied.
struct OpeningSource {
  DecoderContext* context;
  uint16_t expectedSetId;
  uint16_t expectedIndex;  // 0xFFFF: any

  bool Read(uint8_t* bytes, uint32_t count) {
    return context->read(context->headerHandle, bytes, count) == static_cast<int32_t>(count);
  }
  bool Accept(const CFHEADER& header) {
    if (expectedIndex != 0xFFFF &&
        (header.setId != expectedSetId || header.cabinetIndex != expectedIndex)) {
      return Fail(context, WrongCabinet);
    }
    context->header = header;
    return true;
  }
  bool TakeReserves(const ReserveSizes* sizes) {
    if (sizes != nullptr && !ReadHeaderReserve(context, sizes->header)) return false;
    const uint8_t folderReserve = sizes != nullptr ? sizes->folder : 0;
    const uint8_t dataReserve = sizes != nullptr ? sizes->data : 0;
    return LearnRecordSize(context, FolderFixedSize + folderReserve, &context->folderRecordSize,
                           &context->folderRecord) &&
           LearnRecordSize(context, DataFixedSize + dataReserve, &context->dataRecordSize,
                           &context->dataRecord);
  }
  bool WantsName(FrontName) const { return true; }
  bool Name(FrontName name, bool present) {
    char* const buffers[] = {context->prevCabinet, context->prevDisk, context->nextCabinet,
                             context->nextDisk};
    char* buffer = buffers[static_cast<int>(name)];
    if (!present) {
      buffer[0] = '\0';
      return true;
    }
    return ReadCabinetString(buffer, CabinetStringCapacity, context);
  }
};

// Sends CabinetInfo and, with a block hook, NewCabinet. -1 from either is UserAbort.
bool AnnounceCabinet(DecoderContext* context) {
  Notification& notification = context->notification;
  notification.text1 = context->nextCabinet;
  notification.text2 = context->nextDisk;
  notification.text3 = context->cabinetDir;
  notification.userValue = context->userValue;
  notification.setId = context->header.setId;
  notification.cabinetIndex = context->header.cabinetIndex;
  if (context->notify(CabinetInfo, &notification) == -1) return Fail(context, UserAbort);

  if (context->blockHook != nullptr) {
    BlockHookEvent& event = context->hookEvent;
    event.kind = NewCabinet;
    event.userValue = context->userValue;
    event.reserve = context->headerReserve;
    event.reserveSize = context->headerReserveSize == NotLearnt
                            ? 0
                            : static_cast<uint16_t>(context->headerReserveSize);
    event.setId = context->header.setId;
    event.cabinetIndex = context->header.cabinetIndex;
    if (context->blockHook(&event) == -1) return Fail(context, UserAbort);
  }
  return true;
}

}  // namespace

bool OpenCabinet(DecoderContext* context, const char* cabinet, uint16_t expectedSetId,
                 uint16_t expectedIndex) {
  // A path that does not fit could not name the cabinet the set asks for.
  if (!CopyText(context->cabinetPath, TextBufferSize, context->cabinetDir) ||
      !AppendText(context->cabinetPath, TextBufferSize, cabinet)) {
    return Fail(context, CabinetNotFound);
  }
  context->headerHandle = context->open(context->cabinetPath, OpenBinary, PermissionReadWrite);
  if (context->headerHandle == -1) return Fail(context, CabinetNotFound);
  context->dataHandle =
      context->open(context->cabinetPath, OpenBinary | OpenSequential, PermissionReadWrite);
  if (context->dataHandle == -1) return Fail(context, CabinetNotFound);

  OpeningSource source{context, expectedSetId, expectedIndex};
  CFHEADER header{};
  switch (ReadCabinetFront(source, &header)) {
    case FrontFailure::None:
      break;
    case FrontFailure::ShortHeader:
    case FrontFailure::NoSignature:
    case FrontFailure::ShortReserveFields:
      return Fail(context, NotACabinet);
    case FrontFailure::UnsupportedVersion:
      return Fail(context, UnsupportedVersion, header.VersionWord());
    case FrontFailure::Refused:
      return false;
  }

  const int32_t folderTableStart = context->seek(context->headerHandle, 0, PositionFromHere);
  if (folderTableStart == -1) return Fail(context, CorruptCabinet);
  context->folderTableStart = folderTableStart;
  if (context->seek(context->headerHandle, static_cast<int32_t>(header.firstFileOffset),
                    PositionFromStart) == -1) {
    return Fail(context, CorruptCabinet);
  }
  context->filesLeft = header.fileCount;
  return AnnounceCabinet(context);
}

bool ReadFileRecord(DecoderContext* context) {
  uint8_t bytes[FileFixedSize];
  if (context->read(context->headerHandle, bytes, FileFixedSize) !=
      static_cast<int32_t>(FileFixedSize)) {
    return Fail(context, CorruptCabinet);
  }
  context->fileRecord = DecodeFile(bytes);
  return ReadCabinetString(context->fileName, CabinetStringCapacity, context);
}

}  // namespace quillo
