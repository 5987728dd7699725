// Window classes and the window data calls.
#include <algorithm>
#include <cstring>

#include "shim/kernel/Errors.h"
#include "shim/user/WindowTable.h"

using namespace shim::user;

namespace {

using shim::failWithError;

// Stops one past the limit, so a result above the limit means "too long" without reading the rest:
// with 256, a text of 300 characters gives 257.
std::size_t boundedLength(LPCWSTR text, std::size_t limit) {
  std::size_t n = 0;
  while (n <= limit && text[n] != 0) ++n;
  return n;
}

}  // namespace

ATOM RegisterClassW(const WNDCLASSW* windowClass) {
  // The extra byte counts are signed, so negative ones are refused here as well as those above
  // kMaxExtraBytes.
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
      windowClass->cbWndExtra < 0 || windowClass->cbClsExtra < 0 ||
      windowClass->cbWndExtra > kMaxExtraBytes || windowClass->cbClsExtra > kMaxExtraBytes) {
    return failWithError<ATOM>(ERROR_INVALID_PARAMETER);
  }
  // A value this small is an atom in pointer form and not the address of a text, so it has to be
  // refused before boundedLength reads from it.
  if (reinterpret_cast<std::uintptr_t>(windowClass->lpszClassName) <= 0xFFFF) {
    return failWithError<ATOM>(ERROR_INVALID_PARAMETER);
  }
  const std::size_t length = boundedLength(windowClass->lpszClassName, 256);
  // A name of 256 characters is still accepted; 257 stands for anything longer.
  if (length == 0 || length > 256) return failWithError<ATOM>(ERROR_INVALID_PARAMETER);
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The search and the push_back below share one lock, so two threads cannot both register the
  // same name. The instance plays no part in the search.
  if (findClass(s, windowClass->lpszClassName) != nullptr) {
    return failWithError<ATOM>(ERROR_CLASS_ALREADY_EXISTS);
  }
  auto c = std::make_shared<WindowClass>();
  c->name.assign(windowClass->lpszClassName, length);
  c->atom = s.nextAtom++;
  c->style = windowClass->style;
  c->procedure = windowClass->lpfnWndProc;
  c->classExtra = windowClass->cbClsExtra;
  c->windowExtra = windowClass->cbWndExtra;
  c->instance = windowClass->hInstance;
  c->icon = windowClass->hIcon;
  c->cursor = windowClass->hCursor;
  c->background = windowClass->hbrBackground;
  c->menuName = windowClass->lpszMenuName;
  s.classes.push_back(c);
  return c->atom;
}

// The instance is ignored; the class is found by name alone.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto c = findClass(s, className);
  if (c == nullptr) return failWithError<BOOL>(ERROR_CLASS_DOES_NOT_EXIST);
  // Windows still use their class record, for its name among other things, so the class has to
  // stay while the count is above 0.
  if (c->windowCount > 0) return failWithError<BOOL>(ERROR_CLASS_HAS_WINDOWS);
  s.classes.erase(std::remove(s.classes.begin(), s.classes.end(), c), s.classes.end());
  return TRUE;
}

BOOL GetClassInfoW(HINSTANCE, LPCWSTR className, WNDCLASSW* windowClass) {
  if (windowClass == nullptr) return failWithError<BOOL>(ERROR_INVALID_PARAMETER);
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto c = findClass(s, className);
  if (c == nullptr) return failWithError<BOOL>(ERROR_CLASS_DOES_NOT_EXIST);
  *windowClass = WNDCLASSW{c->style, c->procedure, c->classExtra, c->windowExtra, c->instance,
                           c->icon,  c->cursor,    c->background, c->menuName,    className};
  // The record filled above carries the caller's own className pointer, not the spelling the class
  // was registered with, so it lives only as long as the caller's text.
  return TRUE;
}

