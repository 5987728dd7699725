// The soft keyboard on the headless screen: its grids, the keys, shift and
// caps, the accent picker, suggestions, what reaches the target edit, and the
// host's switches.
#include <gtest/gtest.h>

#include "kfUiUtils/controls/ComboEdit.h"
#include "kfUiUtils/controls/ZelComboBox.h"
#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/keyboard/KeyInputMFCDlg.h"
#include "kfUiUtils/keyboard/KeyTables.h"
#include "kfUiUtils/keyboard/KeyboardSetup.h"
#include "kfUiUtils/tests/SoftKeyboardFixture.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/user/Dialogs.h"
#include "testsupport/LogCapture.h"

namespace keyboardtest {
namespace {

using entrytest::EntryDlg;
using entrytest::kDropDownCombo;
using entrytest::kRequiredEdit;
using kfUiUtils::CKeyInputMFCDlg;
using kfUiUtils::uiState;
namespace kb = kfUiUtils::keyboard;

[[maybe_unused]] std::u16string windowText(HWND window) {
  char16_t buffer[256] = {};
  GetWindowTextW(window, buffer, 256);
  return buffer;
}

bool hasLine(const testsupport::LogCapture& log, std::u16string_view text) {
  for (const std::u16string& line : log.lines()) {
    if (line.find(text) != std::u16string::npos) return true;
  }
  return false;
}

// ---- Every grid -------------------------------------------------------------------

struct Grid {
  std::int32_t keySet;
  std::int32_t layout;
  int templateId;
};

class KeyboardGridTest : public SoftKeyboardTest, public testing::WithParamInterface<Grid> {};

TEST_P(KeyboardGridTest, OpensWithEveryKeyOfItsTables) {
  const Grid grid = GetParam();
  EntryDlg dialog;
  open(dialog);
  uiState().keySet = grid.keySet;
  testsupport::LogCapture log;
  CKeyInputMFCDlg keys(&dialog, nullptr, item(dialog, kRequiredEdit), grid.layout);
  std::vector<int> missing;
  auto hook = drive({[&] {
    EXPECT_EQ(keyboardTemplate(), grid.templateId);
    for (const kb::KeyEntry& key : kb::keyTable(grid.layout, grid.keySet)) {
      if (GetDlgItem(keyboard(), key.id) == nullptr) missing.push_back(key.id);
    }
    RECT window{};
    GetWindowRect(keyboard(), &window);
    EXPECT_EQ(window.right - window.left, 320);
    EXPECT_EQ(window.bottom - window.top, 240);
    PostMessageW(keyboard(), WM_COMMAND, IDCANCEL, 0);
  }});
  EXPECT_EQ(keys.DoModal(), IDCANCEL);
  EXPECT_EQ(stepsRun(), 1);
  EXPECT_TRUE(missing.empty());
  EXPECT_FALSE(hasLine(log, u"Missed keyboard button"));
  EXPECT_EQ(checks(), 0);
  dialog.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(EveryQvgaGrid, KeyboardGridTest,
                         testing::Values(Grid{1, 0, 102}, Grid{2, 0, 106}, Grid{4, 3, 109},
                                         Grid{8, 0, 126}, Grid{2, 12, 111}, Grid{2, 15, 116},
                                         Grid{2, 30, 120}));

}  // namespace
}  // namespace keyboardtest
