/*
 * Implements the decoder's callbacks on named byte vectors and keeps the books a test checks
 * afterwards. Each static callback forwards to the calling thread's instance, where an Impl method
 * counts the call, applies any armed fault, does the work and adds one log entry, whether the call
 * succeeded or not. File contents are shared between the name table and the open handles, so a
 * handle outlives the removal or replacement of its name. Closed handles stay in their table,
 * which is how a second close is told from a handle that was never handed out.
 */
#include "tests/support/memory_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "cabinet/cabinet.h"

namespace quillo::test {

namespace {

// The open flag bits are the decoder's (cabinet/cabinet.h); read-write access is ours alone.
constexpr int32_t OpenReadWrite = 0x0002;

// The enumerators number from 0 without gaps, so they index the arrays of CallbackCount entries
// directly; a new callback needs that constant raised too.
int Index(Callback callback) {
  return static_cast<int>(callback);
}

}  // namespace

const char* CallbackName(Callback callback) {
  switch (callback) {
    case Callback::Alloc:
      return "alloc";
    case Callback::Free:
      return "free";
    case Callback::Open:
      return "open";
    case Callback::Read:
      return "read";
    case Callback::Write:
      return "write";
    case Callback::Close:
      return "close";
    case Callback::Seek:
      return "seek";
  }
  return "?";
}

MemoryFiles& MemoryFiles::Instance() {
  // One per thread: the callbacks run on the thread that drives the decoder, so each thread
  // sees its own files, and decoders on separate threads share nothing here.
  static thread_local MemoryFiles instance;
  return instance;
}

void MemoryFiles::Reset() {
  // Release the blocks while the table still lists them, since clearing it loses the only record
  // of their addresses. Pointers a test still holds are dangling after this.
  for (auto& [block, size] : allocations_) {
    std::free(const_cast<void*>(block));
  }
  files_.clear();
  writtenNames_.clear();
  handles_.clear();
  // Numbering restarts, so a handle number kept from before the reset may later name a different
  // file.
  nextHandle_ = 3;
  allocations_.clear();
  liveBytes_ = 0;
  peakBytes_ = 0;
  totalAllocations_ = 0;
  allocationCap_ = SIZE_MAX;
  allocationFill_ = GarbageByte;
  std::fill(std::begin(calls_), std::end(calls_), 0);
  ClearFaults();
  misuses_.clear();
  log_.clear();
}

// ---- Files -------------------------------------------------------------------------------

void MemoryFiles::Put(const std::string& name, std::vector<uint8_t> bytes) {
  auto file = std::make_shared<File>();
  file->bytes = std::move(bytes);
  // The name gets a new File object and the old one is not modified, so a handle opened before
  // this call goes on reading the old bytes.
  files_[name] = std::move(file);
}

void MemoryFiles::Put(const std::string& name, const std::string& bytes) {
  Put(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> MemoryFiles::Get(const std::string& name) const {
  auto found = files_.find(name);
  return found == files_.end() ? std::vector<uint8_t>() : found->second->bytes;
}

std::string MemoryFiles::GetText(const std::string& name) const {
  std::vector<uint8_t> bytes = Get(name);
  return std::string(bytes.begin(), bytes.end());
}

bool MemoryFiles::Exists(const std::string& name) const {
  return files_.count(name) != 0;
}

bool MemoryFiles::Remove(const std::string& name) {
  return files_.erase(name) != 0;
}

std::vector<std::string> MemoryFiles::FileNames() const {
  std::vector<std::string> names;
  // The map is ordered, so the names come out sorted by bytes, not in the order they were added.
  for (const auto& [name, file] : files_)
    names.push_back(name);
  return names;
}

// ---- Accounting --------------------------------------------------------------------------

size_t MemoryFiles::OpenHandleCount() const {
  // Closed handles remain in the table, so its size would count every handle ever opened.
  return static_cast<size_t>(std::count_if(handles_.begin(), handles_.end(),
                                           [](const auto& entry) { return entry.second.open; }));
}

std::vector<int32_t> MemoryFiles::HandlesHandedOut() const {
  std::vector<int32_t> handles;
  for (const auto& [handle, state] : handles_)
    handles.push_back(handle);
  return handles;
}

int MemoryFiles::TimesClosed(int32_t handle) const {
  auto found = handles_.find(handle);
  return found == handles_.end() ? 0 : found->second.timesClosed;
}

std::string MemoryFiles::PathOf(int32_t handle) const {
  auto found = handles_.find(handle);
  return found == handles_.end() ? std::string() : found->second.path;
}

bool MemoryFiles::IsOpen(int32_t handle) const {
  auto found = handles_.find(handle);
  return found != handles_.end() && found->second.open;
}

std::vector<std::string> MemoryFiles::CallNames(int32_t handle) const {
  std::vector<std::string> names;
  for (const CallRecord& record : log_) {
    // Alloc, Free and failed Open calls are logged with handle -1, so asking for -1 selects those,
    // while AnyHandle (-2) selects the whole log.
    if (handle == AnyHandle || record.handle == handle) {
      names.push_back(CallbackName(record.callback));
    }
  }
  return names;
}

bool MemoryFiles::Clean(std::string* why) const {
  std::string reasons;
  if (!allocations_.empty()) {
    reasons += std::to_string(allocations_.size()) + " allocation(s) of " +
               std::to_string(liveBytes_) + " bytes not freed\n";
  }
  for (const auto& [handle, state] : handles_) {
    if (state.open) {
      reasons += "handle " + std::to_string(handle) + " on \"" + state.path + "\" still open\n";
    }
  }
  for (const std::string& misuse : misuses_)
    reasons += "misuse: " + misuse + "\n";
  // Written on success too, so a string left over from an earlier check is emptied.
  if (why != nullptr) *why = reasons;
  return reasons.empty();
}

void MemoryFiles::ExpectClean() const {
  std::string why;
  EXPECT_TRUE(Clean(&why)) << why;
}

// ---- Faults ------------------------------------------------------------------------------

void MemoryFiles::FailCall(Callback callback, int k) {
  // Arming does not restart the count: after three reads, FailCall(Callback::Read, 1) cannot fire
  // until ClearFaults() or Reset(), and both of those also disarm it. Each callback has one slot
  // of each kind, so a second FailCall replaces the first, but it can stand beside a FailFrom or a
  // ShortenCall.
  faults_[Index(callback)].failAt = k;
}

void MemoryFiles::FailFrom(Callback callback, int k) {
  faults_[Index(callback)].failFrom = k;
}

void MemoryFiles::ShortenCall(Callback callback, int k, int32_t count) {
  faults_[Index(callback)].shortAt = k;
  faults_[Index(callback)].shortCount = count;
}

void MemoryFiles::ClearFaults() {
  for (Fault& fault : faults_)
    fault = Fault{};
  // Only the counts that faults compare against restart; calls_ keeps the totals that Calls()
  // reports.
  std::fill(std::begin(faultCalls_), std::end(faultCalls_), 0);
  faultFired_ = false;
}

// Must run exactly once per call and before ShortenedCount, which relies on the number set here.
// With failFrom at 3, calls 1 and 2 go through and every later one fails.
bool MemoryFiles::CountAndCheckFailure(Callback callback) {
  int index = Index(callback);
  ++calls_[index];
  int call = ++faultCalls_[index];
  const Fault& fault = faults_[index];
  bool fails = (fault.failAt != 0 && call == fault.failAt) ||
               (fault.failFrom != 0 && call >= fault.failFrom);
  // Set even when the call would have failed anyway, for example on a closed handle.
  if (fails) faultFired_ = true;
  return fails;
}

// Compares against the number of the current call, already advanced by CountAndCheckFailure. A
// negative shortCount halves the request, so 5 becomes 2; otherwise the request is capped, so a
// shortCount of 8 leaves a request of 5 as it is but still marks the fault as fired.
uint32_t MemoryFiles::ShortenedCount(Callback callback, uint32_t asked) {
  const Fault& fault = faults_[Index(callback)];
  if (fault.shortAt == 0 || faultCalls_[Index(callback)] != fault.shortAt) return asked;
  faultFired_ = true;
  if (fault.shortCount < 0) return asked / 2;
  return std::min(asked, static_cast<uint32_t>(fault.shortCount));
}

void MemoryFiles::Misuse(std::string what) {
  misuses_.push_back(std::move(what));
}

void MemoryFiles::Log(Callback callback, int32_t handle, std::string path, int64_t count,
                      int64_t result) {
  log_.push_back(CallRecord{callback, handle, std::move(path), count, result});
}

// Answers null and records the misuse unless the handle is open. The pointer leads into a std::map
// entry, so it stays valid when other handles are added.
MemoryFiles::Handle* MemoryFiles::LiveHandle(int32_t handle, Callback callback) {
  auto found = handles_.find(handle);
  if (found == handles_.end() || !found->second.open) {
    Misuse(std::string(CallbackName(callback)) + " on " +
           (found == handles_.end() ? "unknown" : "closed") + " handle " + std::to_string(handle));
    return nullptr;
  }
  return &found->second;
}

// ---- The callbacks -----------------------------------------------------------------------

void* MemoryFiles::Alloc(uint32_t size) {
  return Instance().AllocImpl(size);
}
void MemoryFiles::Free(void* block) {
  Instance().FreeImpl(block);
}
int32_t MemoryFiles::Open(const char* path, int32_t flags, int32_t /*permission*/) {
  return Instance().OpenImpl(path, flags);
}
int32_t MemoryFiles::Read(int32_t handle, void* buffer, uint32_t count) {
  return Instance().ReadImpl(handle, buffer, count);
}
int32_t MemoryFiles::Write(int32_t handle, const void* buffer, uint32_t count) {
  return Instance().WriteImpl(handle, buffer, count);
}
int32_t MemoryFiles::Close(int32_t handle) {
  return Instance().CloseImpl(handle);
}
int32_t MemoryFiles::Seek(int32_t handle, int32_t offset, int32_t origin) {
  return Instance().SeekImpl(handle, offset, origin);
}

void* MemoryFiles::AllocImpl(uint32_t size) {
  bool fails = CountAndCheckFailure(Callback::Alloc);
  // The room left is the cap minus the live bytes; the inner min keeps the unsigned subtraction
  // from wrapping when the cap was set below what is already live. With a cap of 100 and 80 bytes
  // live, a request for 20 passes and one for 21 does not.
  bool overCap = allocationCap_ - std::min(allocationCap_, liveBytes_) < size;
  void* block = nullptr;
  if (!fails && !overCap) {
    // One real byte backs a request of size 0, but it is recorded as 0 bytes: it raises
    // LiveAllocations() and leaves LiveBytes() alone.
    block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
      std::memset(block, allocationFill_, size == 0 ? 1 : size);
      allocations_[block] = size;
      liveBytes_ += size;
      peakBytes_ = std::max(peakBytes_, liveBytes_);
      ++totalAllocations_;
    }
  }
  Log(Callback::Alloc, -1, "", size, block != nullptr ? 1 : 0);
  return block;
}

void MemoryFiles::FreeImpl(void* block) {
  // Counted by hand because CountAndCheckFailure could mark a fault as fired, and a free has no
  // failure to apply.
  ++calls_[Index(Callback::Free)];
  ++faultCalls_[Index(Callback::Free)];
  Log(Callback::Free, -1, "", 0, 0);
  auto found = allocations_.find(block);
  // An unknown pointer never reaches std::free, so a double free becomes a reported misuse instead
  // of corrupting the heap.
  if (found == allocations_.end()) {
    Misuse(block == nullptr ? "free of null" : "free of a pointer not allocated or already freed");
    return;
  }
  // The size must be read before the entry is erased, as erasing invalidates the iterator.
  liveBytes_ -= found->second;
  allocations_.erase(found);
  std::free(block);
}

int32_t MemoryFiles::OpenImpl(const char* path, int32_t flags) {
  bool fails = CountAndCheckFailure(Callback::Open);
  // A std::string must not be built from a null pointer, so a null path is logged as an empty
  // name.
  std::string name = path != nullptr ? path : "";
  if (path == nullptr) Misuse("open of a null path");
  int32_t access = flags & 3;
  int32_t answer = -1;
  if (!fails && path != nullptr && access != 3) {
    auto found = files_.find(name);
    // Creation does not depend on the access bits: opening a missing file for reading with
    // OpenCreate leaves an empty file behind.
    if (found == files_.end() && (flags & OpenCreate) != 0) {
      found = files_.emplace(name, std::make_shared<File>()).first;
    }
    if (found != files_.end()) {
      bool writes = access == OpenWriteOnly || access == OpenReadWrite;
      // The bytes are cleared in the shared File, so other handles open on it see the truncation
      // at once and keep their positions.
      if (writes && (flags & OpenTruncate) != 0) found->second->bytes.clear();
      if (writes &&
          std::find(writtenNames_.begin(), writtenNames_.end(), name) == writtenNames_.end()) {
        writtenNames_.push_back(name);
      }
      // A number is used up only by a successful open, so failed opens leave no gaps.
      answer = nextHandle_++;
      Handle& handle = handles_[answer];
      handle.path = name;
      handle.file = found->second;
      handle.access = access;
    }
  }
  Log(Callback::Open, answer, name, flags, answer);
  return answer;
}

int32_t MemoryFiles::ReadImpl(int32_t handleNumber, void* buffer, uint32_t count) {
  bool fails = CountAndCheckFailure(Callback::Read);
  // Looked up even when a fault applies, so that a bad handle is still recorded as a misuse.
  Handle* handle = LiveHandle(handleNumber, Callback::Read);
  int32_t answer = -1;
  if (handle != nullptr && buffer == nullptr && count > 0) Misuse("read into a null buffer");
  if (!fails && handle != nullptr && handle->access != OpenWriteOnly &&
      (buffer != nullptr || count == 0)) {
    // The answer is a signed 32-bit count with -1 for failure, so a larger request is clamped to
    // what it can express.
    uint32_t asked = std::min<uint32_t>(count, std::numeric_limits<int32_t>::max());
    const std::vector<uint8_t>& bytes = handle->file->bytes;
    // A seek may have left the position beyond the end, where the unsigned subtraction would wrap.
    uint64_t available = handle->position < bytes.size() ? bytes.size() - handle->position : 0;
    uint32_t moved = static_cast<uint32_t>(std::min<uint64_t>(asked, available));
    // The fault shortens the request, not what is available. Half of 100 is 50: with 80 bytes left
    // 50 are moved, with 30 left all 30 are, though the fault still counts as fired.
    moved = std::min(moved, ShortenedCount(Callback::Read, asked));
    // The buffer may be null when nothing is moved, and memcpy must not be given a null pointer
    // even for 0 bytes.
    if (moved > 0) std::memcpy(buffer, bytes.data() + handle->position, moved);
    handle->position += moved;
    answer = static_cast<int32_t>(moved);
  }
  Log(Callback::Read, handleNumber, "", count, answer);
  return answer;
}

int32_t MemoryFiles::WriteImpl(int32_t handleNumber, const void* buffer, uint32_t count) {
  bool fails = CountAndCheckFailure(Callback::Write);
  Handle* handle = LiveHandle(handleNumber, Callback::Write);
  int32_t answer = -1;
  if (handle != nullptr && buffer == nullptr && count > 0) Misuse("write from a null buffer");
  if (!fails && handle != nullptr && handle->access != OpenReadOnly &&
      (buffer != nullptr || count == 0)) {
    uint32_t asked = std::min<uint32_t>(count, std::numeric_limits<int32_t>::max());
    uint32_t moved = ShortenedCount(Callback::Write, asked);
    std::vector<uint8_t>& bytes = handle->file->bytes;
    // A write of 0 bytes beyond the end does not extend the file.
    if (moved > 0) {
      // Grows the file but never shrinks it: 4 bytes written at position 15 of a 10-byte file make
      // it 19 bytes long, with bytes 10 to 14 zero.
      if (bytes.size() < handle->position + moved) bytes.resize(handle->position + moved, 0);
      std::memcpy(bytes.data() + handle->position, buffer, moved);
    }
    handle->position += moved;
    answer = static_cast<int32_t>(moved);
  }
  Log(Callback::Write, handleNumber, "", count, answer);
  return answer;
}

int32_t MemoryFiles::CloseImpl(int32_t handleNumber) {
  bool fails = CountAndCheckFailure(Callback::Close);
  Handle* handle = LiveHandle(handleNumber, Callback::Close);
  int32_t answer = -1;
  if (handle != nullptr) {
    // The entry is kept and marked closed, so TimesClosed and PathOf still answer for it. Dropping
    // the file reference frees the bytes if the name is gone and no other handle holds them.
    handle->open = false;
    handle->file.reset();
    ++handle->timesClosed;
    answer = fails ? -1 : 0;
  }
  Log(Callback::Close, handleNumber, "", 0, answer);
  return answer;
}

int32_t MemoryFiles::SeekImpl(int32_t handleNumber, int32_t offset, int32_t origin) {
  bool fails = CountAndCheckFailure(Callback::Seek);
  Handle* handle = LiveHandle(handleNumber, Callback::Seek);
  int32_t answer = -1;
  if (!fails && handle != nullptr && origin >= 0 && origin <= 2) {
    int64_t base = origin == 0   ? 0
                   : origin == 1 ? static_cast<int64_t>(handle->position)
                                 : static_cast<int64_t>(handle->file->bytes.size());
    // Computed in 64 bits so that base plus offset cannot overflow before the range check. In a
    // 10-byte file, origin 2 with offset -4 gives 6, while offset -11 gives -1 and is refused.
    int64_t target = base + offset;
    if (target >= 0 && target <= std::numeric_limits<int32_t>::max()) {
      // Any position up to the 32-bit limit is accepted, even beyond the end; the file itself
      // grows only when something is written there.
      handle->position = static_cast<uint64_t>(target);
      answer = static_cast<int32_t>(target);
    }
  }
  Log(Callback::Seek, handleNumber, "", offset, answer);
  return answer;
}

}  // namespace quillo::test