int GetClassNameW(HWND window, LPWSTR className, int maxCount) {
  if (className == nullptr || maxCount <= 0) return failWithError<int>(ERROR_INVALID_PARAMETER);
  State& s = state();
  std::lock_guard lock(s.mutex);
  Window* w = findWindowRecord(s, window);
  // The desktop has a record of its own but is refused here like an unknown handle.
  if (w == nullptr || w == &s.desktop) return failWithError<int>(ERROR_INVALID_WINDOW_HANDLE);
  const std::u16string& name = w->windowClass->name;
  // One place is kept for the terminator: with maxCount 4, "Button" becomes "But" and the answer
  // is 3.
  const auto n = std::min<std::size_t>(name.size(), static_cast<std::size_t>(maxCount) - 1);
  std::copy_n(name.data(), n, className);
  className[n] = 0;
  return static_cast<int>(n);
}

namespace {

// Reads or writes window data; `width` is 4 for the 32-bit calls, else 8.
bool windowData(HWND window, int index, int width, const LONG_PTR* newValue, LONG_PTR& oldValue) {
  // The old value is read and the new one written under one lock, so a set call returns exactly
  // the value it replaced. A null newValue means read only.
  State& s = state();
  std::lock_guard lock(s.mutex);
  Window* w = findWindowRecord(s, window);
  if (w == nullptr || w == &s.desktop) return failWithError<bool>(ERROR_INVALID_WINDOW_HANDLE);
  // An index from 0 up is a byte offset into the window's extra bytes; the negative ones name
  // fields of the record.
  if (index >= 0) {
    const auto offset = static_cast<std::size_t>(index);
    // The whole value has to fit: with 8 extra bytes a 4-byte access may start at 0 to 4, an
    // 8-byte one only at 0.
    if (offset + static_cast<std::size_t>(width) > w->extra.size()) {
      return failWithError<bool>(ERROR_INVALID_INDEX);
    }
    if (width == 4) {
      // The offset need not be aligned, so the bytes are copied and not read through a pointer.
      // Assigning to oldValue then extends the sign.
      std::int32_t value;
      std::memcpy(&value, w->extra.data() + offset, 4);
      oldValue = value;
      if (newValue != nullptr) {
        value = static_cast<std::int32_t>(*newValue);
        std::memcpy(w->extra.data() + offset, &value, 4);
      }
    } else {
      std::memcpy(&oldValue, w->extra.data() + offset, sizeof(LONG_PTR));
      if (newValue != nullptr) std::memcpy(w->extra.data() + offset, newValue, sizeof(LONG_PTR));
    }
    return true;
  }
  switch (index) {
    case GWL_WNDPROC:
      // A procedure does not fit 32 bits: only the pointer-sized calls take it.
      if (width == 4) return failWithError<bool>(ERROR_INVALID_INDEX);
      oldValue = reinterpret_cast<LONG_PTR>(w->procedure);
      if (newValue != nullptr) w->procedure = reinterpret_cast<WNDPROC>(*newValue);
      return true;
    case GWL_HWNDPARENT:
      // A child reports its parent, a top-level window its owner, or 0 when it has none.
      oldValue = reinterpret_cast<LONG_PTR>(w->parent != nullptr ? w->parent : w->owner);
      // Only the owner can be changed this way; a child keeps its parent and the call just returns
      // it.
      if (newValue != nullptr && w->parent == nullptr) {
        const HWND owner = reinterpret_cast<HWND>(*newValue);
        Window* o = owner == nullptr ? nullptr : findWindow(s, owner);
        // An unknown handle ends the call before anything is changed, while a null one goes on and
        // removes the owner.
        if (owner != nullptr && o == nullptr) return false;
        // An owner is always a top-level window, so a control passed here stands for the window
        // that holds it. The order is normalized after the new owner is in place.
        w->owner = o == nullptr ? nullptr : topLevelOf(s, *o).handle;
        normalizeTopLevelOrder(s);
        raiseGeometry();
      }
      return true;
    case GWL_ID:
      oldValue = w->id;
      if (newValue != nullptr) w->id = *newValue;
      return true;
    case GWL_STYLE:
      // Going through LONG extends the sign: a style of 0x80000000 comes back as -2147483648 in
      // both widths, not as a large positive number.
      oldValue = static_cast<LONG>(w->style);
      if (newValue != nullptr) {
        w->style = static_cast<DWORD>(*newValue);
        raiseGeometry();
      }
      return true;
    case GWL_EXSTYLE:
      oldValue = static_cast<LONG>(w->exStyle);
      if (newValue != nullptr) {
        // The top-most state changes through SetWindowPos only.
        w->exStyle =
            (static_cast<DWORD>(*newValue) & ~WS_EX_TOPMOST) | (w->exStyle & WS_EX_TOPMOST);
        raiseGeometry();
      }
      return true;
    case GWL_USERDATA:
      // A 32-bit read sees the low half only: 0x100000002 reads as 2.
      oldValue =
          width == 4 ? static_cast<LONG_PTR>(static_cast<std::int32_t>(w->userData)) : w->userData;
      // The whole field is replaced, so a 32-bit write also drops the upper half stored by a
      // pointer-sized one.
      if (newValue != nullptr) w->userData = *newValue;
      return true;
    default:
      return failWithError<bool>(ERROR_INVALID_INDEX);
  }
}

}  // namespace

