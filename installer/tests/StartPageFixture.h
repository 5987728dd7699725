// What the tests of the first pages read off the page on screen: a control's
// text, visibility and enabling, the picture a static shows, and check marks.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "installer/tests/PageTestSupport.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "kfUiUtils/filedialog/OpenFileDlgBase.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Modules.h"
#include "shim/user/Harness.h"
#include "shim/user/User.h"
#include "testsupport/WizardFixture.h"

namespace installer::tests {

class StartPageTest : public testsupport::WizardTest {
 protected:
  // Runs the wizard to the end of the script, then Cancel answered Yes.
  void cancelWizard() {
    tapCancel();
    answerBox(u"Yes");
    EXPECT_EQ(runWizard(), IDCANCEL);
  }
  HWND control(int id) const {
    WizardPage* page = frame() != nullptr ? frame()->currentPage() : nullptr;
    return page != nullptr ? GetDlgItem(page->m_hWnd, id) : nullptr;
  }
  std::u16string text(int id) const {
    char16_t buffer[1024] = {};
    GetWindowTextW(control(id), buffer, 1024);
    return buffer;
  }
  // A tap on a check box's or radio button's mark (its left end): a tap
  // beyond its text does nothing.
  void tapMark(int id) {
    then([this, id] {
      RECT rect{};
      GetClientRect(control(id), &rect);
      shim::ui::tap(control(id), POINT{4, rect.bottom / 2});
    });
  }
  // The toolkit's file dialog on screen; null when none is.
  static HWND fileDialog() {
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window != nullptr;
         window = GetWindow(window, GW_HWNDNEXT)) {
      if (IsWindowVisible(window) && GetDlgItem(window, kfUiUtils::kFileDlgNameEdit) != nullptr) {
        return window;
      }
    }
    return nullptr;
  }
  // Once the file dialog is there: cancel it (name null), or give the name
  // and press OK; `prepare` first sees the dialog (to place the file in the
  // folder it shows). Done once the dialog is gone.
  void answerFileDialog(const char16_t* name,
                        std::function<void(kfUiUtils::COpenFileDlgBase&)> prepare = {}) {
    auto answered = std::make_shared<HWND>(nullptr);
    waitUntil([] { return fileDialog() != nullptr; });
    then([name, answered, prepare] {
      *answered = fileDialog();
      auto* dialog =
          dynamic_cast<kfUiUtils::COpenFileDlgBase*>(CWnd::FromHandlePermanent(*answered));
      if (prepare && dialog != nullptr) prepare(*dialog);
      if (name != nullptr) SetDlgItemTextW(*answered, kfUiUtils::kFileDlgNameEdit, name);
      PostMessageW(*answered, WM_COMMAND, name == nullptr ? IDCANCEL : IDOK, 0);
    });
    waitUntil([answered] { return IsWindow(*answered) == FALSE; });
  }
  bool visible(int id) const { return IsWindowVisible(control(id)) != FALSE; }
  bool enabled(int id) const { return IsWindowEnabled(control(id)) != FALSE; }
  bool checked(int id) const { return SendMessageW(control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  // The static shows the program's bitmap of that id (same size and pixels).
  bool showsBitmap(int id, UINT bitmapId) const {
    return pagetest::showsBitmap(control(id), bitmapId);
  }
};

}  // namespace installer::tests
