#include "host/window.h"

#include <deque>
#include <string>

namespace quillo::host {

struct Window {
  WindowProcedure procedure = nullptr;
  bool alive = false;
  bool shown = false;
  bool destroying = false;
};

namespace {

// What the window manager holds for the process. It is never torn down, so the window may
// outlive every static object, as it would outlive the program's code.
struct Desktop {
  bool classRegistered = false;
  std::string className;
  WindowProcedure classProcedure = nullptr;
  Window window;
  // The only messages ever posted on this host are quit requests, so the queue keeps their codes.
  std::deque<int32_t> quitCodes;
};

constexpr uint16_t ClassAtom = 0xC000;  // the first of the platform's range for named classes

Desktop& TheDesktop() {
  static Desktop* desktop = new Desktop;
  return *desktop;
}

bool IsAlive(WindowHandle window) {
  return window == &TheDesktop().window && window->alive;
}

}  // namespace

uint16_t RegisterClassA(const WindowClass* windowClass) {
  if (windowClass == nullptr || windowClass->className == nullptr ||
      windowClass->className[0] == '\0' || windowClass->procedure == nullptr) {
    return 0;
  }
  Desktop& desktop = TheDesktop();
  if (desktop.classRegistered) return 0;
  desktop.classRegistered = true;
  desktop.className = windowClass->className;
  desktop.classProcedure = windowClass->procedure;
  return ClassAtom;
}

WindowHandle CreateWindowExA(uint32_t, const char* className, const char*, uint32_t, int32_t,
                             int32_t, int32_t, int32_t, WindowHandle, void*, void*,
                             void* createData) {
  Desktop& desktop = TheDesktop();
  if (className == nullptr || !desktop.classRegistered || desktop.className != className ||
      desktop.window.alive) {
    return nullptr;
  }
  Window* window = &desktop.window;
  *window = Window{desktop.classProcedure, true, false, false};
  const intptr_t answer =
      window->procedure(window, WM_CREATE, 0, reinterpret_cast<intptr_t>(createData));
  // The procedure may have destroyed the window itself while handling WM_CREATE.
  if (!window->alive) return nullptr;
  if (answer == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

bool DestroyWindow(WindowHandle window) {
  // A procedure that destroys its window again while handling WM_DESTROY changes nothing.
  if (!IsAlive(window) || window->destroying) return false;
  window->destroying = true;
  window->procedure(window, WM_DESTROY, 0, 0);
  window->alive = false;
  return true;
}

bool ShowWindow(WindowHandle window, int32_t) {
  if (!IsAlive(window)) return false;
  const bool wasShown = window->shown;
  window->shown = true;
  return wasShown;
}

bool UpdateWindow(WindowHandle window) {
  if (!IsAlive(window)) return false;
  window->procedure(window, WM_PAINT, 0, 0);
  return true;
}

int32_t GetMessageA(Message* message, WindowHandle, uint32_t, uint32_t) {
  if (message == nullptr) return -1;
  std::deque<int32_t>& quitCodes = TheDesktop().quitCodes;
  // With nothing queued nothing could ever arrive: end the loop as a quit request of code 0 would.
  int32_t exitCode = 0;
  if (!quitCodes.empty()) {
    exitCode = quitCodes.front();
    quitCodes.pop_front();
  }
  *message = Message{nullptr, WM_QUIT, static_cast<uintptr_t>(exitCode), 0};
  return 0;
}

bool TranslateMessage(const Message*) {
  return false;
}

intptr_t DispatchMessageA(const Message* message) {
  if (message == nullptr || !IsAlive(message->window)) return 0;
  return message->window->procedure(message->window, message->message, message->wParam,
                                    message->lParam);
}

intptr_t DefWindowProcA(WindowHandle, uint32_t, uintptr_t, intptr_t) {
  return 0;
}

void PostQuitMessage(int32_t exitCode) {
  TheDesktop().quitCodes.push_back(exitCode);
}

}  // namespace quillo::host
