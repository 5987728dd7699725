/*
 * Shows an animated popup with a text from a thread of its own, so that it moves while the caller
 * is busy. The process-wide functions at the end look up the one instance and mostly post
 * commands, which onThreadMessage carries out on the cursor's thread. The window appears in two
 * ways: beginWait posts a delayed Show, and OnIdle posts one when the event stays unsignalled for
 * 3 seconds. The instance's mutex guards its window pointer and text; the busy count decides when
 * endWait hides. startWaitCursor must come first, because the thread is created suspended.
 */
#include "kfUiUtils/dialogs/WaitCursor.h"

#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Events.h"
#include "shim/kernel/Processes.h"
#include "shim/kernel/Time.h"
#include "shim/kernel/Waits.h"
#include "shim/mfc/GdiWrappers.h"
#include "shim/user/Resources.h"
#include "zelutils/DbgChk.h"

namespace kfUiUtils {

// ---- The window -----------------------------------------------------------------------

class CWaitCursorWnd : public CWnd {
 public:
  static constexpr UINT_PTR kFrameTimer = 10;

  CWaitCursorWnd(const HBITMAP (&frames)[8], const zelutils::CowString& text)
      : frames_(frames), text_(text) {}

  bool create() {
    const SIZE size = getNominalScreenSizeOfCurrentClass();
    if (!CreateEx(0x88, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, 0, 0, size.cx, size.cy,
                  nullptr, nullptr)) {
      return false;
    }
    SetCursor(nullptr);
    SetTimer(kFrameTimer, 100);
    return true;
  }

  // Only marks the change and asks for a repaint; paint puts the old background back before it
  // draws the new text.
  void setText(const zelutils::CowString& text) {
    text_ = text;
    textChanged_ = true;
    Invalidate(false);
  }

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    switch (message) {
      case WM_TIMER:
        if (wParam != kFrameTimer) break;
        // Frame 7 is followed by frame 0, so at 100 ms a step one turn takes about 800 ms.
        frame_ = (frame_ + 1) % 8;
        dirty_ = true;
        Invalidate(false);
        // Paints at once, because a WM_PAINT left in the queue gives way to other messages.
        UpdateWindow();
        result = 0;
        return true;
      case WM_ERASEBKGND:
        // What lies below stays visible around the animation.
        result = 1;
        return true;
      case WM_PAINT:
        paint();
        result = 0;
        return true;
      case WM_DESTROY:
        // The saved bitmap goes with the window; the break still lets the base class see the
        // message.
        dropSavedText();
        break;
      default:
        break;
    }
    return CWnd::onMessage(message, wParam, lParam, result);
  }

  // The object frees itself once its window is gone, so whoever holds a pointer must drop it
  // before calling DestroyWindow.
  void PostNcDestroy() override { delete this; }

