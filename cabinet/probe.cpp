/*
 * Tells whether a cabinet header stands at a handle's position and, if so, copies its main facts
 * into the caller's summary.
 */
#include "cabinet/cabinet.h"
#include "cabinet/context.h"
#include "cabinet/format.h"

namespace quillo {

// Neither seeks nor closes: the caller positions the handle beforehand and still owns it
// afterwards.
bool ProbeCabinet(DecoderContext* context, int32_t handle, CabinetSummary* summary) {
  uint8_t bytes[HeaderSize];
  // A short header or a foreign signature means no cabinet at all, which is no error.
  if (context->read(handle, bytes, HeaderSize) != static_cast<int32_t>(HeaderSize)) return false;
  const CFHEADER header = DecodeHeader(bytes);
  if (header.signature != CabinetSignature) return false;
  // Past the signature test, a mismatch is reported through Fail with the version found, unlike
  // the silent refusals above.
  if (header.VersionWord() != CabinetVersion) {
    return Fail(context, UnsupportedVersion, header.VersionWord());
  }

  // Written only after every check has passed, so on false the summary keeps what it held.
  summary->cabinetSize = header.cabinetSize;
  summary->folderCount = header.folderCount;
  summary->fileCount = header.fileCount;
  summary->setId = header.setId;
  summary->cabinetIndex = header.cabinetIndex;
  summary->hasReserve = (header.flags & HasReserve) != 0 ? 1 : 0;
  summary->hasPrev = (header.flags & HasPrevCabinet) != 0 ? 1 : 0;
  summary->hasNext = header.flags & HasNextCabinet;
  return true;
}

}  // namespace quillo
