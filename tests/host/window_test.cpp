/*
 * Drives the window layer through its Win32-style calls and checks what reaches the window
 * procedure and what the calls answer. One procedure, Recording, appends each message it gets to a
 * global list, and global switches make it post a quit, destroy its window or refuse creation from
 * inside a message. The class can be registered only once per process, so all tests share it.
 * Before each test the fixture empties the queue of quit requests and resets the list and the
 * switches; afterwards it destroys the window last created. Tests often clear the list after
 * creating a window, so that only later messages are compared.
 */
#include "host/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo::host {
namespace {

// The defaulted comparison covers all four fields, so a test can compare whole lists of events at
// once.
struct Event {
  WindowHandle window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  bool operator==(const Event&) const = default;
};

// What the recording procedure saw, and how it answers WM_CREATE.
std::vector<Event> events;
// 0 lets the creation go on; -1 makes it fail and the window be destroyed.
intptr_t createAnswer = 0;
bool quitOnCreate = false;
bool destroyOnCreate = false;
bool destroyAgainOnDestroy = false;
// Starts as true so that a test expecting false passes only if the second DestroyWindow call was
// really made and refused.
bool destroyedAgain = true;

intptr_t Recording(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Recorded before anything else, because DestroyWindow below calls this procedure again before
  // it returns. The list therefore shows WM_CREATE ahead of the WM_DESTROY it caused.
  events.push_back({window, message, wParam, lParam});
  if (message == WM_CREATE) {
    if (quitOnCreate) PostQuitMessage(7);
    if (destroyOnCreate) DestroyWindow(window);
    return createAnswer;
  }
  if (message == WM_DESTROY) {
    if (destroyAgainOnDestroy) destroyedAgain = DestroyWindow(window);
    return 0;
  }
  if (message == WM_PAINT) return 0;
  // An answer derived from wParam lets a test see that the procedure's own result came back: a
  // message with wParam 10 answers 11, while one that was not delivered answers 0.
  return static_cast<intptr_t>(wParam) + 1;
}

constexpr const char* ClassName = "QuilloTest";

// The one class of the process, registered by the first test that asks for it. It is registered
// from a name that is overwritten at once: the window manager must keep its own copy.
bool RegisterTheClass() {
  // The static initializer runs once and its answer is kept. Registering again for the next test
  // would be refused as a duplicate and fail its SetUp.
  static const bool registered = [] {
    std::string transient = ClassName;
    const WindowClass windowClass{
        CS_HREDRAW | CS_VREDRAW, Recording, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
        transient.c_str()};
    const bool answered = RegisterClassA(&windowClass) != 0;
    transient.assign("Overwritten");
    return answered;
  }();
  return registered;
}

// The class, the window and the queue live as long as the process, so every test starts with
// the class registered, no window alive and nothing queued, and leaves no window behind.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterTheClass());
    // A quit code no test posts marks the queue's end.
    constexpr int32_t Sentinel = -424242;
    // An empty queue also answers WM_QUIT, with code 0, so the answer alone cannot tell that the
    // queue has run out. Requests come out oldest first, so once the sentinel appears everything
    // posted before it is gone.
    PostQuitMessage(Sentinel);
    Message message{};
    do {
      // The loop ends only if wParam carries the negative code sign-extended, as the cast to
      // uintptr_t does.
      GetMessageA(&message, nullptr, 0, 0);
    } while (message.wParam != static_cast<uintptr_t>(Sentinel));
    events.clear();
    createAnswer = 0;
    quitOnCreate = false;
    destroyOnCreate = false;
    destroyAgainOnDestroy = false;
    destroyedAgain = true;
  }

  void TearDown() override {
    // Cleared first, so that the cleanup does not make the procedure call DestroyWindow a second
    // time.
    destroyAgainOnDestroy = false;
    // The test may have destroyed this window already; the call then just answers false.
    if (created != nullptr) DestroyWindow(created);
  }

  WindowHandle Create(const char* className = ClassName, void* createData = nullptr) {
    const WindowHandle window =
        CreateWindowExA(0, className, "Quillo", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        0, 0, nullptr, nullptr, nullptr, createData);
    // A refused creation leaves the handle of the living window in place. One handle is enough,
    // because a second window is refused while one lives.
    if (window != nullptr) created = window;
    return window;
  }

  WindowHandle created = nullptr;
};