 private:
  void paint() {
    CPaintDC dc(this);
    RECT client{};
    GetClientRect(&client);
    BITMAP info{};
    HBITMAP frame = frames_[frame_];
    // Without a frame the text hangs from the middle. With a client height of 320, a 40-pixel
    // frame starts at 140 and the text at 190; with no frame the text starts at 170.
    int bottom = client.bottom / 2;
    if (frame != nullptr && GetObjectW(frame, sizeof(info), &info) != 0) {
      const int x = (client.right - info.bmWidth) / 2;
      const int y = (client.bottom - info.bmHeight) / 2;
      HDC source = CreateCompatibleDC(dc.m_hDC);
      HGDIOBJ old = SelectObject(source, frame);
      BitBlt(dc.m_hDC, x, y, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
      SelectObject(source, old);
      DeleteDC(source);
      bottom = y + info.bmHeight;
    }
    dirty_ = false;
    // This comes before the test for an empty text, so that setting an empty text wipes the old
    // one off the screen.
    if (textChanged_) {
      restoreSavedText(dc.m_hDC);
      textChanged_ = false;
    }
    if (text_.isEmpty()) return;
    HGDIOBJ oldFont = SelectObject(dc.m_hDC, getBoldDialogFont());
    const SIZE size = measureText(dc.m_hDC, text_.c_str(), text_.length());
    // At least 2, so that the saved area, which reaches 2 pixels further left, does not start
    // outside the window.
    const int x = std::max(2, static_cast<int>((client.right - size.cx) / 2));
    const int y = bottom + 10;
    // Saved once per text: a later paint of the same text would otherwise save the text itself as
    // background.
    if (saved_ == nullptr) saveUnderText(dc.m_hDC, RECT{x, y, x + size.cx, y + size.cy});
    drawShadowText(dc.m_hDC, x, y, text_.c_str(), text_.length(), nullptr, RGB(0, 0, 0),
                   RGB(255, 255, 255), false, 0);
    SelectObject(dc.m_hDC, oldFont);
  }

  // The screen under the text (inflated by 2 pixels) is kept so that a
  // changed text does not draw over the old one.
  void saveUnderText(HDC dc, RECT area) {
    area = RECT{area.left - 2, area.top - 2, area.right + 2, area.bottom + 2};
    savedArea_ = area;
    saved_ = CreateCompatibleBitmap(dc, area.right - area.left, area.bottom - area.top);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, saved_);
    BitBlt(memory, 0, 0, area.right - area.left, area.bottom - area.top, dc, area.left, area.top,
           SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }

  void restoreSavedText(HDC dc) {
    if (saved_ == nullptr) return;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, saved_);
    BitBlt(dc, savedArea_.left, savedArea_.top, savedArea_.right - savedArea_.left,
           savedArea_.bottom - savedArea_.top, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    dropSavedText();
  }

  void dropSavedText() {
    if (saved_ != nullptr) DeleteObject(saved_);
    // The null handle tells paint to save the background again for the next text.
    saved_ = nullptr;
  }

  // A reference to the cursor's own array, so the window must be gone before ExitInstance deletes
  // the bitmaps.
  const HBITMAP (&frames_)[8];
  int frame_ = 0;
  bool dirty_ = true;
  zelutils::CowString text_;
  bool textChanged_ = false;
  HBITMAP saved_ = nullptr;
  RECT savedArea_{};
};

// ---- The thread ----------------------------------------------------------------------------

namespace {

// The mutex guards the instance pointer and the replaced wait; the busy count is atomic and
// changes without it.
struct Shared {
  std::mutex mutex;
  CZelWaitCursor* instance = nullptr;
  std::atomic<int> busy{0};
  WaitCursorIdleWait idleWait;
};

Shared& shared() {
  static Shared state;
  return state;
}

// The pointer is used after the lock is released. It stays valid because a published instance is
// deleted only by resetWaitCursorForTests.
CZelWaitCursor* existing() {
  std::lock_guard lock(shared().mutex);
  return shared().instance;
}

void post(CZelWaitCursor* cursor, CZelWaitCursor::Command command, LPARAM lParam = 0) {
  cursor->PostThreadMessage(CZelWaitCursor::kCommandMessage, command, lParam);
}

DWORD idleWait(HANDLE event, DWORD milliseconds) {
  // The function is copied under the lock and called outside it, so that a wait of seconds does
  // not block callers of existing.
  WaitCursorIdleWait wait;
  {
    std::lock_guard lock(shared().mutex);
    wait = shared().idleWait;
  }
  return wait ? wait(event, milliseconds) : WaitForSingleObject(event, milliseconds);
}

}  // namespace

// An auto-reset event, unsignalled at first: each wait that it satisfies also resets it.
CZelWaitCursor::CZelWaitCursor() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  // The object must outlive its thread, since stopWaitCursor waits on its handle and the instance
  // stays published afterwards.
  m_bAutoDelete = false;
}

CZelWaitCursor::~CZelWaitCursor() {
  if (event_ != nullptr) CloseHandle(event_);
}

bool CZelWaitCursor::InitInstance() {
  for (int k = 0; k < 8; ++k) {
    // Each frame has three ids at the same offset: frame 0 takes 13705, 13693 and 13681, frame 7
    // takes 13712, 13700 and 13688.
    const UINT frame = static_cast<UINT>(k);
    frames_[k] = loadBitmapOfClass(BitmapSet{13705 + frame, 13693 + frame, 13681 + frame},
                                   AfxGetResourceHandle());
  }
  return true;
}

