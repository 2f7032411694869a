#include "host/window.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quillo::host {
namespace {

struct Event {
  WindowHandle window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  bool operator==(const Event&) const = default;
};

// What the recording procedure saw, and how it answers WM_CREATE.
std::vector<Event> events;
intptr_t createAnswer = 0;
bool quitOnCreate = false;

intptr_t Recording(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  events.push_back({window, message, wParam, lParam});
  if (message == WM_CREATE) {
    if (quitOnCreate) PostQuitMessage(7);
    return createAnswer;
  }
  if (message == WM_PAINT || message == WM_DESTROY) return 0;
  return static_cast<intptr_t>(wParam) + 1;
}

// The class registry lives as long as the process, so every test registers its own names.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    createAnswer = 0;
    quitOnCreate = false;
  }

  std::string Register() {
    static int serial = 0;
    std::string name = "QuilloTest" + std::to_string(++serial);
    const WindowClass windowClass{CS_HREDRAW | CS_VREDRAW,
                                  Recording,
                                  0,
                                  0,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  name.c_str()};
    EXPECT_NE(RegisterClassA(&windowClass), 0);
    return name;
  }

  static WindowHandle Create(const std::string& className, void* createData = nullptr) {
    return CreateWindowExA(0, className.c_str(), "Quillo", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, 0, 0, nullptr, nullptr, nullptr, createData);
  }
};

TEST_F(WindowTest, RegistrationRefusesDuplicateAndMissingNames) {
  const std::string name = Register();
  const std::string other = Register();
  WindowClass windowClass{0,       Recording, 0,       0,       nullptr,
                          nullptr, nullptr,   nullptr, nullptr, name.c_str()};
  EXPECT_EQ(RegisterClassA(&windowClass), 0) << "duplicate";
  windowClass.className = nullptr;
  EXPECT_EQ(RegisterClassA(&windowClass), 0) << "no name";
  windowClass.className = "";
  EXPECT_EQ(RegisterClassA(&windowClass), 0) << "empty name";
  EXPECT_EQ(RegisterClassA(nullptr), 0);
  // A name freed after registering must not matter: the registry keeps its own copy.
  std::string transient = "QuilloTransient";
  windowClass.className = transient.c_str();
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  transient.assign("Overwritten....");
  EXPECT_NE(Create("QuilloTransient"), nullptr);
  EXPECT_NE(Create(other), nullptr);
}

TEST_F(WindowTest, CreationSendsWmCreateBeforeItReturns) {
  const std::string name = Register();
  int data = 0;
  const WindowHandle window = Create(name, &data);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (Event{window, WM_CREATE, 0, reinterpret_cast<intptr_t>(&data)}));
  EXPECT_FALSE(ShowWindow(window, SW_SHOWDEFAULT)) << "was hidden";
  EXPECT_TRUE(ShowWindow(window, SW_SHOWDEFAULT)) << "was shown";
  EXPECT_TRUE(UpdateWindow(window));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], (Event{window, WM_PAINT, 0, 0}));
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowTest, UnknownClassGivesNoWindowAndNoWmCreate) {
  EXPECT_EQ(Create("QuilloNeverRegistered"), nullptr);
  EXPECT_EQ(
      CreateWindowExA(0, nullptr, "Quillo", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
      nullptr);
  EXPECT_TRUE(events.empty());
}

TEST_F(WindowTest, CreationAnsweredMinusOneDestroysTheWindow) {
  const std::string name = Register();
  createAnswer = -1;
  EXPECT_EQ(Create(name), nullptr);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, WM_CREATE);
  EXPECT_EQ(events[1].message, WM_DESTROY);
  EXPECT_EQ(events[1].window, events[0].window);
  EXPECT_FALSE(UpdateWindow(events[0].window)) << "the window is gone";
  EXPECT_EQ(events.size(), 2u);
}

// The program's own shape: all work and the quit request happen inside window creation.
TEST_F(WindowTest, QuitPostedDuringCreationEndsTheLoopWithItsCode) {
  const std::string name = Register();
  quitOnCreate = true;
  const WindowHandle window = Create(name);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWDEFAULT);
  UpdateWindow(window);
  Message message{};
  int dispatched = 0;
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

TEST_F(WindowTest, PostedMessagesAreDispatchedInOrderBeforeTheQuit) {
  const std::string name = Register();
  const WindowHandle window = Create(name);
  ASSERT_NE(window, nullptr);
  events.clear();
  EXPECT_TRUE(PostMessageA(window, 0x0400, 10, -1));
  EXPECT_TRUE(PostMessageA(window, 0x0401, 20, 2));
  PostQuitMessage(3);
  EXPECT_TRUE(PostMessageA(window, 0x0402, 30, 3));  // after the quit: stays queued
  Message message{};
  std::vector<intptr_t> answers;
  while (GetMessageA(&message, nullptr, 0, 0) != 0) {
    EXPECT_FALSE(TranslateMessage(&message));
    answers.push_back(DispatchMessageA(&message));
  }
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 3u);
  EXPECT_EQ(events, (std::vector<Event>{{window, 0x0400, 10, -1}, {window, 0x0401, 20, 2}}));
  EXPECT_EQ(answers, (std::vector<intptr_t>{11, 21}));
  ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), 1);
  EXPECT_EQ(message.message, 0x0402u);
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowTest, EmptyQueueAnswersQuitWithCodeZeroAndQueuesArePerThread) {
  PostQuitMessage(9);  // this thread's queue only
  Message seen{};
  int32_t answer = -5;
  std::thread other([&] {
    seen = Message{nullptr, 0x1234, 55, 66};
    answer = GetMessageA(&seen, nullptr, 0, 0);
  });
  other.join();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(seen.message, WM_QUIT);
  EXPECT_EQ(seen.wParam, 0u);
  EXPECT_EQ(seen.window, nullptr);

  Message message{};
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.wParam, 9u);
  message.wParam = 77;
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0) << "now empty: no hang";
  EXPECT_EQ(message.wParam, 0u);
  EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
}

TEST_F(WindowTest, WindowFilterTakesThatWindowsMessagesFirst) {
  const std::string name = Register();
  const WindowHandle first = Create(name);
  const WindowHandle second = Create(name);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  PostMessageA(first, 0x0400, 1, 0);
  PostMessageA(second, 0x0401, 2, 0);
  Message message{};
  ASSERT_EQ(GetMessageA(&message, second, 0, 0), 1);
  EXPECT_EQ(message.window, second);
  ASSERT_EQ(GetMessageA(&message, nullptr, 0x0400, 0x0400), 1);
  EXPECT_EQ(message.window, first);
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0);
  EXPECT_TRUE(DestroyWindow(first));
  EXPECT_TRUE(DestroyWindow(second));
}

TEST_F(WindowTest, DestroyedWindowGetsWmDestroyOnceAndNothingAfter) {
  const std::string name = Register();
  const WindowHandle window = Create(name);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(PostMessageA(window, 0x0400, 1, 0));
  events.clear();
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(events, (std::vector<Event>{{window, WM_DESTROY, 0, 0}}));
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_FALSE(UpdateWindow(window));
  EXPECT_FALSE(ShowWindow(window, SW_SHOWDEFAULT));
  EXPECT_FALSE(PostMessageA(window, 0x0400, 1, 0));
  Message message{};
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0) << "its queued message was dropped";
  const Message stale{window, 0x0400, 1, 0};
  EXPECT_EQ(DispatchMessageA(&stale), 0);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(DefWindowProcA(nullptr, WM_PAINT, 1, 2), 0);
}

}  // namespace
}  // namespace quillo::host
