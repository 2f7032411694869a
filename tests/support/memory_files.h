// In-memory stand-ins for the decoder's seven service callbacks, with accounting and fault
// injection.
//
// The callbacks carry no context, so there is one instance per thread: MemoryFiles::Instance()
// answers the calling thread's, and the callbacks act on the instance of the thread that calls
// them. A thread's files, handles and blocks are its own; it must not hand them to another.
// Call Reset() at the start of every test; it drops all files, handles, counters, faults and the
// call log; blocks still allocated are released.
//
// Files are named byte vectors; names are compared exactly as bytes. Handles are handed out from
// 3 upward and never reused within one Reset() period, so every handle ever handed out has its
// own close count.
//
// Rules of the callbacks:
// - Alloc(size) answers a fresh block filled with GarbageByte (0xA5), so uninitialised bytes that
//   reach a file are recognisable; SetAllocationFill chooses another byte (0 for an allocator
//   that hands out zeroed memory, as calloc does). Size 0 answers a unique non-null block. Null
//   when a fault is injected or when the allocation cap would be exceeded.
// - Free of null, of an unknown pointer or of a block already freed is a misuse (counted, logged).
// - Open: the low two flag bits pick the access, 0 read, 1 write, 2 read and write (3 fails);
//   0x0100 creates a missing file, 0x0200 truncates when the access includes writing; every
//   other bit is accepted and ignored. A missing file without 0x0100 answers -1 (not a misuse).
// - Read/Write work at the handle's position; reading at or past the end answers 0; writing
//   past the end fills the gap with zeros. Reading a write-only handle or writing a read-only
//   one answers -1. Null buffer with count > 0 is a misuse.
// - Seek origin 0 start, 1 current, 2 end; a negative or unrepresentable result, or another
//   origin, answers -1 and leaves the position alone.
// - Read, Write, Seek or Close of a handle never handed out or already closed answers -1 and is
//   a misuse.
//
// Fault injection (counted per callback, 1-based, from the last Reset() or ClearFaults()):
// - FailCall(c, k): the k-th call of callback c fails: Alloc answers null, Open/Read/Write/Close/
//   Seek answer -1. A failed Close still closes the handle (the file is released either way),
//   so a caller that gives up after a failed close leaks nothing.
// - FailFrom(c, k): every call of c from the k-th on fails.
// - ShortenCall(c, k, count): the k-th Read or Write moves only `count` bytes (clamped to what
//   was asked); ShortHalf moves half (rounded down).
// - Free cannot fail; faults armed for it are never applied.
// - FaultFired() tells whether any armed fault has actually been applied, so a test can loop
//   "for k = 1, 2, ... until FaultFired() stays false".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillo::test {

enum class Callback { Alloc, Free, Open, Read, Write, Close, Seek };
inline constexpr int CallbackCount = 7;
const char* CallbackName(Callback callback);

inline constexpr uint8_t GarbageByte = 0xA5;
inline constexpr int32_t ShortHalf = -1;

// One entry of the call log: the callback; the handle it acted on (for Open the handle it
// answered; -1 where there is none); the path for Open; `count` = the size for Alloc, the byte
// count for Read/Write, the flag word for Open, the offset for Seek, else 0; `result` = the
// answer (for Alloc 1 or 0 for a block or null, for Free 0).
struct CallRecord {
  Callback callback;
  int32_t handle;
  std::string path;
  int64_t count;
  int64_t result;
};

class MemoryFiles {
 public:
  static MemoryFiles& Instance();

  void Reset();

