// The window object: handle maps, connecting, dispatch, commands and
// reflection.
#include "shim/mfc/Wnd.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/Threads.h"
#include "shim/mfc/Menu.h"
#include "shim/mfc/ThreadState.h"
#include "shim/mfc/WinThread.h"
#include "zelutils/DbgChk.h"

namespace shim::mfc {
namespace {

// On Linux the main thread's id equals the process id.
bool isMainThread() { return ::getpid() == static_cast<pid_t>(::syscall(SYS_gettid)); }

// Frees a class-library thread's state when the thread ends; the main
// thread's state stays.
struct ThreadStateHolder {
  ThreadState* state = nullptr;
  // Runs at thread exit. The main thread's state is left allocated because destructors of static
  // objects can still call threadState() after this holder is gone.
  ~ThreadStateHolder() {
    if (state != nullptr && !isMainThread()) delete state;
  }
};
thread_local ThreadStateHolder tState;

// The current message of the procedure call, restored when it returns.
class CurrentMessageScope {
 public:
  // Calls nest when a handler sends another message. Each scope saves the outer message, so
  // Default() in the outer handler still sees its own parameters after the inner call returns.
  CurrentMessageScope(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
      : state_(threadState()), saved_(state_.currentMessage) {
    state_.currentMessage = MSG{window, message, wParam, lParam, 0, {0, 0}};
  }
  ~CurrentMessageScope() { state_.currentMessage = saved_; }
  CurrentMessageScope(const CurrentMessageScope&) = delete;
  CurrentMessageScope& operator=(const CurrentMessageScope&) = delete;

 private:
  ThreadState& state_;
  MSG saved_;
};

}  // namespace

// Made at the thread's first use, so callers need no setup and no lock. The reference must not be
// handed to another thread.
ThreadState& threadState() {
  if (tState.state == nullptr) tState.state = new ThreadState;
  return *tState.state;
}

// Empties the maps without deleting the known objects, which they don't own. The state itself
// stays until the thread exits, so a later threadState() call still works.
void releaseThreadState() {
  ThreadState& s = threadState();
  deleteTemporaryObjects();
  s.windows.clear();
  s.menus.clear();
  s.trackedMenus.clear();
  s.thread = nullptr;
}

// Pointers obtained from FromHandle for unknown handles dangle after this, so they must not be
// kept past the thread's idle time.
void deleteTemporaryObjects() {
  ThreadState& s = threadState();
  // Moved out first: a destructor must not find the map half cleared.
  auto windows = std::move(s.temporaryWindows);
  auto menus = std::move(s.temporaryMenus);
  s.temporaryWindows.clear();
  s.temporaryMenus.clear();
  // With a null handle the CWnd destructor returns at once, so the real window outlives its
  // temporary object. Menus have their handles cleared in the same way.
  for (auto& [handle, object] : windows) object->m_hWnd = nullptr;
  for (auto& [handle, object] : menus) object->m_hMenu = nullptr;
}

bool preTranslateThroughParents(MSG& message) {
  for (HWND window = message.hwnd; window != nullptr;) {
    if (CWnd* object = CWnd::FromHandlePermanent(window)) {
      if (object->PreTranslateMessage(&message)) return true;
      // The object may have destroyed its window while looking at the message; the walk can't go
      // on from a dead handle.
      if (!::IsWindow(window)) return false;
    }
    // Stops after the first window that is not a child. For a popup GetParent would return the
    // owner, which must not see the message.
    if ((GetWindowLongW(window, GWL_STYLE) & WS_CHILD) == 0) break;
    window = ::GetParent(window);
  }
  return false;
}

}  // namespace shim::mfc

using shim::mfc::threadState;

// ---- Handle maps -------------------------------------------------------------

CWnd* CWnd::FromHandlePermanent(HWND window) {
  if (window == nullptr) return nullptr;
  auto& windows = threadState().windows;
  auto it = windows.find(window);
  return it == windows.end() ? nullptr : it->second;
}

// A dead or null handle gives null. Repeated calls for one unknown window return the same
// temporary until it is freed or a real object takes the window over.
CWnd* CWnd::FromHandle(HWND window) {
  if (window == nullptr || !::IsWindow(window)) return nullptr;
  if (CWnd* known = FromHandlePermanent(window)) return known;
  auto& temporaries = threadState().temporaryWindows;
  auto& slot = temporaries[window];
  if (slot == nullptr) {
    slot = std::make_unique<CWnd>();
    slot->m_hWnd = window;
  }
  return slot.get();
}

// Keeps the map one to one: fails when this object already has a window or the window already has
// an object. Only the window's own thread may enter it, since the maps are per thread and
// unlocked.
bool CWnd::enterMap(HWND window) {
  if (window == nullptr || !::IsWindow(window)) return false;
  if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) {
    DBGCHK("CWnd: another thread's window");
    return false;
  }
  if (m_hWnd != nullptr || FromHandlePermanent(window) != nullptr) return false;
  auto& s = threadState();
  // A temporary of the window gives way to the object that now owns it.
  if (auto it = s.temporaryWindows.find(window); it != s.temporaryWindows.end()) {
    // Clearing the handle first lets the temporary go without affecting the window. Pointers to it
    // are invalid from here on.
    it->second->m_hWnd = nullptr;
    s.temporaryWindows.erase(it);
  }
  s.windows[window] = this;
  m_hWnd = window;
  return true;
}

