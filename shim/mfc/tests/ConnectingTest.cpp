// Connecting objects to windows, the handle maps, dispatch and lifetimes.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Modules.h"
#include "shim/mfc/tests/MfcTestSupport.h"
#include "shim/shell/StandIn.h"

namespace mfctest {
namespace {

// Checks how objects are connected to windows and let go again, by watching which messages reach
// the object and which reach the window's former procedure. The window class registered by the
// fixture uses a procedure that logs into one list shared by the tests, while the connected
// objects keep their own record. A test makes a window, connects an object by subclassing or
// creation, sends messages or destroys the window, then compares the records with the handle maps.
// Tests that subclass take the object off before destroying the window.
std::vector<UINT>& formerSeen() {
  static std::vector<UINT> seen;
  return seen;
}

LRESULT formerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  formerSeen().push_back(message);
  // An answer DefWindowProcW would not give for this message, so a 7 proves that the message came
  // through here.
  if (message == WM_USER + 2) return 7;
  return DefWindowProcW(window, message, wParam, lParam);
}

class ConnectingTest : public MfcTest {
 protected:
  ConnectingTest() {
    // The list is static and outlives a test, so each fixture starts by emptying it.
    formerSeen().clear();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &formerProcedure;
    windowClass.lpszClassName = u"MfcPlain";
    RegisterClassW(&windowClass);
  }
  static HWND plainWindow() {
    return CreateWindowExW(0, u"MfcPlain", u"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                           nullptr);
  }
};

// Checks, while it is being subclassed, that it is known and that the window's
// own procedure is still in place.
class CheckingWnd : public RecordingWnd {
 public:
  bool knownBefore = false;
  WNDPROC procedureBefore = nullptr;
  // Runs inside SubclassWindow, after the object enters the map and before the procedure is
  // replaced. Both facts are recorded here because they can no longer be told apart once the call
  // returns.
  void PreSubclassWindow() override {
    knownBefore = FromHandlePermanent(m_hWnd) == this;
    procedureBefore = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(m_hWnd, GWL_WNDPROC));
  }
};

TEST_F(ConnectingTest, SubclassedWindowReachesTheObjectThenTheFormerProcedure) {
  HWND window = plainWindow();
  // Creating the window already sent messages to the former procedure; they would spoil the exact
  // comparisons below.
  formerSeen().clear();
  CheckingWnd object;
  ASSERT_TRUE(object.SubclassWindow(window));
  EXPECT_TRUE(object.knownBefore);
  EXPECT_EQ(object.procedureBefore, &formerProcedure);
  EXPECT_EQ(CWnd::FromHandlePermanent(window), &object);
  EXPECT_EQ(CWnd::FromHandle(window), &object);

  EXPECT_EQ(SendMessageW(window, WM_USER + 1, 0, 0), 42);  // the object's answer
  // A message the object handles is not passed on.
  EXPECT_TRUE(formerSeen().empty());
  EXPECT_EQ(SendMessageW(window, WM_USER + 2, 0, 0), 7);  // left to the former procedure
  EXPECT_TRUE(object.saw(WM_USER + 2));
  EXPECT_EQ(formerSeen(), std::vector<UINT>{WM_USER + 2});

  EXPECT_EQ(object.UnsubclassWindow(), window);
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&formerProcedure));
  EXPECT_EQ(CWnd::FromHandlePermanent(window), nullptr);
  EXPECT_EQ(object.m_hWnd, nullptr);
  object.seen.clear();
  // The window still exists, but its messages now go straight to the former procedure and leave no
  // trace in the object.
  SendMessageW(window, WM_USER + 1, 0, 0);
  EXPECT_TRUE(object.seen.empty());
  DestroyWindow(window);
}

TEST_F(ConnectingTest, SubclassingRefusesWhatItCannotConnect) {
  HWND window = plainWindow();
  RecordingWnd first;
  ASSERT_TRUE(first.SubclassWindow(window));
  RecordingWnd second;
  EXPECT_FALSE(second.SubclassWindow(window));                           // known already
  EXPECT_FALSE(second.SubclassWindow(reinterpret_cast<HWND>(0x7FFF0)));  // no window
  EXPECT_FALSE(second.SubclassWindow(nullptr));
  // These three refusals are silent, unlike the one for another thread's window below, which adds
  // a check.
  EXPECT_EQ(checks(), 0);

  // Another thread's window: refused and reported.
  std::mutex mutex;
  std::condition_variable changed;
  HWND foreign = nullptr;
  bool done = false;
  // A window belongs to the thread that creates it and must be destroyed there, so this thread
  // stays alive until the refusal has been tested.
  std::thread other([&] {
    HWND made = plainWindow();
    std::unique_lock lock(mutex);
    foreign = made;
    changed.notify_all();
    // Waiting releases the mutex, which lets the main thread read the handle; the predicate guards
    // against wake-ups before done is set.
    changed.wait(lock, [&] { return done; });
    DestroyWindow(made);
  });
  {
    std::unique_lock lock(mutex);
    // The predicate also covers a notification sent before this wait began.
    changed.wait(lock, [&] { return foreign != nullptr; });
  }
  EXPECT_FALSE(second.SubclassWindow(foreign));
  EXPECT_EQ(checks(), 1);
  EXPECT_EQ(second.m_hWnd, nullptr);
  {
    std::lock_guard lock(mutex);
    done = true;
    changed.notify_all();
  }
  other.join();
  first.UnsubclassWindow();
  DestroyWindow(window);
}

