// One dialog with the entry controls in their states, written as a PNG.
#include <gtest/gtest.h>

#include "kfUiUtils/controls/ZelCheckRadioButton.h"
#include "kfUiUtils/tests/EntryControlsFixture.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/user/Harness.h"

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
  for (int id : {kCheck, kRadioTwo, kDisabledCheck, kDisabledRadio, kPlainOne}) {
    SendMessageW(item(dialog, id), BM_SETCHECK, 1, 0);
  }
  dialog.focusItem(kLoneRadio);
  shim::ui::pumpUntilIdle();
  dialog.UpdateWindow();
  shim::ui::pumpUntilIdle();
  saveSnapshot(dialog.m_hWnd, "entry-controls.png");
  dialog.DestroyWindow();
}

}  // namespace
}  // namespace entrytest