int CZelWaitCursor::ExitInstance() {
  // The window goes first, since it paints from the bitmaps deleted below.
  destroyWindow();
  for (HBITMAP& frame : frames_) {
    if (frame != nullptr) DeleteObject(frame);
    frame = nullptr;
  }
  return CWinThread::ExitInstance();
}

bool CZelWaitCursor::OnIdle(LONG count) {
  CWinThread::OnIdle(count);
  // Returning false ends idle processing until another message arrives; while enabled and without
  // a window, the true below makes the loop wait again.
  if (!enabled_ || hasWindow()) return false;
  if (idleWait(event_, 3000) == WAIT_TIMEOUT && active_) {
    // Signalled before posting, so that a further idle wait returns at once instead of timing out
    // and posting a second Show.
    SetEvent(event_);
    post(this, Show);
  } else {
    ::ResetEvent(event_);
  }
  return true;
}

bool CZelWaitCursor::onThreadMessage(MSG& message) {
  if (message.message != kCommandMessage) return false;
  switch (message.wParam) {
    case Show:
      // The delay holds up the whole thread; commands posted meanwhile keep their order and are
      // handled after the window is up.
      if (message.lParam != 0) Sleep(static_cast<DWORD>(message.lParam));
      show(0);
      break;
    case Hide:
      // Clears the text, so that a later Show without one does not bring back the old words.
      setText(u"");
      destroyWindow();
      ::ResetEvent(event_);
      break;
    case Quit:
      // Windows lets only the creating thread destroy a window, so this is done here and not by
      // the caller that posted Quit.
      destroyWindow();
      PostQuitMessage(0);
      break;
    case ResetEvent:
      ::ResetEvent(event_);
      break;
    default:
      break;
  }
  return true;
}

void CZelWaitCursor::show(DWORD) {
  // A second Show finds the window and does nothing. The mutex is not recursive and stays held
  // during creation, so the window's message handlers must not call the cursor's locking methods.
  std::lock_guard lock(mutex_);
  if (window_ != nullptr) return;
  auto* window = new CWaitCursorWnd(frames_, text_);
  if (!window->create()) {
    DBGCHK("The wait cursor's window cannot be created");
    delete window;
    return;
  }
  window_ = window;
}

void CZelWaitCursor::destroyWindow() {
  // The pointer is taken and cleared under the lock, but the window is destroyed outside it. A
  // repeated call, as from ExitInstance after Quit, finds null and does nothing.
  CWaitCursorWnd* window = nullptr;
  {
    std::lock_guard lock(mutex_);
    window = window_;
    window_ = nullptr;
  }
  if (window != nullptr) window->DestroyWindow();
}

bool CZelWaitCursor::hasWindow() const {
  std::lock_guard lock(mutex_);
  return window_ != nullptr;
}

HWND CZelWaitCursor::windowHandle() const {
  std::lock_guard lock(mutex_);
  return window_ != nullptr ? window_->m_hWnd : nullptr;
}

void CZelWaitCursor::setText(const zelutils::CowString& text) {
  std::lock_guard lock(mutex_);
  // Kept even without a window, because show hands this text to the next one.
  text_ = text;
  if (window_ != nullptr) window_->setText(text);
}

zelutils::CowString CZelWaitCursor::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

// ---- Process-wide operations ------------------------------------------------------------

CZelWaitCursor* waitCursor() {
  // Held during creation, so that two first callers cannot make two threads. After a failure
  // nothing is stored and the next call tries again.
  std::lock_guard lock(shared().mutex);
  if (shared().instance == nullptr) {
    auto* cursor = new CZelWaitCursor;
    if (!cursor->CreateThread(CREATE_SUSPENDED)) {
      delete cursor;
      return nullptr;
    }
    cursor->SetThreadPriority(2);
    shared().instance = cursor;
  }
  return shared().instance;
}

void startWaitCursor() {
  CZelWaitCursor* cursor = waitCursor();
  if (cursor == nullptr) return;
  ::ResetEvent(cursor->event());
  cursor->ResumeThread();
}

