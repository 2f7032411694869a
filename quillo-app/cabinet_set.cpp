#include "quillo-app/cabinet_set.h"

#include <cstring>

#include "quillo-app/bounded_text.h"
#include "cabinet/cabinet_front.h"
#include "os/identity.h"

namespace quillo {
namespace {

// The decoder's own open of a cabinet's header.
constexpr int32_t HeaderOpenFlags = OpenBinary | OpenReadOnly;
constexpr int32_t FromHere = 1;
// A stored name: at most 255 characters and its NUL, as the decoder reads it.
constexpr uint32_t StoredNameCapacity = 256;
// The joined directory and name; a longer join names no cabinet the run opens, and is not
// looked at.
constexpr uint32_t CabinetPathCapacity = 2 * ClientTextSize;
constexpr int32_t NotLearnt = -1;

// Reads a stored NUL-terminated name at the handle's position into `name` (StoredNameCapacity
// bytes) as the decoder reads it, and moves the position just behind its NUL. False for a name
// without its NUL.
bool ReadStoredName(int32_t handle, char* name) {
  return ReadStringAt(CabRead, CabSeek, handle, name, StoredNameCapacity);
}

// One cabinet's place in its set and the name of the cabinet after it.
struct ChainLink {
  CFHEADER header;
  char next[StoredNameCapacity];
};

// A cabinet's front as the walk needs it, up to its next cabinet's name. The header reserve is
// passed over with the size learnt from the first cabinet that has one, whatever a later one
// says, as the run reads it, so that the name found is the one the run would follow.
struct ChainSource {
  int32_t handle;
  int32_t* learntReserveSize;
  ChainLink* link;

  bool Read(uint8_t* bytes, uint32_t count) {
    return CabRead(handle, bytes, count) == static_cast<int32_t>(count);
  }
  // A cabinet that names no next one ends the chain.
  bool Accept(const CFHEADER& header) const { return (header.flags & HasNextCabinet) != 0; }
  bool TakeReserves(const ReserveSizes* sizes) {
    if (sizes == nullptr) return true;
    if (*learntReserveSize == NotLearnt) *learntReserveSize = sizes->header;
    return CabSeek(handle, *learntReserveSize, FromHere) != -1;
  }
  bool WantsName(FrontName name) const { return name != FrontName::NextDisk; }
  bool Name(FrontName name, bool present) {
    char skipped[StoredNameCapacity];
    if (!present) return true;
    return ReadStoredName(handle, name == FrontName::NextCabinet ? link->next : skipped);
  }
};

// Reads a cabinet's front up to its next cabinet's name. False when the cabinet is not one the
// run accepts or names no next cabinet.
bool ReadChainLink(int32_t handle, int32_t* learntReserveSize, ChainLink* link) {
  ChainSource source{handle, learntReserveSize, link};
  return ReadCabinetFront(source, &link->header) == FrontFailure::None;
}

}  // namespace

bool TargetIsCabinetOfTheSet(const CabClient& client) {
  os::FileIdentity target{};
  if (!os::IdentifyFileAtPath(client.targetPath, &target)) return false;

  char name[StoredNameCapacity];
  if (!CopyBounded(name, StoredNameCapacity, client.cabinetName)) return false;
  int32_t learntReserveSize = NotLearnt;
  bool first = true;
  uint16_t setId = 0;
  uint16_t expectedIndex = 0;
  // Every cabinet after the first must bring the next index of the same set, so the walk reads
  // at most 65536 headers and cannot come back to a cabinet it has read.
  for (;;) {
    char path[CabinetPathCapacity];
    if (!CopyBounded(path, CabinetPathCapacity, client.cabinetDirectory) ||
        !AppendBounded(path, CabinetPathCapacity, name)) {
      return false;
    }
    const int32_t handle = CabOpen(path, HeaderOpenFlags, 0);
    if (handle == -1) return false;
    // The run opens a cabinet before it checks its place in the set: an opened one counts.
    os::FileIdentity cabinet{};
    const bool isTarget = os::IdentifyOpenFile(handle, &cabinet) && cabinet == target;
    ChainLink link{};
    const bool linked = !isTarget && ReadChainLink(handle, &learntReserveSize, &link);
    CabClose(handle);
    if (isTarget) return true;
    if (!linked) return false;
    if (!first && (link.header.setId != setId || link.header.cabinetIndex != expectedIndex)) {
      return false;
    }
    first = false;
    setId = link.header.setId;
    expectedIndex = static_cast<uint16_t>(link.header.cabinetIndex + 1);
    // The index after 0xFFFF would be 0 again, which the run never follows.
    if (expectedIndex == 0) return false;
    // The run never opens a next cabinet outside the first one's directory.
    if (!IsPlainCabinetName(link.next)) return false;
    CopyBounded(name, StoredNameCapacity, link.next);
  }
}

}  // namespace quillo
