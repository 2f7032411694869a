// A recording client for extraction runs over the in-memory files.
//
// The decoder's callbacks carry no context, so the client is process-wide: Client() answers the
// one instance, and ExtractionTest resets it (and the in-memory files) before every test.
//
// What the client does, unless a test changes it:
// - CopyFile: accepts every file for which `accept` answers true (default: every file), opening
//   `outputPrefix` + name for writing and answering that handle (-1 when that open fails);
//   declines the rest with 0. `copyAnswer` replaces every answer when set.
// - CloseFileInfo: closes the target (unless `closeTargets` is false), as a real client does,
//   and answers 1 (0 when the close failed); `closeAnswer` replaces the answer when set.
// - PartialFile: `partialAnswer`.
// - NextCabinet: answers 0 to the first request and to up to `retries` repeated ones (errorCode
//   not 0), then -1.
// - Everything else: 0. `abortAt` makes the n-th event (notification or hook, 1-based) answer -1.
// Every notification and hook event is logged as one line of text (see Describe*).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cabinet/cabinet.h"
#include "cabinet/context.h"
#include "tests/support/cabinet_builder.h"
#include "tests/support/memory_files.h"

namespace quillo::test {

struct ClientState {
  std::function<bool(const std::string& name)> accept;
  std::optional<int32_t> copyAnswer;  // answered to every CopyFile instead
  int32_t partialAnswer = 0;
  bool closeTargets = true;  // the client closes the target in CloseFileInfo
  std::string outputPrefix = "out/";
  std::optional<int32_t> closeAnswer;
  int retries = 0;
  int abortAt = 0;
  bool hookInstalled = true;
  // Called on every NextCabinet before the answer, e.g. to rewrite the name in place.
  std::function<void(Notification*)> onNextCabinet;

