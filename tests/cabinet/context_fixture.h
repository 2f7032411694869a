// A decoder context over the in-memory files, with recording notification and block hook
// callbacks, for the tests of the context, the probe and cabinet opening.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cabinet/cabinet.h"
#include "cabinet/context.h"
#include "cabinet/text.h"
#include "tests/support/cabinet_builder.h"
#include "tests/support/memory_files.h"

namespace quillo::test {

// What one NotifyFn call saw, with the texts copied out.
struct SeenNotification {
  int32_t kind;
  Notification fields;
  std::string text1, text2, text3;
};

// What one BlockHookFn call saw, with the reserve bytes copied out.
struct SeenHookEvent {
  BlockHookEvent fields;
  std::vector<uint8_t> reserve;
};

// One OpenFn call as the decoder made it.
struct SeenOpen {
  std::string path;
  int32_t flags;
  int32_t permission;
};

// The callbacks carry no context, so what they see lives here, process-wide; Clear() resets it.
struct Recorder {
  std::vector<SeenNotification> notifications;
  std::vector<SeenHookEvent> hookEvents;
  std::vector<SeenOpen> opens;
  std::vector<std::string> sequence;  // "notify", "hook" in call order
  int32_t notifyAnswer = 1;
  int32_t hookAnswer = 1;
  // Instead of `notifyAnswer`: CopyFile takes every file to "out/" followed by its stored name,
  // CloseFileInfo closes it, as a client of a whole run does.
  bool takeFiles = false;

  static Recorder& Instance() {
    static Recorder recorder;
    return recorder;
  }
  void Clear() { *this = Recorder(); }

  static int32_t Notify(int32_t kind, Notification* notification) {
    Recorder& self = Instance();
    self.notifications.push_back({kind, *notification, Text(notification->text1),
                                  Text(notification->text2), Text(notification->text3)});
    self.sequence.push_back("notify");
    if (self.takeFiles && kind == CopyFile) {
      const std::string path = "out/" + Text(notification->text1);
      return MemoryFiles::Open(path.c_str(), OpenWriteOnly | OpenCreate | OpenTruncate | OpenBinary,
                               PermissionReadWrite);
    }
    if (self.takeFiles && kind == CloseFileInfo)
      return MemoryFiles::Close(notification->handle) == 0 ? 1 : 0;
    return self.notifyAnswer;
  }
  static int32_t Hook(BlockHookEvent* event) {
    Recorder& self = Instance();
    SeenHookEvent seen{*event, {}};
    if (event->reserve != nullptr)
      seen.reserve.assign(event->reserve, event->reserve + event->reserveSize);
    self.hookEvents.push_back(seen);
    self.sequence.push_back("hook");
    return self.hookAnswer;
  }
  static int32_t Open(const char* path, int32_t flags, int32_t permission) {
    Instance().opens.push_back({path, flags, permission});
    return MemoryFiles::Open(path, flags, permission);
  }

 private:
  static std::string Text(const char* text) { return text == nullptr ? "" : text; }
};

// Expectations for OpenCabinet: any set and index, as for the first cabinet of a run.
inline constexpr uint16_t AnySet = 0;
inline constexpr uint16_t AnyIndex = 0xFFFF;

inline Bytes Plain() {
  return CabinetBuilder().Build();
}
inline Bytes InSet(uint16_t setId, uint16_t index) {
  return CabinetBuilder().SetId(setId).CabinetIndex(index).Build();
}
inline FileEntry Named(const std::string& name) {
  FileEntry entry;
  entry.name = name;
  return entry;
}
inline Bytes Repeated(char c, size_t count) {
  return Bytes(count, static_cast<uint8_t>(c));
}
inline Bytes Terminated(Bytes bytes) {
  bytes.push_back(0);
  return bytes;
}

// Where the decoder recorded its last failure, for a failing test's message.
inline std::string Place(const FailurePlace& place) {
  if (place.file == nullptr) return "(a place this build does not keep)";
  return std::string(place.file) + ":" + std::to_string(place.line);
}

class ContextTest : public testing::Test {
 protected:
  static constexpr uint32_t UserValue = 0x13572468;

  MemoryFiles& files = MemoryFiles::Instance();
  Recorder& recorder = Recorder::Instance();
  ErrorRecord errors = {0, 0, 0};
  DecoderContext* context = nullptr;

  void SetUp() override {
    files.Reset();
    recorder.Clear();
    context =
        CreateDecoder(MemoryFiles::Alloc, MemoryFiles::Free, Recorder::Open, MemoryFiles::Read,
                      MemoryFiles::Write, MemoryFiles::Close, MemoryFiles::Seek, 1, &errors);
    ASSERT_NE(context, nullptr);
    // What an extraction run sets before it opens its first cabinet.
    context->notify = Recorder::Notify;
    context->blockHook = nullptr;
    context->userValue = UserValue;
    context->cabinetDir[0] = '\0';
  }

  void TearDown() override {
    if (context != nullptr) {
      CloseCabinet();
      EXPECT_TRUE(DestroyDecoder(context));
    }
    files.ExpectClean();
  }

  // A whole run over `cabinet` in `directory` with the recorder's callbacks, the files taken.
  bool Extract(const std::string& cabinet, const std::string& directory = "") {
    recorder.takeFiles = true;
    return ExtractFiles(context, cabinet.c_str(), directory.c_str(), 0, Recorder::Notify,
                        Recorder::Hook, UserValue);
  }

  // The notifications of one kind, in order.
  std::vector<SeenNotification> NotificationsOf(int32_t kind) const {
    std::vector<SeenNotification> kept;
    for (const SeenNotification& seen : recorder.notifications) {
      if (seen.kind == kind) kept.push_back(seen);
    }
    return kept;
  }

  // The hook events of one kind, in order.
  std::vector<SeenHookEvent> HookEventsOf(uint32_t kind) const {
    std::vector<SeenHookEvent> kept;
    for (const SeenHookEvent& seen : recorder.hookEvents) {
      if (seen.fields.kind == kind) kept.push_back(seen);
    }
    return kept;
  }

  // Closes what OpenCabinet left open, as its callers do before the next cabinet.
  void CloseCabinet() {
    if (context->headerHandle != -1) MemoryFiles::Close(context->headerHandle);
    if (context->dataHandle != -1) MemoryFiles::Close(context->dataHandle);
    context->headerHandle = -1;
    context->dataHandle = -1;
  }

  // The current position of a handle. It is a Seek call of its own, so ask after the decoder's.
  int32_t PositionOf(int32_t handle) { return MemoryFiles::Seek(handle, 0, 1); }

  void ExpectError(int32_t code, int32_t detail = 0) {
    EXPECT_EQ(errors.code, code) << "recorded at " << Place(context->failurePlace);
    EXPECT_EQ(errors.detail, detail);
    EXPECT_EQ(errors.isSet, 1);
  }
};

}  // namespace quillo::test