// Only enters the map. The window's procedure stays, so its messages don't reach WindowProc as
// they do after SubclassWindow.
bool CWnd::Attach(HWND window) { return enterMap(window); }

// Leaves the window alive and its procedure as it is. The entry is erased only when it names this
// object, so a detach can't remove another object's claim.
HWND CWnd::Detach() {
  HWND window = m_hWnd;
  if (window == nullptr) return nullptr;
  auto& windows = threadState().windows;
  if (auto it = windows.find(window); it != windows.end() && it->second == this) windows.erase(it);
  m_hWnd = nullptr;
  return window;
}

// ---- Connecting --------------------------------------------------------------

void CWnd::replaceProcedure() {
  const LONG_PTR former =
      SetWindowLongPtrW(m_hWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&classLibraryProcedure));
  formerProcedure_ = reinterpret_cast<WNDPROC>(former);
  // A window that already ran this procedure has no other one to fall back on. Keeping it would
  // make DefWindowProc call back into WindowProc without end; null sends it to DefWindowProcW
  // instead.
  if (formerProcedure_ == &classLibraryProcedure) formerProcedure_ = nullptr;
  procedureReplaced_ = true;
}

bool CWnd::SubclassWindow(HWND window) {
  if (!enterMap(window)) return false;
  PreSubclassWindow();
  // PreSubclassWindow may detach the object or destroy the window, so both are checked before the
  // procedure is replaced.
  if (m_hWnd != window || !::IsWindow(window)) return false;
  replaceProcedure();
  return true;
}

bool CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (parent == nullptr) return false;
  HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  return control != nullptr && SubclassWindow(control);
}

// Puts the former procedure back before the map entry goes. DefWindowProcW stands in when none was
// kept, so the window doesn't stay on the class library's procedure.
HWND CWnd::UnsubclassWindow() {
  HWND window = m_hWnd;
  if (window == nullptr) return nullptr;
  if (procedureReplaced_) {
    SetWindowLongPtrW(window, GWL_WNDPROC,
                      reinterpret_cast<LONG_PTR>(formerProcedure_ != nullptr ? formerProcedure_
                                                                             : &DefWindowProcW));
    procedureReplaced_ = false;
    formerProcedure_ = nullptr;
  }
  return Detach();
}

// Clears the main-window pointers of both the calling thread and the application, so neither keeps
// pointing to this object. A window that is already gone has no procedure to restore, so only the
// fields are reset.
void CWnd::disconnect() {
  CWinThread* thread = AfxGetThread();
  if (thread != nullptr && thread->m_pMainWnd == this) thread->m_pMainWnd = nullptr;
  if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == this) {
    app->m_pMainWnd = nullptr;
  }
  if (::IsWindow(m_hWnd)) {
    UnsubclassWindow();
  } else {
    procedureReplaced_ = false;
    formerProcedure_ = nullptr;
    Detach();
  }
}

// Runs in the creation hook: the object is known before the window's first
// message.
bool connectObjectOnCreation(CWnd* object, HWND window) {
  if (!object->enterMap(window)) return false;
  object->PreSubclassWindow();
  // PreSubclassWindow may have detached the object; then the window keeps its own procedure.
  if (object->m_hWnd == window) object->replaceProcedure();
  return true;
}

namespace shim::mfc {

HWND createConnected(CWnd* object, const std::function<HWND()>& create) {
  bool connected = false;
  // Holds the hook that was set before. The lambda shares it because the previous hook is only
  // known once the call that installs the lambda returns.
  auto hook = std::make_shared<shim::WindowCreationHook>();
  *hook =
      shim::setWindowCreationHook([object, &connected, hook](HWND window, const CREATESTRUCTW& cs) {
        // Only the first window belongs to the object. Windows made during its creation, such as
        // children created in WM_CREATE, go to the previous hook, so nested createConnected calls
        // don't claim each other's windows.
        if (!connected) {
          connected = true;
          connectObjectOnCreation(object, window);
        } else if (*hook) {
          (*hook)(window, cs);
        }
      });
  // Restores the previous hook on return and on an exception alike.
  struct Restore {
    std::shared_ptr<shim::WindowCreationHook> previous;
    ~Restore() { shim::setWindowCreationHook(*previous); }
  } restore{hook};
  return create();
}

}  // namespace shim::mfc