LONG GetWindowLongW(HWND window, int index) {
  LONG_PTR value = 0;
  // 0 is returned on failure but can also be the stored value; a failure sets the last error.
  if (!windowData(window, index, 4, nullptr, value)) return 0;
  return static_cast<LONG>(value);
}

LONG SetWindowLongW(HWND window, int index, LONG value) {
  // Widening keeps the sign, so -1 is passed on as -1 in 64 bits.
  const LONG_PTR wide = value;
  LONG_PTR old = 0;
  if (!windowData(window, index, 4, &wide, old)) return 0;
  // An old value of 0 looks like a failure, so the last error is cleared on success to let the
  // caller tell the two apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<LONG>(old);
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  LONG_PTR value = 0;
  if (!windowData(window, index, 8, nullptr, value)) return 0;
  return value;
}

// The pointer-sized form is the one that can replace the window procedure; the 32-bit call refuses
// GWL_WNDPROC.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  LONG_PTR old = 0;
  if (!windowData(window, index, 8, &value, old)) return 0;
  SetLastError(ERROR_SUCCESS);
  return old;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  if (!IsWindow(window)) return FALSE;
  // The text goes as a message, so a window procedure can handle it in its own way;
  // defaultTextMessage has the default storage.
  return sendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

int GetWindowTextW(HWND window, LPWSTR text, int maxCount) {
  if (!IsWindow(window)) return 0;
  if (text == nullptr || maxCount <= 0) return failWithError<int>(ERROR_INVALID_PARAMETER);
  // maxCount counts the terminator too, and the answer is whatever the window procedure returns.
  return static_cast<int>(sendMessage(window, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                      reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthW(HWND window) {
  if (!IsWindow(window)) return 0;
  // This asks the window procedure as well, so the length agrees with the text only if the
  // procedure handles both messages alike.
  return static_cast<int>(sendMessage(window, WM_GETTEXTLENGTH, 0, 0));
}

namespace shim::user {

// The default handling of the text messages.
LRESULT defaultTextMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The record is looked up afresh under the lock, and a window that no longer exists answers 0.
  Window* w = findWindowRecord(s, window);
  if (w == nullptr) return 0;
  switch (message) {
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<LPCWSTR>(lParam);
      // A null text is not an error: it empties the window's text.
      if (text == nullptr) {
        w->text.clear();
        return TRUE;
      }
      const std::size_t length = boundedLength(text, kMaxTextLength);
      // The check comes before the assignment, so a text that is too long leaves the old one in
      // place.
      if (length > kMaxTextLength) return failWithError<LRESULT>(ERROR_NOT_ENOUGH_MEMORY, FALSE);
      w->text.assign(text, length);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      // A size of 0 must leave here, because wParam is unsigned and wParam - 1 below would wrap
      // round to a huge count.
      if (buffer == nullptr || wParam == 0) return 0;
      // With wParam 1 only the terminator is written and the answer is 0.
      const std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
      std::copy_n(w->text.data(), n, buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      // The terminator is not counted, so a caller sizing a buffer adds one, as windowText does.
      return static_cast<LRESULT>(w->text.size());
    default:
      return 0;
  }
}

}  // namespace shim::user
