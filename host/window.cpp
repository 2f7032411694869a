#include "host/window.h"

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace quillo::host {

struct Window {
  WindowProcedure procedure;
  bool shown;
  bool destroying;
};

namespace {

// The registry of classes and the set of live windows are process-wide; they are never torn
// down, so a window may outlive every static object, as it would outlive the program's code.
struct Registry {
  std::mutex lock;
  std::map<std::string, WindowClass> classes;
  std::set<Window*> liveWindows;
  uint16_t nextAtom = 0xC000;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

thread_local std::deque<Message> threadQueue;

bool IsAlive(WindowHandle window) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  return registry.liveWindows.count(window) != 0;
}

// The window's procedure, or null when the window is not alive.
WindowProcedure ProcedureOf(WindowHandle window) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  return registry.liveWindows.count(window) != 0 ? window->procedure : nullptr;
}

bool PassesFilter(const Message& message, WindowHandle window, uint32_t filterMin,
                  uint32_t filterMax) {
  if (message.message == WM_QUIT) return true;
  if (window != nullptr && message.window != window) return false;
  if (filterMin == 0 && filterMax == 0) return true;
  return message.message >= filterMin && message.message <= filterMax;
}

}  // namespace

uint16_t RegisterClassA(const WindowClass* windowClass) {
  if (windowClass == nullptr || windowClass->className == nullptr ||
      windowClass->className[0] == '\0' || windowClass->procedure == nullptr) {
    return 0;
  }
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  if (registry.nextAtom == 0) return 0;  // every atom is taken
  const auto [entry, added] = registry.classes.try_emplace(windowClass->className, *windowClass);
  if (!added) return 0;
  // The stored names would dangle once the caller's texts go away; nothing here reads them.
  entry->second.className = nullptr;
  entry->second.menuName = nullptr;
  return registry.nextAtom++;
}

WindowHandle CreateWindowExA(uint32_t, const char* className, const char*, uint32_t, int32_t,
                             int32_t, int32_t, int32_t, WindowHandle, void*, void*,
                             void* createData) {
  if (className == nullptr) return nullptr;
  Window* window = nullptr;
  {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    const auto found = registry.classes.find(className);
    if (found == registry.classes.end()) return nullptr;
    window = new Window{found->second.procedure, false, false};
    registry.liveWindows.insert(window);
  }
  const intptr_t answer =
      window->procedure(window, WM_CREATE, 0, reinterpret_cast<intptr_t>(createData));
  // The procedure may have destroyed the window itself while handling WM_CREATE.
  if (!IsAlive(window)) return nullptr;
  if (answer == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

bool DestroyWindow(WindowHandle window) {
  Registry& registry = TheRegistry();
  {
    std::lock_guard guard(registry.lock);
    // A procedure that destroys its window again while handling WM_DESTROY changes nothing.
    if (registry.liveWindows.count(window) == 0 || window->destroying) return false;
    window->destroying = true;
  }
  window->procedure(window, WM_DESTROY, 0, 0);
  {
    std::lock_guard guard(registry.lock);
    registry.liveWindows.erase(window);
  }
  // Messages still queued for it must not reach a later window that reuses its address.
  std::erase_if(threadQueue, [window](const Message& queued) { return queued.window == window; });
  delete window;
  return true;
}

bool ShowWindow(WindowHandle window, int32_t) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  if (registry.liveWindows.count(window) == 0) return false;
  const bool wasShown = window->shown;
  window->shown = true;
  return wasShown;
}

bool UpdateWindow(WindowHandle window) {
  const WindowProcedure procedure = ProcedureOf(window);
  if (procedure == nullptr) return false;
  procedure(window, WM_PAINT, 0, 0);
  return true;
}

bool PostMessageA(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (window != nullptr && !IsAlive(window)) return false;
  threadQueue.push_back(Message{window, message, wParam, lParam});
  return true;
}

int32_t GetMessageA(Message* message, WindowHandle window, uint32_t filterMin, uint32_t filterMax) {
  if (message == nullptr) return -1;
  for (auto next = threadQueue.begin(); next != threadQueue.end(); ++next) {
    if (!PassesFilter(*next, window, filterMin, filterMax)) continue;
    *message = *next;
    threadQueue.erase(next);
    return message->message == WM_QUIT ? 0 : 1;
  }
  // Nothing could ever arrive: end the loop as a quit request of code 0 would.
  *message = Message{nullptr, WM_QUIT, 0, 0};
  return 0;
}

bool TranslateMessage(const Message*) {
  return false;
}

intptr_t DispatchMessageA(const Message* message) {
  if (message == nullptr) return 0;
  const WindowProcedure procedure = ProcedureOf(message->window);
  if (procedure == nullptr) return 0;
  return procedure(message->window, message->message, message->wParam, message->lParam);
}

intptr_t DefWindowProcA(WindowHandle, uint32_t, uintptr_t, intptr_t) {
  return 0;
}

void PostQuitMessage(int32_t exitCode) {
  threadQueue.push_back(Message{nullptr, WM_QUIT, static_cast<uintptr_t>(exitCode), 0});
}

}  // namespace quillo::host