TEST_F(WindowTest, RegistrationRefusesASecondClassAndMissingNames) {
  WindowClass windowClass{0,       Recording, 0,       0,       nullptr,
                          nullptr, nullptr,   nullptr, nullptr, ClassName};
  // SetUp has already registered this name, so a fresh WindowClass with the same name is a
  // duplicate.
  EXPECT_EQ(RegisterClassA(&windowClass), 0) << "duplicate";
  windowClass.className = "QuilloOther";
  EXPECT_EQ(RegisterClassA(&windowClass), 0) << "a second class";
  windowClass.className = nullptr;
  EXPECT_EQ(RegisterClassA(&windowClass), 0) << "no name";
  windowClass.className = "";
  EXPECT_EQ(RegisterClassA(&windowClass), 0) << "empty name";
  windowClass.className = "QuilloNoProcedure";
  windowClass.procedure = nullptr;
  EXPECT_EQ(RegisterClassA(&windowClass), 0) << "no procedure";
  EXPECT_EQ(RegisterClassA(nullptr), 0);
  // The name registered from a text overwritten since still creates the window.
  EXPECT_NE(Create(), nullptr);
  EXPECT_EQ(Create("QuilloOther"), nullptr) << "the refused class was not registered";
}

TEST_F(WindowTest, CreationSendsWmCreateBeforeItReturns) {
  int data = 0;
  const WindowHandle window = Create(ClassName, &data);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(events.size(), 1u);
  // lParam is the creation pointer itself, not the address of a structure that holds it.
  EXPECT_EQ(events[0], (Event{window, WM_CREATE, 0, reinterpret_cast<intptr_t>(&data)}));
  // ShowWindow answers whether the window was visible before the call, hence false and then true.
  // Neither call sends a message: the next event recorded is the WM_PAINT from UpdateWindow, which
  // arrives without any message loop.
  EXPECT_FALSE(ShowWindow(window, SW_SHOWDEFAULT)) << "was hidden";
  EXPECT_TRUE(ShowWindow(window, SW_SHOWDEFAULT)) << "was shown";
  EXPECT_TRUE(UpdateWindow(window));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], (Event{window, WM_PAINT, 0, 0}));
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowTest, UnknownClassGivesNoWindowAndNoWmCreate) {
  EXPECT_EQ(Create("QuilloNeverRegistered"), nullptr);
  EXPECT_EQ(Create(nullptr), nullptr);
  EXPECT_TRUE(events.empty());
}

TEST_F(WindowTest, SecondWindowWhileOneLivesIsRefusedWithoutWmCreate) {
  const WindowHandle window = Create();
  ASSERT_NE(window, nullptr);
  events.clear();
  EXPECT_EQ(Create(), nullptr);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(UpdateWindow(window)) << "the first window lives on";
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_NE(Create(), nullptr) << "once it is gone, a window can be made again";
}

TEST_F(WindowTest, CreationAnsweredMinusOneDestroysTheWindow) {
  createAnswer = -1;
  EXPECT_EQ(Create(), nullptr);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, WM_CREATE);
  EXPECT_EQ(events[1].message, WM_DESTROY);
  EXPECT_EQ(events[1].window, events[0].window);
  // Create answered null, so the handle is taken from the recorded event. No WM_PAINT may follow,
  // and the count stays at 2.
  EXPECT_FALSE(UpdateWindow(events[0].window)) << "the window is gone";
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(WindowTest, WindowDestroyedDuringItsCreationGivesNoWindow) {
  destroyOnCreate = true;
  // The procedure answers 0 here, which would normally mean success, so creation has to notice
  // that the window is gone. It must not send a second WM_DESTROY either.
  EXPECT_EQ(Create(), nullptr);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].message, WM_DESTROY);
  EXPECT_FALSE(ShowWindow(events[0].window, SW_SHOWDEFAULT)) << "the window is gone";
}

