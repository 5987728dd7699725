// Dialog templates as they come (the form of DialogTemplateFormat.h): the
// bytes are read into a DialogTemplate (counts, coordinates, styles and texts
// unchecked), which is registered as a resource of the program and created.
// A dialog that comes out has its rectangle mapped and its tab and group
// walks run, then goes through what the toolkit does to any dialog it shows:
// its plain controls wrapped by kind, the dialog font applied, the controls
// moved to the places the template gives them for the screen (stretched to
// an odd screen when the flags ask for one) and the figures of the dialog
// size check; then it is destroyed. Any outcome but a crash, an unbounded
// allocation or a window left behind is fine.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz/DialogTemplateFormat.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "shim/mfc/WinThread.h"
#include "shim/mfc/Wnd.h"
#include "shim/kernel/Modules.h"
#include "shim/user/Resources.h"
#include "shim/user/User.h"
#include "zelutils/AssertionHook.h"

namespace {

constexpr int kTemplateId = 4242;

INT_PTR fuzzProcedure(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

void setUp() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  zelutils::setAssertionHook([](const char*, int, const char*) {});
  WNDCLASSW control{};
  control.lpfnWndProc = DefWindowProcW;
  control.lpszClassName = fuzz::kFuzzControlClass;
  RegisterClassW(&control);
}

// What the toolkit does to a dialog made from the template kTemplateId.
void toolkitHandling(HWND dialog, bool bold, bool oddScreen) {
  const HMODULE module = GetModuleHandleW(nullptr);
  CWnd wrapper;
  if (!wrapper.Attach(dialog)) return;
  kfUiUtils::wrapChildControls(wrapper);
  kfUiUtils::applyDialogFont(dialog, bold);
  kfUiUtils::relayoutFromTemplate(wrapper, kTemplateId, oddScreen, false);
  // The size check's figures (its report is for pre-release builds only).
  const SIZE size = kfUiUtils::getTemplateSize(module, kTemplateId);
  const SIZE pixels = kfUiUtils::getTemplatePixelSize(module, kTemplateId, dialog);
  const SIZE required = kfUiUtils::getRequiredDialogSize(kfUiUtils::getScreenClass(), false);
  if ((size.cx == 0) != (pixels.cx == 0) || required.cx <= 0 || required.cy <= 0) std::abort();
  if (oddScreen) kfUiUtils::stretchDialog(dialog, nullptr, &pixels, bold);
  wrapper.Detach();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  setUp();
  fuzz::DecodedTemplate decoded;
  fuzz::decodeTemplate(data, size, 2048, decoded);
  shim::DialogTemplate& t = decoded.dialog;
  t.id = kTemplateId;
  const bool oddScreen = (decoded.flags & fuzz::kFlagOddScreen) != 0;
  shim::ui::setScreen(oddScreen ? 400 : 320, oddScreen ? 272 : 240, 96);
  const HMODULE module = GetModuleHandleW(nullptr);
  shim::unregisterResources(module);
  if (!shim::registerResources(module, {.dialogs = std::span(&t, 1)})) std::abort();
  AfxSetResourceHandle(module);

  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, fuzzProcedure, 0);
  if (dialog != nullptr) {
    RECT r{t.x, t.y, t.cx, t.cy};
    MapDialogRect(dialog, &r);
    HWND control = GetNextDlgTabItem(dialog, nullptr, FALSE);
    for (std::size_t i = 0; i < decoded.items.size() + 1 && control != nullptr; ++i) {
      GetNextDlgGroupItem(dialog, control, (i & 1) != 0);
      control = GetNextDlgTabItem(dialog, control, (i & 2) != 0);
    }
    toolkitHandling(dialog, (decoded.flags & fuzz::kFlagBold) != 0, oddScreen);
    DestroyWindow(dialog);
  }
  shim::unregisterResources(module);
  if (FindWindowW(nullptr, nullptr) != nullptr) std::abort();  // a window left behind
  return 0;
}
