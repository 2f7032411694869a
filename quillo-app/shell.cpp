#include "quillo-app/shell.h"

#include "quillo-app/client.h"
#include "quillo-app/request.h"
#include "host/files.h"
#include "host/interruption.h"

namespace quillo {
namespace {

constexpr const char* WindowClassName = "Quillo";
constexpr const char* WindowTitle = "Quillo";
constexpr int32_t QuitCode = 0;
constexpr int32_t SlotCount = 3;

ArgumentSlots theSlots{};

char* SlotText(ArgumentSlots* slots, int32_t index) {
  switch (index) {
    case 0:
      return slots->cabinetPath;
    case 1:
      return slots->wantedName;
    default:
      return slots->targetPath;
  }
}

// The file the failed run wrote goes, wherever a symbolic link at the target path led it (the
// link stays); when the run opened no file, the target path itself goes. A file put in the
// written one's place meanwhile is no one's to delete.
void DeleteFailedTarget(const char* targetPath) {
  const char* written = host::WatchedTargetFile();
  if (written == nullptr) {
    host::DeleteFileA(targetPath);
  } else if (*written != '\0') {
    host::DeleteFileA(written);
  }
}

void ClearSlots(ArgumentSlots* slots) {
  for (int32_t i = 0; i < SlotCount; ++i)
    SlotText(slots, i)[0] = '\0';
}

}  // namespace

ArgumentSlots& TheArgumentSlots() {
  return theSlots;
}

bool SplitCommandTail(const char* tail, ArgumentSlots* slots) {
  ClearSlots(slots);
  slots->abandoned = false;
  if (tail == nullptr) return true;
  const char* cursor = tail;
  for (int32_t index = 0; index < SlotCount; ++index) {
    while (*cursor == ' ')
      ++cursor;
    if (*cursor == '\0') break;
    char* slot = SlotText(slots, index);
    uint32_t length = 0;
    for (; *cursor != ' ' && *cursor != '\0'; ++cursor) {
      if (length + 1 == ArgumentSlotSize) {
        ClearSlots(slots);
        slots->abandoned = true;
        return false;
      }
      slot[length++] = *cursor;
    }
    slot[length] = '\0';
  }
  return true;
}

void RunRequest() {
  ArgumentSlots& slots = TheArgumentSlots();
  CabClient* client = CurrentCabClient();
  if (!slots.abandoned && client != nullptr && PrepareCabinet(*client, slots.cabinetPath)) {
    // A failed extraction deletes its target, unless the target is one of the run's cabinets,
    // which the run refused to write to.
    if (!ExtractNamedFile(*client, slots.wantedName, slots.targetPath) &&
        !client->targetIsCabinet) {
      DeleteFailedTarget(slots.targetPath);
    }
  }
  // The outcome is settled: a signal from now on leaves the target as it is.
  host::ForgetPartialTarget();
  host::PostQuitMessage(QuitCode);
}

intptr_t MainWndProc(host::WindowHandle window, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) {
  switch (message) {
    case host::WM_CREATE:
      RunRequest();
      return 0;
    case host::WM_DESTROY:
      host::PostQuitMessage(QuitCode);
      return 0;
    default:
      return host::DefWindowProcA(window, message, wParam, lParam);
  }
}

int32_t QuilloMain(void* instance, void* previousInstance, const char* commandTail,
                   int32_t showCommand) {
  if (previousInstance == nullptr) {
    host::WindowClass windowClass{};
    windowClass.style = host::CS_HREDRAW | host::CS_VREDRAW;
    windowClass.procedure = MainWndProc;
    windowClass.instance = instance;
    windowClass.className = WindowClassName;
    host::RegisterClassA(&windowClass);
  }
  SplitCommandTail(commandTail, &TheArgumentSlots());

  host::WindowHandle window = host::CreateWindowExA(
      0, WindowClassName, WindowTitle, host::WS_OVERLAPPEDWINDOW, host::CW_USEDEFAULT,
      host::CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, nullptr);
  // Without a window nothing ran and nothing will post to the queue: the program just ends.
  if (window == nullptr) return QuitCode;
  host::ShowWindow(window, showCommand);
  host::UpdateWindow(window);

  host::Message message{};
  while (host::GetMessageA(&message, nullptr, 0, 0) != 0) {
    host::TranslateMessage(&message);
    host::DispatchMessageA(&message);
  }
  return static_cast<int32_t>(message.wParam);
}

}  // namespace quillo
