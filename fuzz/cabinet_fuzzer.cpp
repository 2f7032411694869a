// The whole cabinet decoder over an in-memory set of one to three cabinets cut from the input.
//
// Input: a head of 9 bytes, then the cabinets' bytes.
//   0  bits 0-1 cabinets - 1 (3 counts as 3); bit 2 take one chosen file, else every file;
//      bit 3 install a block hook; bit 4 cabinets in "dir/"; bits 5-7 NextCabinet retries
//   1  bits 0-5 the chosen file (the n-th one offered, from 0); bit 7 point a repeated
//      NextCabinet at another cabinet of the set
//   2  fault: 1-6 the k-th call of alloc, open, read, write, close, seek fails; 7-12 every call
//      from the k-th on fails; 13 the k-th read, 14 the k-th write moves half; else none
//   3  k - 1
//   4  the n-th hook event answers -1 (0: none)
//   5-6, 7-8  sizes of the first and second cabinet (u16 LE); the third takes the rest
// The cabinets are "cabinet1.cab" to "cabinet3.cab", the names the set builder gives.
//
// Checks, besides the sanitizers:
// - after DestroyDecoder nothing is allocated, no handle is open, no handle was closed twice and
//   no callback was misused; the cabinets are unchanged and only the targets were written;
// - every target holds at most its stored size; each one reported finished holds exactly it,
//   and so does every accepted file of a run that answers success;
// - every text of a notification ends within its 257 bytes; the bytes a hook event points at
//   are readable;
// - the run is made twice, with the decoder's memory filled with two different patterns when it
//   is handed out: the targets, the answer, the error record and everything the client saw must
//   be the same, so no byte of memory the decoder never wrote reaches a file or the client.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cabinet/cabinet.h"
#include "cabinet/context.h"
#include "tests/support/memory_files.h"

namespace {

using quillo::Notification;
using quillo::test::Callback;
using quillo::test::MemoryFiles;

constexpr size_t HeadSize = 9;
constexpr uint32_t TextBufferSize = quillo::TextBufferSize;

struct Plan {
  int cabinetCount = 1;
  bool oneFile = false;
  bool hook = false;
  std::string directory;
  int retries = 0;
  int chosenFile = 0;
  bool redirect = false;
  int faultKind = 0;
  int faultCall = 1;
  int hookAbortAt = 0;
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> cabinets;
};

struct Target {
  uint32_t storedSize = 0;
  bool finished = false;
};

// What one run saw and left, compared between the two runs.
struct Outcome {
  bool answer = false;
  quillo::ErrorRecord errors{};
  std::map<std::string, std::vector<uint8_t>> files;
  uint64_t seen = 1469598103934665603ull;  // a hash of everything the client was shown
};

// The state of the run in progress (the callbacks carry no context).
struct Run {
  const Plan* plan = nullptr;
  Outcome* outcome = nullptr;
  uint8_t pattern = 0;
  int offered = 0;
  int nextCabinetCalls = 0;
  int hookEvents = 0;
  std::map<int32_t, std::string> targetNames;  // handle -> name
  std::map<std::string, Target> targets;
};

Run run;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "cabinet_fuzzer: %s\n", what.c_str());
  std::abort();
}

void See(const void* bytes, size_t size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    run.outcome->seen = (run.outcome->seen ^ p[i]) * 1099511628211ull;
  }
}

template <typename T>
void SeeValue(T value) {
  See(&value, sizeof value);
}

void SeeText(const char* text) {
  if (text == nullptr) return;
  const size_t length = strnlen(text, TextBufferSize);
  if (length == TextBufferSize) Fail("a notification text has no NUL within its buffer");
  See(text, length);
}

// The decoder's memory, filled with this run's pattern when it is handed out.
void* PatternedAlloc(uint32_t size) {
  void* block = MemoryFiles::Alloc(size);
  if (block != nullptr) std::memset(block, run.pattern, size == 0 ? 1 : size);
  return block;
}

int32_t OpenTarget(uint32_t storedSize) {
  const std::string name = "out/" + std::to_string(run.targets.size());
  const int32_t handle = MemoryFiles::Open(
      name.c_str(),
      quillo::OpenWriteOnly | quillo::OpenCreate | quillo::OpenTruncate | quillo::OpenBinary,
      quillo::PermissionReadWrite);
  if (handle == -1) return -1;
  if (handle == 0) Fail("a target handle of 0");
  run.targetNames[handle] = name;
  run.targets[name].storedSize = storedSize;
  return handle;
}

