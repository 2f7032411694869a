#include "quillo-app/client.h"

#include "quillo-app/bounded_text.h"
#include "host/lowio.h"
#include "os/heap.h"
#include "os/path.h"

namespace quillo {
namespace {

// The decoder's open flags are handed to the host's low-level open unchanged.
static_assert(OpenReadOnly == host::AccessRead && OpenWriteOnly == host::AccessWrite);
static_assert(OpenSequential == host::FlagSequential && OpenCreate == host::FlagCreate &&
              OpenTruncate == host::FlagTruncate && OpenBinary == host::FlagUntranslated);
// A target the client creates can then be written by its owner.
static_assert((PermissionReadWrite & host::PermissionOwnerWrite) != 0);

// Read only, untranslated, front to back: the probe reads the fixed header and nothing else.
constexpr int32_t ProbeOpenFlags = OpenBinary | OpenSequential | OpenReadOnly;
constexpr int32_t ProbePermission = 0;
// The decoder takes this as an opaque value and never reads it.
constexpr int32_t CreationHint = 1;

CabClient* currentClient = nullptr;

// Every failure of PrepareCabinet after the decoder exists ends here.
bool RefuseCabinet(CabClient& client) {
  ReleaseDecoder(client);
  return false;
}

}  // namespace

CabClient::CabClient()
    : errorRecord{},
      decoder(nullptr),
      mode(SelectNone),
      cabinetName{},
      cabinetDirectory{},
      wantedName{},
      targetPath{},
      targetIsCabinet(false) {
  currentClient = this;
}

CabClient::~CabClient() {
  ReleaseDecoder(*this);
  if (currentClient == this) currentClient = nullptr;
}

namespace {
// Constructed during static initialisation, before the entry function runs; the runtime
// registers its destruction with the at-exit list right after the construction, so the
// retained decoder is released once the entry function has returned.
CabClient theClient;
}  // namespace

CabClient& TheCabClient() {
  return theClient;
}

CabClient* CurrentCabClient() {
  return currentClient;
}

void ReleaseDecoder(CabClient& client) {
  if (client.decoder == nullptr) return;
  DestroyDecoder(client.decoder);
  client.decoder = nullptr;
}

bool SplitCabinetPath(const char* path, char* name, char* directory) {
  uint32_t nameStart = 0;
  for (uint32_t i = 0; path[i] != '\0'; ++i) {
    if (os::IsPathSeparator(path[i])) nameStart = i + 1;
  }
  if (!CopyBounded(directory, ClientTextSize, std::string_view(path, nameStart)) ||
      !CopyBounded(name, ClientTextSize, path + nameStart)) {
    directory[0] = '\0';
    name[0] = '\0';
    return false;
  }
  return true;
}

bool PrepareCabinet(CabClient& client, const char* path) {
  client.decoder = CreateDecoder(CabAlloc, CabFree, CabOpen, CabRead, CabWrite, CabClose, CabSeek,
                                 CreationHint, &client.errorRecord);
  if (client.decoder == nullptr) return false;

  const int32_t handle = CabOpen(path, ProbeOpenFlags, ProbePermission);
  if (handle == -1) return RefuseCabinet(client);
  CabinetSummary summary;
  const bool isCabinet = ProbeCabinet(client.decoder, handle, &summary);
  CabClose(handle);
  if (!isCabinet) return RefuseCabinet(client);

  if (!SplitCabinetPath(path, client.cabinetName, client.cabinetDirectory)) {
    return RefuseCabinet(client);
  }
  return true;
}

void* CabAlloc(uint32_t size) {
  return os::HeapAllocate(size);
}

void CabFree(void* block) {
  os::HeapRelease(block);
}

int32_t CabOpen(const char* path, int32_t flags, int32_t permission) {
  return host::LowOpen(path, flags, permission);
}

int32_t CabRead(int32_t handle, void* buffer, uint32_t count) {
  return host::LowRead(handle, buffer, count);
}

int32_t CabWrite(int32_t handle, const void* buffer, uint32_t count) {
  return host::LowWrite(handle, buffer, count);
}

int32_t CabClose(int32_t handle) {
  return host::LowClose(handle);
}

int32_t CabSeek(int32_t handle, int32_t offset, int32_t origin) {
  return host::LowSeek(handle, offset, origin);
}

}  // namespace quillo
