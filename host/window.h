// A small window manager of our own: a class registry, windows that receive WM_CREATE while
// they are created, and a per-thread message queue. No window is ever drawn.
#pragma once

#include <cstdint>

namespace quillo::host {

struct Window;
using WindowHandle = Window*;
using WindowProcedure = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam);

inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_QUIT = 0x0012;

inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;
inline constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr int32_t CW_USEDEFAULT = INT32_MIN;
inline constexpr int32_t SW_SHOWDEFAULT = 10;

struct WindowClass {
  uint32_t style;
  WindowProcedure procedure;
  int32_t classExtraBytes;
  int32_t windowExtraBytes;
  void* instance;
  void* icon;
  void* cursor;
  void* background;
  const char* menuName;
  const char* className;
};

struct Message {
  WindowHandle window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

// Registers a class by name; 0 when the name is taken or missing, else a non-zero atom.
uint16_t RegisterClassA(const WindowClass* windowClass);

// Creates a window of a registered class and sends it WM_CREATE (lParam carries `createData`)
// before returning. Null when the class is unknown, or when the procedure answers -1 to
// WM_CREATE (the window then receives WM_DESTROY and is gone). A window lives until process end
// or until DestroyWindow.
WindowHandle CreateWindowExA(uint32_t extendedStyle, const char* className, const char* title,
                             uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                             WindowHandle parent, void* menu, void* instance, void* createData);

// Sends WM_DESTROY to the window's procedure, then the window is gone. False for a window that
// is not alive.
bool DestroyWindow(WindowHandle window);

// Marks the window shown (nothing is drawn); answers whether it was shown before.
bool ShowWindow(WindowHandle window, int32_t showCommand);
// Sends WM_PAINT to the window's procedure at once. False for a window that is not alive.
bool UpdateWindow(WindowHandle window);

// Appends a message for `window` to this thread's queue; a null `window` makes it a message of
// the thread. False for a non-null window that is not alive.
bool PostMessageA(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Takes the next message of this thread's queue, oldest first; a non-null `window` or a non-zero
// filter range keeps only its messages (WM_QUIT always passes). Answers 0 for WM_QUIT (its
// wParam is the exit code), and also, with a WM_QUIT of code 0 filled in, when the queue holds
// nothing to take: on this host nothing else could post to it, so a message loop never hangs.
// -1 for a null `message`; 1 otherwise.
int32_t GetMessageA(Message* message, WindowHandle window, uint32_t filterMin, uint32_t filterMax);
// There is no keyboard, so nothing is ever translated: always false.
bool TranslateMessage(const Message* message);
// Hands the message to its window's procedure; answers the procedure's result, 0 when the
// message has no live window.
intptr_t DispatchMessageA(const Message* message);
// The default handling: 0 for every message.
intptr_t DefWindowProcA(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Posts WM_QUIT with `exitCode` to this thread's queue.
void PostQuitMessage(int32_t exitCode);

}  // namespace quillo::host
