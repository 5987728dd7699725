// The fixture of the installer's dialog tests: the window stand-in at
// 320 x 240 with the program's resources and the toolkit's process-wide
// values of a fresh process, and a way to act inside a dialog's modal loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installer/resources/AppResources.h"
#include "kfUiUtils/ToolkitTesting.h"
#include "kfUiUtils/dialogs/DlgBase.h"
#include "platform/PlatformAccess.h"
#include "shim/kernel/Threads.h"
#include "shim/mfc/Dialog.h"
#include "shim/user/Harness.h"
#include "shim/user/Resources.h"
#include "testsupport/UiTest.h"

namespace core {
class CustomPage;
}  // namespace core

namespace installer::tests {

// A control's text (id 0: the dialog's own).
std::u16string textOf(HWND dialog, int id);
// The lines of a list box.
std::vector<std::u16string> listLines(HWND list);
// Two programs that hold files: "app" (12) and "viewer" (40).
const std::vector<platform::ProcessRecord>& twoPrograms();

// A custom page "Survey" titled "Survey data": a label, a path field bound
// to TARGETX and a path field bound to SESSION, below one another. Its
// controls in name order are a.static, path.button, path.edit,
// path.static, temp.button, temp.edit and temp.static.
std::shared_ptr<core::CustomPage> surveyPage();

class InstallerDialogTest : public testsupport::UiTest {
 protected:
  InstallerDialogTest() {
    kfUiUtils::resetToolkitStateForTesting();
    shim::unregisterResources(nullptr);
    EXPECT_TRUE(resources::registerAppResources());
  }
  ~InstallerDialogTest() override {
    kfUiUtils::resetToolkitStateForTesting();
    shim::unregisterResources(nullptr);
  }

  using Step = std::function<void(HWND dialog)>;
  // Runs the dialog modally; each time its loop has nothing left to do, the
  // next step acts on it (a look, a tap), as a person would one after the
  // other. The last step must end the dialog.
  static INT_PTR runSteps(CDialog& dialog, std::vector<Step> steps) {
    std::size_t next = 0;
    auto hook = shim::ui::onIdle(
        [&] {
          HWND window = dialog.m_hWnd;
          if (window == nullptr || IsWindowVisible(window) == FALSE || next >= steps.size()) return;
          // A person acts on what they have seen.
          shim::ui::advanceClock(kfUiUtils::millisecondsBeforePressesAct(window));
          steps[next++](window);
        },
        GetCurrentThreadId());
    return dialog.DoModal();
  }
};

}  // namespace installer::tests