int32_t FinishTarget(const Notification* note) {
  const auto found = run.targetNames.find(note->handle);
  if (found == run.targetNames.end()) Fail("CloseFileInfo for a handle never answered");
  Target& target = run.targets[found->second];
  if (target.finished) Fail("CloseFileInfo twice for one handle");
  target.finished = true;
  const size_t written = MemoryFiles::Instance().Get(found->second).size();
  if (written != target.storedSize) Fail("a finished file does not hold its stored size");
  MemoryFiles::Close(note->handle);
  return 1;
}

int32_t Notify(int32_t kind, Notification* note) {
  SeeValue(kind);
  SeeText(note->text1);
  if (kind != quillo::CloseFileInfo) {
    SeeText(note->text2);
    SeeText(note->text3);
  }
  switch (kind) {
    case quillo::CabinetInfo:
      SeeValue(note->setId);
      SeeValue(note->cabinetIndex);
      return 0;
    case quillo::PartialFile:
      SeeValue(note->size);
      return 0;
    case quillo::CopyFile: {
      SeeValue(note->size);
      SeeValue(note->attributes);
      const int index = run.offered++;
      if (run.plan->oneFile && index != run.plan->chosenFile) return 0;
      return OpenTarget(note->size);
    }
    case quillo::CloseFileInfo:
      SeeValue(note->size);
      SeeValue(note->date);
      SeeValue(note->time);
      SeeValue(note->attributes);
      return FinishTarget(note);
    case quillo::NextCabinet: {
      SeeValue(note->setId);
      SeeValue(note->cabinetIndex);
      SeeValue(note->errorCode);
      const int attempt = run.nextCabinetCalls++;
      if (attempt > run.plan->retries) return -1;
      if (note->errorCode != 0 && run.plan->redirect) {
        const std::string& name = run.plan->names[attempt % run.plan->names.size()];
        std::memcpy(note->text1, name.c_str(), name.size() + 1);
      }
      return 0;
    }
    default:
      Fail("an unknown notification kind");
  }
}

int32_t Hook(quillo::BlockHookEvent* event) {
  SeeValue(event->kind);
  SeeValue(event->reserveSize);
  if (event->reserveSize != 0) {
    if (event->reserve == nullptr) Fail("a reserve size without a reserve");
    See(event->reserve, event->reserveSize);
  }
  switch (event->kind) {
    case quillo::NewCabinet:
      SeeValue(event->setId);
      SeeValue(event->cabinetIndex);
      break;
    case quillo::NewFolder:
      SeeValue(event->folderIndex);
      break;
    case quillo::DataBlock:
      if (event->compressedSize < event->firstPartSize) Fail("a block smaller than its first part");
      SeeValue(event->isSplit);
      SeeValue(event->compressedSize);
      SeeValue(event->firstPartSize);
      See(event->data, event->compressedSize - event->firstPartSize);
      break;
    default:
      Fail("an unknown hook event");
  }
  ++run.hookEvents;
  return run.hookEvents == run.plan->hookAbortAt ? -1 : 0;
}

void ArmFault(const Plan& plan) {
  static constexpr Callback Faultable[] = {Callback::Alloc, Callback::Open,  Callback::Read,
                                           Callback::Write, Callback::Close, Callback::Seek};
  MemoryFiles& files = MemoryFiles::Instance();
  if (plan.faultKind >= 1 && plan.faultKind <= 6) {
    files.FailCall(Faultable[plan.faultKind - 1], plan.faultCall);
  } else if (plan.faultKind >= 7 && plan.faultKind <= 12) {
    files.FailFrom(Faultable[plan.faultKind - 7], plan.faultCall);
  } else if (plan.faultKind == 13) {
    files.ShortenCall(Callback::Read, plan.faultCall);
  } else if (plan.faultKind == 14) {
    files.ShortenCall(Callback::Write, plan.faultCall);
  }
}