  // ---- Files ----
  void Put(const std::string& name, std::vector<uint8_t> bytes);
  void Put(const std::string& name, const std::string& bytes);
  // The file's bytes; empty when missing (use Exists to tell the two apart).
  std::vector<uint8_t> Get(const std::string& name) const;
  // The file's bytes as text, for assertions on small files.
  std::string GetText(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // False when there was no such file. Open handles on it keep their bytes.
  bool Remove(const std::string& name);
  std::vector<std::string> FileNames() const;
  // Every name opened with write access, in the order first opened, each once.
  const std::vector<std::string>& WrittenNames() const { return writtenNames_; }

  // ---- The service callbacks, with the signatures of cabinet/cabinet.h ----
  static void* Alloc(uint32_t size);
  static void Free(void* block);
  static int32_t Open(const char* path, int32_t flags, int32_t permission);
  static int32_t Read(int32_t handle, void* buffer, uint32_t count);
  static int32_t Write(int32_t handle, const void* buffer, uint32_t count);
  static int32_t Close(int32_t handle);
  static int32_t Seek(int32_t handle, int32_t offset, int32_t origin);

  // ---- Accounting ----
  size_t LiveAllocations() const { return allocations_.size(); }
  size_t LiveBytes() const { return liveBytes_; }
  size_t PeakBytes() const { return peakBytes_; }
  size_t TotalAllocations() const { return totalAllocations_; }
  size_t OpenHandleCount() const;
  // Every handle handed out since Reset(), in order.
  std::vector<int32_t> HandlesHandedOut() const;
  // How often the handle was closed successfully or with an injected failure (0 if never).
  int TimesClosed(int32_t handle) const;
  // The path a handle was opened on ("" if never handed out).
  std::string PathOf(int32_t handle) const;
  bool IsOpen(int32_t handle) const;
  int Calls(Callback callback) const { return calls_[static_cast<int>(callback)]; }
  int Misuses() const { return static_cast<int>(misuses_.size()); }
  const std::vector<std::string>& MisuseLog() const { return misuses_; }
  const std::vector<CallRecord>& CallLog() const { return log_; }
  // The callback names of the log in order, e.g. {"open", "read", ...}; with a handle, only
  // the calls on that handle (Open counts as a call on the handle it answered).
  static constexpr int32_t AnyHandle = -2;
  std::vector<std::string> CallNames(int32_t handle = AnyHandle) const;

  // True when nothing is allocated, no handle is open and no misuse happened (a second close is
  // a misuse, so this also says every handle was closed exactly once); otherwise false with the
  // reasons, one a line, in *why (if given).
  bool Clean(std::string* why = nullptr) const;
  // Clean() as a GoogleTest failure (non-fatal) that lists the reasons.
  void ExpectClean() const;

  // ---- Limits and faults ----
  // Alloc answers null when the live bytes would exceed `bytes` (SIZE_MAX: no cap).
  void SetAllocationCap(size_t bytes) { allocationCap_ = bytes; }
  // The byte every fresh block is filled with until the next Reset() (GarbageByte then).
  void SetAllocationFill(uint8_t byte) { allocationFill_ = byte; }
  void FailCall(Callback callback, int k);
  void FailFrom(Callback callback, int k);
  void ShortenCall(Callback callback, int k, int32_t count = ShortHalf);
  // Disarms every fault and restarts the counts the faults refer to (call counts stay).
  void ClearFaults();
  bool FaultFired() const { return faultFired_; }

 private:
  struct File {
    std::vector<uint8_t> bytes;
  };
  struct Handle {
    std::string path;
    std::shared_ptr<File> file;
    int access = 0;  // the low two flag bits
    uint64_t position = 0;
    bool open = true;
    int timesClosed = 0;
  };
  struct Fault {
    int failAt = 0;    // 0: none
    int failFrom = 0;  // 0: none
    int shortAt = 0;   // 0: none
    int32_t shortCount = ShortHalf;
  };

  MemoryFiles() { Reset(); }
  // Counts the call; true when an injected failure applies to it.
  bool CountAndCheckFailure(Callback callback);
  // For Read/Write: the count to move after a short-call fault (or `asked`).
  uint32_t ShortenedCount(Callback callback, uint32_t asked);
  Handle* LiveHandle(int32_t handle, Callback callback);
  void Misuse(std::string what);
  void Log(Callback callback, int32_t handle, std::string path, int64_t count, int64_t result);

  void* AllocImpl(uint32_t size);
  void FreeImpl(void* block);
  int32_t OpenImpl(const char* path, int32_t flags);
  int32_t ReadImpl(int32_t handle, void* buffer, uint32_t count);
  int32_t WriteImpl(int32_t handle, const void* buffer, uint32_t count);
  int32_t CloseImpl(int32_t handle);
  int32_t SeekImpl(int32_t handle, int32_t offset, int32_t origin);

  std::map<std::string, std::shared_ptr<File>> files_;
  std::vector<std::string> writtenNames_;
  std::map<int32_t, Handle> handles_;
  int32_t nextHandle_ = 3;
  std::map<const void*, size_t> allocations_;
  size_t liveBytes_ = 0;
  size_t peakBytes_ = 0;
  size_t totalAllocations_ = 0;
  size_t allocationCap_ = SIZE_MAX;
  uint8_t allocationFill_ = GarbageByte;
  int calls_[CallbackCount] = {};
  int faultCalls_[CallbackCount] = {};
  Fault faults_[CallbackCount];
  bool faultFired_ = false;
  std::vector<std::string> misuses_;
  std::vector<CallRecord> log_;
};

}  // namespace quillo::test