  std::vector<std::string> events;
  std::map<std::string, int32_t> targets;  // output name -> handle answered
  int repeatedRequests = 0;
  int eventCount = 0;
};

// The bytes of `bytes` from `from` up to `to`.
inline Bytes Slice(const Bytes& bytes, size_t from, size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

inline ClientState& Client() {
  static ClientState state;
  return state;
}

inline std::string FileKindName(int32_t kind) {
  switch (kind) {
    case CabinetInfo:
      return "CabinetInfo";
    case PartialFile:
      return "PartialFile";
    case CopyFile:
      return "CopyFile";
    case CloseFileInfo:
      return "CloseFileInfo";
    case NextCabinet:
      return "NextCabinet";
    default:
      return "Kind" + std::to_string(kind);
  }
}

// One line per notification with the fields its kind fills.
inline std::string DescribeNotification(int32_t kind, const Notification& note) {
  std::string line = FileKindName(kind);
  switch (kind) {
    case CabinetInfo:
      return line + " next=" + note.text1 + " set=" + std::to_string(note.setId) +
             " index=" + std::to_string(note.cabinetIndex);
    case PartialFile:
    case CopyFile:
      return line + " " + note.text1 + " size=" + std::to_string(note.size);
    case CloseFileInfo:
      return line + " " + note.text1 + " run=" + std::to_string(note.size) +
             " attributes=" + std::to_string(note.attributes);
    case NextCabinet:
      return line + " " + note.text1 + " set=" + std::to_string(note.setId) +
             " index=" + std::to_string(note.cabinetIndex) +
             " error=" + std::to_string(note.errorCode);
    default:
      return line;
  }
}

inline std::string DescribeHookEvent(const BlockHookEvent& event) {
  switch (event.kind) {
    case NewCabinet:
      return "NewCabinet set=" + std::to_string(event.setId) +
             " index=" + std::to_string(event.cabinetIndex);
    case NewFolder:
      return "NewFolder " + std::to_string(event.folderIndex);
    case BlockHookKind::DataBlock:
      return "DataBlock size=" + std::to_string(event.compressedSize) +
             " split=" + std::to_string(event.isSplit) +
             " first=" + std::to_string(event.firstPartSize);
    default:
      return "Hook" + std::to_string(event.kind);
  }
}

inline int32_t ClientNotify(int32_t kind, Notification* note) {
  ClientState& client = Client();
  client.events.push_back(DescribeNotification(kind, *note));
  if (client.abortAt != 0 && ++client.eventCount == client.abortAt) return -1;
  MemoryFiles& files = MemoryFiles::Instance();
  switch (kind) {
    case CopyFile: {
      if (client.copyAnswer) return *client.copyAnswer;
      const std::string name = note->text1;
      if (client.accept && !client.accept(name)) return 0;
      const std::string path = client.outputPrefix + name;
      const int32_t handle =
          files.Open(path.c_str(), OpenWriteOnly | OpenCreate | OpenTruncate | OpenBinary,
                     PermissionReadWrite);
      if (handle == -1) return -1;
      client.targets[path] = handle;
      return handle;
    }
    case CloseFileInfo: {
      const bool closed = !client.closeTargets || files.Close(note->handle) == 0;
      if (client.closeAnswer) return *client.closeAnswer;
      return closed ? 1 : 0;
    }
    case NextCabinet:
      if (client.onNextCabinet) client.onNextCabinet(note);
      if (note->errorCode != 0 && ++client.repeatedRequests > client.retries) return -1;
      return 0;
    case PartialFile:
      return client.partialAnswer;
    default:
      return 0;
  }
}

inline int32_t ClientHook(BlockHookEvent* event) {
  ClientState& client = Client();
  client.events.push_back(DescribeHookEvent(*event));
  if (client.abortAt != 0 && ++client.eventCount == client.abortAt) return -1;
  return 0;
}

// A decoder over the in-memory files, destroyed with the object.
class Decoder {
 public:
  Decoder() {
    MemoryFiles& files = MemoryFiles::Instance();
    context_ = CreateDecoder(files.Alloc, files.Free, files.Open, files.Read, files.Write,
                             files.Close, files.Seek, 1, &errors_);
  }
  ~Decoder() { Destroy(); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  void Destroy() {
    if (context_ != nullptr) DestroyDecoder(context_);
    context_ = nullptr;
  }
  bool Extract(const std::string& cabinet, const std::string& directory = "") {
    return ExtractFiles(context_, cabinet.c_str(), directory.c_str(), 0, ClientNotify,
                        Client().hookInstalled ? ClientHook : nullptr, 0x1234);
  }

  DecoderContext* context() { return context_; }
  const ErrorRecord& errors() const { return errors_; }
  int32_t code() const { return errors_.isSet ? errors_.code : 0; }

 private:
  ErrorRecord errors_{0, 0, 0};
  DecoderContext* context_ = nullptr;
};

class ExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemoryFiles::Instance().Reset();
    Client() = ClientState{};
  }

  static MemoryFiles& Files() { return MemoryFiles::Instance(); }
  static std::vector<std::string>& Events() { return Client().events; }
  static Bytes Output(const std::string& name) { return Files().Get(Client().outputPrefix + name); }
  static bool Written(const std::string& name) {
    return Files().Exists(Client().outputPrefix + name);
  }
  // The events of the given kinds only, in order (a kind is the first word of an event).
  static std::vector<std::string> EventsOf(const std::vector<std::string>& kinds) {
    std::vector<std::string> kept;
    for (const std::string& event : Events()) {
      const std::string kind = event.substr(0, event.find(' '));
      for (const std::string& wanted : kinds) {
        if (kind == wanted) kept.push_back(event);
      }
    }
    return kept;
  }
  static int CountOf(const std::string& kind) { return static_cast<int>(EventsOf({kind}).size()); }
};

// A file record without a raw name.
inline FileEntry Entry(const std::string& name, uint32_t size, uint32_t offset,
                       uint16_t folderIndex = 0, uint16_t attributes = 0x20) {
  FileEntry entry;
  entry.name = name;
  entry.fileSize = size;
  entry.folderOffset = offset;
  entry.folderIndex = folderIndex;
  entry.attributes = attributes;
  return entry;
}

// A file of a folder laid out back to back, for SetFolder descriptions.
inline SetFile MakeFile(const std::string& name, size_t size, uint32_t seed, bool text = true) {
  SetFile file;
  file.name = name;
  file.data = text ? TextBytes(size, seed) : RandomBytes(size, seed);
  return file;
}

}  // namespace quillo::test