void beginWait(const char16_t* text) {
  CZelWaitCursor* cursor = existing();
  if (cursor == nullptr) return;
  // Counted even when the window is already up, so each call needs its own endWait.
  ++shared().busy;
  if (cursor->hasWindow()) {
    if (text != nullptr) cursor->setText(text);
    return;
  }
  if (text != nullptr) cursor->setText(text);
  // Ends an idle wait in progress; otherwise the thread would read the command only after up to 3
  // seconds. The text is already set by then, so show picks it up.
  SetEvent(cursor->event());
  post(cursor, CZelWaitCursor::Show, 500);
}

void endWait() {
  CZelWaitCursor* cursor = existing();
  if (cursor == nullptr) return;
  int busy = shared().busy.load();
  // A failed exchange reloads busy, and the count never drops below zero. After two beginWait
  // calls the first endWait goes from 2 to 1 and posts nothing; the second reaches 0 and posts
  // Hide.
  while (busy > 0 && !shared().busy.compare_exchange_weak(busy, busy - 1)) {
  }
  if (shared().busy.load() == 0) post(cursor, CZelWaitCursor::Hide);
}

void endWaitAndEnable() {
  endWait();
  setEnabled(true, true);
}

void hideWaitNow() {
  // Leaves the busy count alone, so the pending endWait calls must still come.
  if (CZelWaitCursor* cursor = existing()) post(cursor, CZelWaitCursor::Hide);
}

void setEnabled(bool enabled, bool hideNow) {
  CZelWaitCursor* cursor = existing();
  if (cursor == nullptr || cursor->enabled() == enabled) return;
  // The flag governs only the Show that OnIdle posts by itself; beginWait does not look at it.
  cursor->setEnabledFlag(enabled);
  if (enabled) {
    // The message also wakes the loop, whose idle processing stopped when OnIdle returned false
    // for a disabled cursor.
    post(cursor, CZelWaitCursor::ResetEvent);
  } else if (hideNow) {
    // Ends a running idle wait before it can time out and post Show.
    SetEvent(cursor->event());
    if (cursor->hasWindow()) post(cursor, CZelWaitCursor::Hide);
  }
}

bool isWaitCursorEnabled() {
  CZelWaitCursor* cursor = existing();
  return cursor == nullptr || cursor->enabled();
}

void setWaitText(const char16_t* text) {
  // Null clears the text here, whereas in beginWait it keeps the current one.
  if (CZelWaitCursor* cursor = existing()) cursor->setText(text != nullptr ? text : u"");
}

void waitCursorMessageHook(const MSG& message) {
  CZelWaitCursor* cursor = existing();
  if (cursor != nullptr && message.message != WM_PAINT) cursor->setActive(true);
}

void stopWaitCursor() {
  CZelWaitCursor* cursor = existing();
  if (cursor == nullptr) {
    DBGCHK("stopWaitCursor without a wait cursor");
    return;
  }
  // Cleared first, so that the idle wait cannot post another Show; the event then wakes the thread
  // to read Quit. The thread must have been resumed by startWaitCursor.
  cursor->setActive(false);
  SetEvent(cursor->event());
  post(cursor, CZelWaitCursor::Quit);
  WaitForSingleObject(cursor->m_hThread, 30000);
}

int waitCursorBusyCount() { return shared().busy.load(); }

void setWaitCursorIdleWait(WaitCursorIdleWait wait) {
  std::lock_guard lock(shared().mutex);
  shared().idleWait = std::move(wait);
}

void resetWaitCursorForTests() {
  CZelWaitCursor* cursor = nullptr;
  {
    std::lock_guard lock(shared().mutex);
    cursor = shared().instance;
    // Detached under the lock, so that other callers find no instance from here on.
    shared().instance = nullptr;
    shared().idleWait = nullptr;
  }
  shared().busy = 0;
  if (cursor == nullptr) return;
  cursor->setActive(false);
  SetEvent(cursor->event());
  // A thread that was never started must run to read Quit; for a running one this changes nothing.
  cursor->ResumeThread();
  cursor->PostThreadMessage(CZelWaitCursor::kCommandMessage, CZelWaitCursor::Quit, 0);
  // Waits without limit, because the thread uses the object until it ends.
  WaitForSingleObject(cursor->m_hThread, INFINITE);
  delete cursor;
}

}  // namespace kfUiUtils
