// The shell's user-interface calls: logged settings, the input panel's state
// and the tap-and-hold gesture.
#include "shim/shell/ShellUi.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shim/kernel/Errors.h"

namespace {

// Atomic, so it can be read and set from different threads without a lock.
std::atomic<bool> gInputPanelDown{false};

// How long the live screen's stylus stays down for a hold (SHRG_LONGDELAY:
// the longer time).
constexpr std::uint32_t kHoldMilliseconds = 500;
constexpr std::uint32_t kLongHoldMilliseconds = 1000;

std::string hex(std::uintptr_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// Writes the call to the log; FALSE with the error for a non-window.
BOOL logSetting(const char* name, HWND window, DWORD flags) {
  // Logged before the window is checked, so a refused call leaves its line as well.
  shim::ui::appendCallLog(std::string(name) + " window " +
                          hex(reinterpret_cast<std::uintptr_t>(window)) + " flags " + hex(flags));
  if (window == nullptr || !IsWindow(window)) {
    return shim::failWithError<BOOL>(ERROR_INVALID_WINDOW_HANDLE);
  }
  return TRUE;
}

}  // namespace

BOOL SHInitDialog(PSHINITDLGINFO info) {
  if (info == nullptr) return shim::failWithError<BOOL>(ERROR_INVALID_PARAMETER);
  // dwFlags counts only when dwMask announces it; otherwise the log shows 0.
  const DWORD flags = (info->dwMask & SHIDIM_FLAGS) != 0 ? info->dwFlags : 0;
  return logSetting("SHInitDialog", info->hDlg, flags);
}

BOOL SHFullScreen(HWND window, DWORD state) { return logSetting("SHFullScreen", window, state); }

BOOL SHDoneButton(HWND window, DWORD state) { return logSetting("SHDoneButton", window, state); }

BOOL SHSipPreference(HWND window, SIPSTATE state) {
  const BOOL answer = logSetting("SHSipPreference", window, static_cast<DWORD>(state));
  // A call refused for its window leaves the state alone, and so does SIP_UNCHANGED.
  if (answer) {
    if (state == SIP_DOWN || state == SIP_FORCEDOWN) gInputPanelDown = true;
    if (state == SIP_UP) gInputPanelDown = false;
  }
  return answer;
}

HWND SHFindMenuBar(HWND) { return nullptr; }

DWORD SHRecognizeGesture(PSHRGINFO info) {
  if (info == nullptr || info->cbSize != sizeof(SHRGINFO) || info->hwndClient == nullptr ||
      !IsWindow(info->hwndClient)) {
    return shim::failWithError<DWORD>(ERROR_INVALID_PARAMETER);
  }
  const std::optional<shim::ui::Press> press = shim::ui::currentPress();
  if (!press) return 0;
  // Works on a copy, so the caller's record keeps its client coordinates, and converts to screen
  // coordinates because the press is held in those.
  POINT down = info->ptDown;
  ClientToScreen(info->hwndClient, &down);
  // The question must be about the press being delivered.
  constexpr int kSlop = shim::ui::kHoldSlopPixels;
  // Each axis is compared by itself, and a distance of exactly kSlop still passes.
  if (std::abs(down.x - press->screen.x) > kSlop || std::abs(down.y - press->screen.y) > kSlop) {
    return 0;
  }
  // Comes after the cheap checks, so a question about some other press is answered without
  // waiting.
  if (!shim::ui::waitForHold((info->dwFlags & SHRG_LONGDELAY) != 0 ? kLongHoldMilliseconds
                                                                   : kHoldMilliseconds)) {
    return 0;
  }
  if ((info->dwFlags & SHRG_NOTIFYPARENT) != 0) {
    // Without a parent the notification is skipped, but the caller still gets GN_CONTEXTMENU.
    if (HWND parent = GetParent(info->hwndClient)) {
      // Zeroed first, so dwItemSpec, which is not set below, reaches the parent as 0.
      NMRGINFO notice{};
      notice.hdr.hwndFrom = info->hwndClient;
      notice.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(info->hwndClient));
      notice.hdr.code = GN_CONTEXTMENU;
      notice.ptAction = press->screen;
      // SendMessageW returns only after the parent has handled the message, so a notice on the
      // stack lives long enough. The parent's answer is not used.
      SendMessageW(parent, WM_NOTIFY, notice.hdr.idFrom, reinterpret_cast<LPARAM>(&notice));
    }
  }
  return GN_CONTEXTMENU;
}

namespace shim {

bool inputPanelIsDown() { return gInputPanelDown.load(); }

}  // namespace shim