// The program's own shape: all work and the quit request happen inside window creation.
TEST_F(WindowTest, QuitPostedDuringCreationEndsTheLoopWithItsCode) {
  quitOnCreate = true;
  const WindowHandle window = Create();
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWDEFAULT);
  UpdateWindow(window);
  Message message{};
  int dispatched = 0;
  // Showing and painting leave nothing in the queue, so the first call already takes the quit
  // request and answers 0, and the body never runs.
  while (GetMessageA(&message, nullptr, 0, 0) != 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
    ++dispatched;
  }
  EXPECT_EQ(dispatched, 0);
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 7u);
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowTest, QuitRequestsAreTakenOldestFirstWhateverTheFilter) {
  const WindowHandle window = Create();
  ASSERT_NE(window, nullptr);
  PostQuitMessage(3);
  PostQuitMessage(4);
  Message message{};
  // The filter names a window and the single message 0x0400, yet the quit request still comes
  // through. The two requests stay separate and give 3, then 4.
  EXPECT_EQ(GetMessageA(&message, window, 0x0400, 0x0400), 0);
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.window, nullptr);
  EXPECT_EQ(message.wParam, 3u);
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.wParam, 4u);
}

TEST_F(WindowTest, EmptyQueueAnswersQuitWithCodeZero) {
  PostQuitMessage(9);
  Message message{};
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.wParam, 9u);
  // Filled with other values so that the checks below show that the call wrote the fields.
  message = Message{nullptr, 0x1234, 77, 66};
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0) << "now empty: no hang";
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 0u);
  EXPECT_EQ(message.window, nullptr);
  EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
}

TEST_F(WindowTest, DispatchHandsTheMessageToItsWindowsProcedure) {
  const WindowHandle window = Create();
  ASSERT_NE(window, nullptr);
  events.clear();
  const Message first{window, 0x0400, 10, -1};
  const Message second{window, 0x0401, 20, 2};
  EXPECT_FALSE(TranslateMessage(&first));
  EXPECT_EQ(DispatchMessageA(&first), 11);
  EXPECT_EQ(DispatchMessageA(&second), 21);
  EXPECT_EQ(events, (std::vector<Event>{{window, 0x0400, 10, -1}, {window, 0x0401, 20, 2}}));
  // Had this reached the procedure it would have answered 2 and added a third event.
  const Message windowless{nullptr, 0x0400, 1, 0};
  EXPECT_EQ(DispatchMessageA(&windowless), 0);
  EXPECT_EQ(DispatchMessageA(nullptr), 0);
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(WindowTest, DestroyedWindowGetsWmDestroyOnceAndNothingAfter) {
  const WindowHandle window = Create();
  ASSERT_NE(window, nullptr);
  events.clear();
  destroyAgainOnDestroy = true;
  // The procedure calls DestroyWindow again from inside WM_DESTROY. That inner call must be
  // refused, or WM_DESTROY would be sent again and the procedure would call itself without end.
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(destroyedAgain) << "destroying it again while it is being destroyed";
  EXPECT_EQ(events, (std::vector<Event>{{window, WM_DESTROY, 0, 0}}));
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_FALSE(UpdateWindow(window));
  EXPECT_FALSE(ShowWindow(window, SW_SHOWDEFAULT));
  const Message stale{window, 0x0400, 1, 0};
  EXPECT_EQ(DispatchMessageA(&stale), 0);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(DefWindowProcA(nullptr, WM_PAINT, 1, 2), 0);
}

}  // namespace
}  // namespace quillo::host
