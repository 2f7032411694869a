// The application's command-tail splitter and its notification handler.
//
// Input: the command tail, up to the first NUL; behind that NUL, optionally, the notification:
//   [kind] [date: u16 LE] [time: u16 LE] [attributes: u16 LE] [errorCode] [bit 0: selection by
//   name, else none]
// (missing bytes are 0, and a missing kind is CopyFile).
//
// SplitCommandTail is checked against a reference splitter written here, with every slot
// pre-filled with non-NUL bytes and the slots at the very end of an allocation of their own
// size; SplitCabinetPath splits the first word. The handler then gets a client that wants the
// second word and a notification whose stored name is the third word; its answer is checked against
// the rules of the handler, and nothing but the target in a private temporary directory may be
// created, no descriptor may be left open, and a file is created only when it was selected.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "quillo-app/client.h"
#include "quillo-app/request.h"
#include "quillo-app/shell.h"
#include "tests/support/workspace.h"

namespace {

using quillo::ArgumentSlots;
using quillo::ArgumentSlotSize;

std::string workDirectory;
std::string targetPath;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "app_fuzzer: %s\n", what);
  std::abort();
}

bool TargetExists() {
  struct stat status {};
  return lstat(targetPath.c_str(), &status) == 0;
}

void RemoveTarget() {
  chmod(targetPath.c_str(), 0600);
  unlink(targetPath.c_str());
}

void RemoveWorkDirectory() {
  RemoveTarget();
  rmdir(workDirectory.c_str());
}

// The splitter's rules, written out independently: words separated by runs of spaces, the first
// three kept, and a first-three word longer than 255 characters abandons everything.
struct ReferenceSplit {
  std::vector<std::string> words;
  bool abandoned = false;
};

ReferenceSplit Split(const std::string& tail) {
  ReferenceSplit split;
  size_t at = 0;
  while (split.words.size() < 3) {
    while (at < tail.size() && tail[at] == ' ')
      ++at;
    if (at == tail.size()) break;
    const size_t end = tail.find(' ', at);
    split.words.push_back(tail.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? tail.size() : end;
  }
  for (const std::string& word : split.words) {
    if (word.size() > ArgumentSlotSize - 1) split.abandoned = true;
  }
  if (split.abandoned) split.words.clear();
  split.words.resize(3);
  return split;
}

bool SlotHolds(const char* slot, const std::string& expected) {
  const size_t length = strnlen(slot, ArgumentSlotSize);
  return length < ArgumentSlotSize && std::string(slot, length) == expected;
}

unsigned char Fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool SameFolded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

uint8_t ByteAt(const std::vector<uint8_t>& bytes, size_t index) {
  return index < bytes.size() ? bytes[index] : 0;
}

uint16_t Le16At(const std::vector<uint8_t>& bytes, size_t index) {
  return static_cast<uint16_t>(ByteAt(bytes, index) | ByteAt(bytes, index + 1) << 8);
}

// The cabinet path's split: the directory up to and including the last separator, the name
// behind it, the two together the whole path.
void CheckCabinetPath(const std::string& path) {
  char name[quillo::ClientTextSize];
  char directory[quillo::ClientTextSize];
  if (!quillo::SplitCabinetPath(path.c_str(), name, directory))
    Fail("a path that fits was refused");
  const std::string nameText = name;
  const std::string directoryText = directory;
  if (directoryText + nameText != path) Fail("the split path is not the path");
  if (nameText.find_first_of("/\\") != std::string::npos) Fail("a separator in the name");
  if (!directoryText.empty() && directoryText.back() != '/' && directoryText.back() != '\\') {
    Fail("a directory that does not end with a separator");
  }
}

void CheckHandler(const ReferenceSplit& split, const std::vector<uint8_t>& control) {
  quillo::CabClient client;
  const std::string& wanted = split.words[1];
  std::string storedName = split.words[2];
  std::memcpy(client.wantedName, wanted.c_str(), wanted.size() + 1);
  std::memcpy(client.targetPath, targetPath.c_str(), targetPath.size() + 1);
  client.mode = (ByteAt(control, 8) & 1) != 0 ? quillo::SelectByName : quillo::SelectNone;

  quillo::Notification note{};
  note.text1 = storedName.data();
  note.date = Le16At(control, 1);
  note.time = Le16At(control, 3);
  note.attributes = Le16At(control, 5);
  note.errorCode = static_cast<int8_t>(ByteAt(control, 7));
  const int32_t kind = control.empty() ? quillo::CopyFile : ByteAt(control, 0) % 8;
  const bool selected = client.mode == quillo::SelectByName && SameFolded(wanted, storedName);
  if (quillo::SelectFile(client, &note) != selected) Fail("SelectFile disagrees");

  const int descriptors = quillo::test::OpenDescriptorCount();
  if (kind == quillo::CloseFileInfo) return;  // only ever sent with a handle from CopyFile
  const int32_t answer = quillo::HandleNotification(client, kind, &note);
  switch (kind) {
    case quillo::CopyFile:
      if (!selected) {
        if (answer != 0) Fail("a file not selected was not skipped");
        break;
      }
      if (answer == 0 || answer == 1 || answer == 2) Fail("a target handle of 0, 1 or 2");
      if (answer == -1) Fail("the target in the work directory could not be opened");
      note.handle = answer;
      if (quillo::HandleNotification(client, quillo::CloseFileInfo, &note) != 1) {
        Fail("CloseFileInfo did not answer 1");
      }
      if (!TargetExists()) Fail("the selected target was not created");
      break;
    case quillo::NextCabinet:
      if (answer != (note.errorCode == 0 ? 0 : -1)) Fail("wrong NextCabinet answer");
      break;
    default:
      if (answer != 0) Fail("a notification that asks nothing was not answered 0");
      break;
  }
  if (kind != quillo::CopyFile || !selected) {
    if (TargetExists()) Fail("a target was created without being selected");
  }
  if (quillo::test::OpenDescriptorCount() != descriptors) Fail("a descriptor was left open");
  if (std::string(note.text1) != storedName) Fail("the handler wrote into the notification");
  RemoveTarget();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/quillo-app-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) Fail("no temporary directory");
  workDirectory = pattern;
  targetPath = workDirectory + "/target";
  std::atexit(RemoveWorkDirectory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t tailLength = nul != nullptr ? static_cast<size_t>(nul - data) : size;
  const std::string tail(reinterpret_cast<const char*>(data), tailLength);
  const std::vector<uint8_t> control =
      nul != nullptr ? std::vector<uint8_t>(nul + 1, data + size) : std::vector<uint8_t>{};

  // The slots at the end of an allocation of their own size, full of non-NUL bytes.
  std::unique_ptr<ArgumentSlots> slots(new ArgumentSlots);
  std::memset(slots.get(), 'x', sizeof(ArgumentSlots));
  const bool accepted = quillo::SplitCommandTail(tail.c_str(), slots.get());
  const ReferenceSplit split = Split(tail);
  if (accepted == split.abandoned || slots->abandoned != split.abandoned) {
    Fail("SplitCommandTail abandons another tail than the rules say");
  }
  if (!SlotHolds(slots->cabinetPath, split.words[0]) ||
      !SlotHolds(slots->wantedName, split.words[1]) ||
      !SlotHolds(slots->targetPath, split.words[2])) {
    Fail("a slot does not hold its word");
  }

  if (split.abandoned) return 0;
  CheckCabinetPath(split.words[0]);
  CheckHandler(split, control);
  return 0;
}