bool CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId, LPVOID param) {
  if (m_hWnd != nullptr) {
    DBGCHK("CWnd::CreateEx: the object has a window");
    return false;
  }
  HWND window = shim::mfc::createConnected(this, [&] {
    return CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent,
                           menuOrId, GetModuleHandleW(nullptr), param);
  });
  // Creation can fail after the hook has connected the object. If the dead handle is still
  // entered, it is dropped here.
  if (window == nullptr && m_hWnd != nullptr && !::IsWindow(m_hWnd)) disconnect();
  return window != nullptr;
}

bool CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id, LPVOID param) {
  // The menu parameter carries the control id for a child window. For other styles the id is
  // ignored and no menu is passed.
  HMENU menu =
      (style & WS_CHILD) != 0 ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr;
  // The rectangle's edges become a size: left 10, top 20, right 110, bottom 70 gives position 10,
  // 20 and size 100 by 50.
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top,
                  parent != nullptr ? parent->m_hWnd : nullptr, menu, param);
}

bool CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

// m_hWnd is not cleared here; for a connected window that happens in handleNcDestroy while the
// window is destroyed.
bool CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return false;
  return ::DestroyWindow(m_hWnd) != FALSE;
}

CWnd::~CWnd() {
  // Only the object entered in this thread's map destroys the window. Temporaries, detached
  // objects and those whose thread state was released leave it alone.
  if (m_hWnd == nullptr || FromHandlePermanent(m_hWnd) != this) return;
  // No message may reach the half-destroyed object: disconnect first.
  HWND window = m_hWnd;
  disconnect();
  if (::IsWindow(window)) ::DestroyWindow(window);
}

// ---- Dispatch ----------------------------------------------------------------

LRESULT classLibraryProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* object = CWnd::FromHandlePermanent(window);
  // Reached when the window still has this procedure but no entry on the thread, as after
  // releaseThreadState.
  if (object == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  shim::mfc::CurrentMessageScope current(window, message, wParam, lParam);
  // Handled apart from WindowProc because PostNcDestroy may delete the object. Nothing touches the
  // object afterwards; the message scope refers only to the thread's state.
  if (message == WM_NCDESTROY) {
    object->handleNcDestroy(wParam, lParam);
    return 0;
  }
  return object->WindowProc(message, wParam, lParam);
}

// The order matters: onMessage and the former procedure still need the handle, disconnect then
// clears it, and PostNcDestroy comes last because it may delete the object. The handle is tested
// since a handler may have detached already.
void CWnd::handleNcDestroy(WPARAM wParam, LPARAM lParam) {
  LRESULT ignored = 0;
  onMessage(WM_NCDESTROY, wParam, lParam, ignored);
  DefWindowProc(WM_NCDESTROY, wParam, lParam);
  if (m_hWnd != nullptr) disconnect();
  PostNcDestroy();
}

// Commands and notifications are offered to the sending control first, through OnCommand and
// OnNotify. The result counts only when a handler answered true; otherwise the former procedure's
// answer is returned.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  bool handled;
  switch (message) {
    case WM_COMMAND:
      handled = OnCommand(wParam, lParam, result);
      break;
    case WM_NOTIFY:
      handled = OnNotify(wParam, lParam, result);
      break;
    default:
      handled = onMessage(message, wParam, lParam, result);
      break;
  }
  return handled ? result : DefWindowProc(message, wParam, lParam);
}

bool CWnd::reflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  CWnd* object = FromHandlePermanent(child);
  // A window that is its own sender is not reflected to; its message stays on the normal path.
  if (object == nullptr || object == this) return false;
  LRESULT childResult = 0;
  if (!object->OnChildNotify(message, wParam, lParam, &childResult)) return false;
  result = childResult;
  return true;
}

namespace {

// The WM_CTLCOLOR messages have consecutive numbers, from the message box to the static control,
// so a range test covers them all.
bool isCtlColor(UINT message) {
  return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}

}  // namespace