Outcome RunOnce(const Plan& plan, uint8_t pattern) {
  Outcome outcome;
  run = Run{};
  run.plan = &plan;
  run.outcome = &outcome;
  run.pattern = pattern;

  MemoryFiles& files = MemoryFiles::Instance();
  files.Reset();
  for (size_t i = 0; i < plan.cabinets.size(); ++i) {
    files.Put(plan.directory + plan.names[i], plan.cabinets[i]);
  }
  ArmFault(plan);

  quillo::DecoderContext* context = quillo::CreateDecoder(
      PatternedAlloc, MemoryFiles::Free, MemoryFiles::Open, MemoryFiles::Read, MemoryFiles::Write,
      MemoryFiles::Close, MemoryFiles::Seek, 1, &outcome.errors);
  if (context != nullptr) {
    const std::string first = plan.directory + plan.names[0];
    const int32_t probe = MemoryFiles::Open(first.c_str(), quillo::OpenBinary, 0);
    bool isCabinet = false;
    if (probe != -1) {
      quillo::CabinetSummary summary;
      isCabinet = quillo::ProbeCabinet(context, probe, &summary);
      if (isCabinet) SeeValue(summary);
      MemoryFiles::Close(probe);
    }
    if (isCabinet) {
      outcome.answer = quillo::ExtractFiles(context, plan.names[0].c_str(), plan.directory.c_str(),
                                            0, Notify, plan.hook ? Hook : nullptr, 0x5eed);
    }
    if (!quillo::DestroyDecoder(context)) Fail("DestroyDecoder answered false");
  }

  std::string why;
  if (!files.Clean(&why)) Fail("not clean after DestroyDecoder:\n" + why);
  for (size_t i = 0; i < plan.cabinets.size(); ++i) {
    if (files.Get(plan.directory + plan.names[i]) != plan.cabinets[i]) Fail("a cabinet changed");
  }
  for (const std::string& name : files.WrittenNames()) {
    if (run.targets.count(name) == 0) Fail("a file other than a target was written: " + name);
  }
  for (const auto& [name, target] : run.targets) {
    const std::vector<uint8_t> bytes = files.Get(name);
    if (bytes.size() > target.storedSize) Fail("a target holds more than its stored size");
    if (outcome.answer && !target.finished) Fail("success with an accepted file not finished");
    outcome.files[name] = bytes;
  }
  return outcome;
}

Plan ReadPlan(const uint8_t* data, size_t size) {
  Plan plan;
  const uint8_t flags = data[0];
  plan.cabinetCount = 1 + (flags & 3);
  if (plan.cabinetCount > 3) plan.cabinetCount = 3;
  plan.oneFile = (flags & 4) != 0;
  plan.hook = (flags & 8) != 0;
  plan.directory = (flags & 16) != 0 ? "dir/" : "";
  plan.retries = flags >> 5;
  plan.chosenFile = data[1] & 0x3F;
  plan.redirect = (data[1] & 0x80) != 0;
  plan.faultKind = data[2] & 15;
  plan.faultCall = data[3] + 1;
  plan.hookAbortAt = data[4];
  const size_t sizes[2] = {static_cast<size_t>(data[5] | data[6] << 8),
                           static_cast<size_t>(data[7] | data[8] << 8)};
  const uint8_t* cursor = data + HeadSize;
  size_t left = size - HeadSize;
  for (int i = 0; i < plan.cabinetCount; ++i) {
    const size_t take = i + 1 < plan.cabinetCount && sizes[i] < left ? sizes[i] : left;
    plan.cabinets.emplace_back(cursor, cursor + take);
    plan.names.push_back("cabinet" + std::to_string(i + 1) + ".cab");
    cursor += take;
    left -= take;
  }
  return plan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HeadSize) return 0;
  const Plan plan = ReadPlan(data, size);
  const Outcome first = RunOnce(plan, 0xA5);
  const Outcome second = RunOnce(plan, 0x3C);
  if (first.answer != second.answer || first.errors.code != second.errors.code ||
      first.errors.detail != second.errors.detail || first.errors.isSet != second.errors.isSet) {
    Fail("the answer or the error record depends on memory the decoder never wrote");
  }
  if (first.files != second.files) Fail("a target depends on memory the decoder never wrote");
  if (first.seen != second.seen) Fail("the client was shown memory the decoder never wrote");
  MemoryFiles::Instance().Reset();
  return 0;
}
