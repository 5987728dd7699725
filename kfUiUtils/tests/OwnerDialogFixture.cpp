/*
 * Gives tests a dialog that owns the controls under test and records what they report. Once
 * openOwner has created it, onMessage answers tree state queries from preset values and logs state
 * changes. The free functions then probe the result, one by hit-testing, the other by comparing
 * surfaces.
 */
#include "kfUiUtils/tests/OwnerDialogFixture.h"

#include <gtest/gtest.h>

#include "kfUiUtils/controls/ZelCheckTriStateTreeCtrl.h"
#include "shim/commctrl/CommonControls.h"
#include "shim/user/Harness.h"

namespace ownertest {

bool OwnerDlg::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == kfUiUtils::kMessageQueryTreeState) {
    // Keyed by the query's lParam; a key without an entry gets answerAll.
    const auto found = answers.find(lParam);
    result = found != answers.end() ? found->second : answerAll;
    return true;
  }
  if (message == kfUiUtils::kMessageTreeStateChanged) {
    changes.emplace_back(wParam, lParam);
    result = 0;
    return true;
  }
  // Only recorded here: the notification still goes on to TestDlg below.
  if (message == WM_NOTIFY && lParam != 0 &&
      reinterpret_cast<const NMHDR*>(lParam)->code == LVN_ITEMCHANGED) {
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
    if ((change->uChanged & LVIF_STATE) != 0) {
      itemChanges.push_back({change->iItem, change->uOldState, change->uNewState});
    }
  }
  return TestDlg::onMessage(message, wParam, lParam, result);
}

void OwnerDialogTest::openOwner() {
  checksBefore_ = checks();
  // A failed ASSERT leaves only this function, so the calling test runs on unless it checks for
  // fatal failures.
  ASSERT_TRUE(owner.Create(dialogtest::kTestDialog));
  // Only the controls under test: the template's own ones are hidden.
  for (HWND child = ::GetWindow(owner.m_hWnd, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    const int id = ::GetDlgCtrlID(child);
    if (id >= dialogtest::kText && id <= dialogtest::kOnlyInMoved) ::ShowWindow(child, SW_HIDE);
  }
  shim::ui::pumpUntilIdle();
}

// Scans row y in client coordinates from the left; one shared bit in flags is enough, and -1 means
// no hit.
int firstXWithHit(HWND window, int y, UINT flags, bool tree) {
  RECT client{};
  GetClientRect(window, &client);
  for (int x = 0; x < client.right; ++x) {
    if (tree) {
      TVHITTESTINFO hit{};
      hit.pt = {x, y};
      SendMessageW(window, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      if ((hit.flags & flags) != 0) return x;
    } else {
      LVHITTESTINFO hit{};
      hit.pt = {x, y};
      SendMessageW(window, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      if ((hit.flags & flags) != 0) return x;
    }
  }
  return -1;
}

// Surfaces of different size give -1, so 0 always means identical pixels.
int changedPixels(const shim::gdi::Surface& a, const shim::gdi::Surface& b) {
  if (a.width() != b.width() || a.height() != b.height()) return -1;
  int changed = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) changed += a.get(x, y) != b.get(x, y) ? 1 : 0;
  }
  return changed;
}

}  // namespace ownertest
