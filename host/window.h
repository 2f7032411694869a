// A small window manager of our own, shaped for a program that registers one class, creates one
// window, does its work while that window receives WM_CREATE and then runs one message loop. No
// window is ever drawn. It holds one class, one window and one queue for the whole process, and
// is called from one thread only (nothing here takes a lock).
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

// The platform's class description; only `className` and `procedure` are used here.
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

// Registers the process's one class, keeping a copy of its name; answers a non-zero atom. 0 when
// the name or the procedure is missing, or when a class is registered already (under any name).
uint16_t RegisterClassA(const WindowClass* windowClass);

// Creates the process's one window, of the registered class, and sends it WM_CREATE (lParam
// carries `createData`) before returning; every other argument is the platform's and unused.
// Null when `className` is not the registered class's name, when a window is alive already, or
// when the procedure answers -1 to WM_CREATE (the window then receives WM_DESTROY and is gone).
// The window lives until process end or until DestroyWindow; a window created after that one
// gets the same handle.
WindowHandle CreateWindowExA(uint32_t extendedStyle, const char* className, const char* title,
                             uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                             WindowHandle parent, void* menu, void* instance, void* createData);

// Sends WM_DESTROY to the window's procedure, then the window is gone. False for a window that
// is not alive, and for a second call made while WM_DESTROY is being handled.
bool DestroyWindow(WindowHandle window);

// Marks the window shown (nothing is drawn); answers whether it was shown before.
bool ShowWindow(WindowHandle window, int32_t showCommand);
// Sends WM_PAINT to the window's procedure at once. False for a window that is not alive.
bool UpdateWindow(WindowHandle window);

// Takes the oldest message of the queue; `window` and the filter range are the platform's and
// ignored, as the one loop takes every message. The only messages posted on this host are quit
// requests, so this always fills in a WM_QUIT (its wParam is the exit code) and answers 0; when
// the queue is empty the WM_QUIT has code 0, as nothing else could post to it, so a message loop
// never hangs. -1 for a null `message`.
int32_t GetMessageA(Message* message, WindowHandle window, uint32_t filterMin, uint32_t filterMax);
// There is no keyboard, so nothing is ever translated: always false.
bool TranslateMessage(const Message* message);
// Hands the message to its window's procedure; answers the procedure's result, 0 when the
// message has no live window.
intptr_t DispatchMessageA(const Message* message);
// The default handling: 0 for every message.
intptr_t DefWindowProcA(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Appends WM_QUIT with `exitCode` to the queue.
void PostQuitMessage(int32_t exitCode);

}  // namespace quillo::host
