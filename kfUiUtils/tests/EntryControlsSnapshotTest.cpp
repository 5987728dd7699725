// One dialog with the entry controls in their states, written as a PNG: check
// boxes and radio buttons checked, unchecked, focused and disabled, an empty
// required edit, a password edit with its eye and a combo box with its list
// open.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kfUiUtils/controls/KeyboardEdit.h"
#include "kfUiUtils/controls/ZelCheckRadioButton.h"
#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/controls/ZelComboBox.h"
#include "kfUiUtils/dialogs/DlgPainter.h"
#include "kfUiUtils/dialogs/ToolkitMessages.h"
#include "kfUiUtils/tests/EntryControlsFixture.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/user/Harness.h"
#include "testsupport/ScreenChecks.h"

namespace entrytest {
namespace {

using kfUiUtils::tests::pixelOf;

TEST_F(EntryControlsTest, SnapshotShowsEveryEntryControlState) {
  EntryDlg dialog;
  open(dialog);
  for (int id :
       {kCheck, kRadioOne, kRadioTwo, kLoneRadio, kPlainOne, kDisabledCheck, kDisabledRadio}) {
    ASSERT_NE(
        dynamic_cast<kfUiUtils::CZelCheckRadioButton*>(CWnd::FromHandlePermanent(item(dialog, id))),
        nullptr)
        << id;
  }
  for (int id : {kRequiredEdit, kPasswordEdit}) {
    ASSERT_NE(dynamic_cast<kfUiUtils::CKeyboardEdit*>(CWnd::FromHandlePermanent(item(dialog, id))),
              nullptr)
        << id;
  }
  // Checked: plain, focused (the lone radio) and disabled; the disabled radio
  // stays unchecked.
  for (int id : {kCheck, kRadioTwo, kLoneRadio, kDisabledCheck, kPlainOne}) {
    SendMessageW(item(dialog, id), BM_SETCHECK, 1, 0);
  }
  SendMessageW(item(dialog, kRequiredEdit), kfUiUtils::kMessageSetInputKind, 1, 0);
  kfUiUtils::CZelComboBox plainList;
  ASSERT_TRUE(plainList.SubclassWindow(item(dialog, kListCombo)));
  plainList.AddString(u"Closed combo");
  plainList.SetCurSel(0);
  kfUiUtils::CZelComboBox combo;
  ASSERT_TRUE(combo.SubclassWindow(item(dialog, kDropDownCombo)));
  for (const char16_t* text : {u"First choice", u"Second choice", u"Third choice"}) {
    combo.AddString(text);
  }
  combo.SetCurSel(1);
  dialog.focusItem(kLoneRadio);
  shim::ui::pumpUntilIdle();
  combo.ShowDropDown(true);
  dialog.UpdateWindow();
  shim::ui::pumpUntilIdle();

  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetComboBoxInfo(combo.m_hWnd, &info));
  RECT list{};
  RECT field{};
  GetWindowRect(info.hwndList, &list);
  combo.GetWindowRect(&field);
  EXPECT_EQ(list.top, field.bottom);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(item(dialog, kPasswordEdit), kfUiUtils::kEyeButtonId)));
  // Made required, the empty edit shows the required frame without more ado.
  HDC editDc = GetWindowDC(item(dialog, kRequiredEdit));
  EXPECT_EQ(pixelOf(editDc, 0, 0), 0x000A92DFu);
  ReleaseDC(item(dialog, kRequiredEdit), editDc);
  // The open list shows its items: more than its background.
  HDC listDc = GetDC(info.hwndList);
  const COLORREF background = pixelOf(listDc, 3, (list.bottom - list.top) - 3);
  ReleaseDC(info.hwndList, listDc);
  RECT listClient{};
  GetClientRect(info.hwndList, &listClient);
  EXPECT_GT(pixelsOtherThan(info.hwndList, listClient, background), 100);

  saveSnapshot(dialog.m_hWnd, "entry-controls.png");
  combo.ShowDropDown(false);
  dialog.DestroyWindow();
}

// A disabled check box's label, greyed, still stands out from what lies
// behind it by at least the 4.5 : 1 asked of text, in every colour scheme:
// each pixel of its grey against the same pixel with the label gone.
TEST_F(EntryControlsTest, ADisabledLabelReadsInEveryScheme) {
  for (int scheme = 0; scheme < kfUiUtils::kSchemeCount; ++scheme) {
    SCOPED_TRACE("scheme " + std::to_string(scheme));
    kfUiUtils::setColourScheme(scheme);
    EntryDlg dialog;
    open(dialog);
    HWND label = item(dialog, kDisabledCheck);
    RECT place{};
    GetWindowRect(label, &place);
    const auto pixels = [&] {
      RedrawWindow(dialog.m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      shim::ui::pumpUntilIdle();
      std::vector<COLORREF> shown;
      HDC screen = GetDC(nullptr);
      for (LONG y = place.top; y < place.bottom; ++y) {
        for (LONG x = place.left; x < place.right; ++x) {
          shown.push_back(GetPixel(screen, x, y) & 0xFFFFFF);
        }
      }
      ReleaseDC(nullptr, screen);
      return shown;
    };
    const std::vector<COLORREF> withLabel = pixels();
    SetWindowTextW(label, u"");
    const std::vector<COLORREF> behind = pixels();
    const COLORREF grey = kfUiUtils::disabledTextColour() & 0xFFFFFF;
    int ink = 0;
    double least = 21;
    for (std::size_t at = 0; at < withLabel.size(); ++at) {
      if (withLabel[at] != grey || behind[at] == grey) continue;
      ++ink;
      least = std::min(least, testsupport::contrastRatio(grey, behind[at]));
    }
    EXPECT_GT(ink, 30) << "the label's grey hardly shows";
    EXPECT_GE(least, 4.5);
    dialog.DestroyWindow();
  }
}

}  // namespace
}  // namespace entrytest