TEST_F(ConnectingTest, FromHandleGivesOneTemporaryPerWindowUntilIdle) {
  HWND window = plainWindow();
  CWnd* temporary = CWnd::FromHandle(window);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(CWnd::FromHandle(window), temporary);
  EXPECT_EQ(temporary->m_hWnd, window);
  EXPECT_EQ(CWnd::FromHandlePermanent(window), nullptr);
  EXPECT_EQ(CWnd::FromHandle(reinterpret_cast<HWND>(0x7FFF0)), nullptr);

  // The temporary pointer is dead from here on and is not used again.
  shim::mfc::deleteTemporaryObjects();  // what a thread's OnIdle does
  // A subclassing object replaces any temporary; the window lives on with it.
  RecordingWnd object;
  ASSERT_TRUE(object.SubclassWindow(window));
  EXPECT_EQ(CWnd::FromHandle(window), &object);
  object.UnsubclassWindow();
  DestroyWindow(window);
}

// The log and the flag belong to the test, not to the object, so they can still be read once the
// object has deleted itself.
class SelfDeletingWnd : public RecordingWnd {
 public:
  explicit SelfDeletingWnd(std::vector<UINT>* log, bool* deleted) : log_(log), deleted_(deleted) {}
  ~SelfDeletingWnd() override { *deleted_ = true; }
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    log_->push_back(message);
    return RecordingWnd::onMessage(message, wParam, lParam, result);
  }
  void PostNcDestroy() override {
    // The marker tells whether the handle was already cleared on arrival. It is logged before the
    // deletion, after which no member may be touched.
    log_->push_back(m_hWnd == nullptr ? 0xD15C : 0xBAD);
    delete this;
  }

 private:
  std::vector<UINT>* log_;
  bool* deleted_;
};

TEST_F(ConnectingTest, CreatedObjectSeesTheFirstMessageAndDeletesItselfAfterNcDestroy) {
  std::vector<UINT> log;
  bool deleted = false;
  // On the heap because PostNcDestroy deletes it; the test must not delete it as well.
  auto* object = new SelfDeletingWnd(&log, &deleted);
  createTopLevel(*object);
  HWND window = object->m_hWnd;
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), WM_NCCREATE);
  EXPECT_EQ(CWnd::FromHandlePermanent(window), object);

  log.clear();
  DestroyWindow(window);
  EXPECT_TRUE(deleted);
  // Guards the index below, which would wrap around on a log of fewer than two entries.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], WM_NCDESTROY);
  EXPECT_EQ(log.back(), 0xD15Cu);  // disconnected before PostNcDestroy
  EXPECT_EQ(CWnd::FromHandlePermanent(window), nullptr);
}

TEST_F(ConnectingTest, DeletingAnObjectDestroysItsWindowWithoutReachingIt) {
  std::vector<UINT> log;
  bool deleted = false;
  auto* object = new SelfDeletingWnd(&log, &deleted);
  createTopLevel(*object);
  // Copied out now, since the object cannot be asked after its deletion.
  HWND window = object->m_hWnd;
  CWinApp app;
  app.m_pMainWnd = object;
  log.clear();

  // PostNcDestroy would delete the object a second time if it were reached.
  delete object;
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(IsWindow(window));
  // The destructor disconnects before it destroys the window, so not even WM_DESTROY reaches the
  // object.
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(window), nullptr);
}

TEST_F(ConnectingTest, MainWindowDestroyedClearsThePointerAndPostsNoQuit) {
  CWinApp app;
  RecordingWnd main;
  createTopLevel(main);
  app.m_pMainWnd = &main;
  EXPECT_EQ(AfxGetMainWnd(), &main);
  // The object is on the stack and outlives its window; only its handle is cleared.
  main.DestroyWindow();
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  EXPECT_EQ(main.m_hWnd, nullptr);
  MSG message{};
  // The filter lets through WM_QUIT alone, so other messages still queued do not matter.
  EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// Names are compared as strings, since equal arguments promise the same name and not the same
// pointer.
TEST_F(ConnectingTest, RegisteredClassIsMadeOncePerArgumentsAndAgainAfterAReset) {
  LPCWSTR a = AfxRegisterWndClass(0);
  LPCWSTR b = AfxRegisterWndClass(CS_DBLCLKS);
  EXPECT_FALSE(std::u16string(a).empty());
  EXPECT_NE(std::u16string(a), std::u16string(b));
  EXPECT_EQ(std::u16string(AfxRegisterWndClass(0)), std::u16string(a));
  WNDCLASSW info{};
  ASSERT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), a, &info));
  EXPECT_EQ(info.lpfnWndProc, &DefWindowProcW);
  // The reset drops the registered classes. The same name must come back afterwards, and the class
  // must really be registered under it again.
  shim::ui::resetWindowStandIn();
  shim::initWindowStandIn();
  EXPECT_EQ(std::u16string(AfxRegisterWndClass(0)), std::u16string(a));
  EXPECT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), a, &info));
}

}  // namespace
}  // namespace mfctest