bool CWnd::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_DRAWITEM && lParam != 0) {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (item->CtlType == ODT_MENU) {
      // For a menu item, hwndItem holds the menu's handle rather than a window.
      CMenu* menu = CMenu::FromHandlePermanent(reinterpret_cast<HMENU>(item->hwndItem));
      if (menu == nullptr) return false;
      menu->DrawItem(const_cast<DRAWITEMSTRUCT*>(item));
      result = TRUE;
      return true;
    }
    return reflectToChild(item->hwndItem, message, wParam, lParam, result);
  }
  if (message == WM_MEASUREITEM && lParam != 0) {
    auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (item->CtlType == ODT_MENU) {
      // MEASUREITEMSTRUCT carries no menu handle, so the item id is looked up among the menus
      // being tracked. With no tracked menu holding it, the message stays unhandled.
      CMenu* menu = CMenu::trackedMenuHolding(item->itemID);
      if (menu == nullptr) return false;
      menu->MeasureItem(item);
      result = TRUE;
      return true;
    }
    // The structure names the control only by id, so its window is looked up among this window's
    // children.
    HWND control = ::GetDlgItem(m_hWnd, static_cast<int>(item->CtlID));
    return control != nullptr && reflectToChild(control, message, wParam, lParam, result);
  }
  if (isCtlColor(message)) {
    // lParam is the control's handle in these messages.
    return reflectToChild(reinterpret_cast<HWND>(lParam), message, wParam, lParam, result);
  }
  return false;
}

CWnd::Reflect CWnd::onReflected(UINT, WPARAM, LPARAM, LRESULT&) { return Reflect::NotHandled; }

bool CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT reflected = 0;
  switch (onReflected(message, wParam, lParam, reflected)) {
    case Reflect::Handled:
      if (result != nullptr) *result = reflected;
      return true;
    // HandledPassOn lets the parent process the message too, so it answers false like NotHandled
    // and the reflected result is dropped.
    case Reflect::HandledPassOn:
    case Reflect::NotHandled:
      break;
  }
  return false;
}

// Menu and accelerator commands have no control handle and go straight to onMessage. A control's
// command goes there only when the control did not handle it.
bool CWnd::OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  HWND control = reinterpret_cast<HWND>(lParam);
  if (control != nullptr) {
    // While locked, notifications with a nonzero code are swallowed and answered with 0. Code 0,
    // such as BN_CLICKED, still gets through.
    if (notificationsLocked() && HIWORD(wParam) != 0) return true;
    if (reflectToChild(control, WM_COMMAND, wParam, lParam, result)) return true;
  }
  return onMessage(WM_COMMAND, wParam, lParam, result);
}

bool CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (lParam == 0) return onMessage(WM_NOTIFY, wParam, lParam, result);
  // Unlike OnCommand, the lock swallows every notification that has a header, whatever its code.
  if (notificationsLocked()) return true;
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (reflectToChild(header->hwndFrom, WM_NOTIFY, wParam, lParam, result)) return true;
  return onMessage(WM_NOTIFY, wParam, lParam, result);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (formerProcedure_ != nullptr) {
    return CallWindowProcW(formerProcedure_, m_hWnd, message, wParam, lParam);
  }
  return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Replays the message with its original parameters, even if the handler changed its own copies.
// Meaningful only inside a message call.
LRESULT CWnd::Default() {
  const MSG& current = threadState().currentMessage;
  return DefWindowProc(current.message, current.wParam, current.lParam);
}

// Points at the thread's live slot, not a copy: a nested message overwrites it until that call
// returns.
const MSG* CWnd::GetCurrentMessage() { return &threadState().currentMessage; }

bool CWnd::PreTranslateMessage(MSG*) { return false; }

// ---- Window classes ----------------------------------------------------------

LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  static std::mutex mutex;
  // Map nodes don't move, so the returned name pointers stay valid as more classes are added. The
  // mutex covers both the map and the registration.
  static std::map<std::tuple<UINT, HCURSOR, HBRUSH, HICON>, std::u16string> names;
  std::lock_guard lock(mutex);
  // The lookup inserts an empty name first, so size() already counts the new entry: the first
  // class, with style 3, becomes Afx:1:3.
  std::u16string& name = names[{classStyle, cursor, background, icon}];
  if (name.empty()) {
    const std::string text =
        "Afx:" + std::to_string(names.size()) + ":" + std::to_string(classStyle);
    name.assign(text.begin(), text.end());
  }
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW existing{};
  // Registration is checked at each call, not just for a new name, so a class whose registration
  // failed earlier is tried again.
  if (GetClassInfoW(instance, name.c_str(), &existing) == FALSE) {
    WNDCLASSW windowClass{};
    windowClass.style = classStyle;
    // Messages reach an object only once connecting replaces this procedure, which then becomes
    // the former one that DefWindowProc calls.
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hCursor = cursor;
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name.c_str();
    if (RegisterClassW(&windowClass) == 0) return nullptr;
  }
  return name.c_str();
}
