// The fixture of the controls' tests: a test dialog (the dialog machinery's)
// that records the tri-state tree's posts and answers its queries from a
// table, and helpers to find where a control draws an item.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "kfUiUtils/tests/DialogFixture.h"
#include "shim/gdi/Surface.h"

namespace ownertest {

// The owner of the controls under test.
class OwnerDlg : public dialogtest::TestDlg {
 public:
  // Answers of the state query by item data; answerAll, when set, for every item.
  std::map<LPARAM, LRESULT> answers;
  LRESULT answerAll = 0;
  // Posted state changes: (state, item data).
  std::vector<std::pair<WPARAM, LPARAM>> changes;
  // The list's LVN_ITEMCHANGED notices with a state change: (item, old state, new state).
  struct ItemChange {
    int item;
    UINT oldState;
    UINT newState;
    bool operator==(const ItemChange&) const = default;
  };
  std::vector<ItemChange> itemChanges;

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

class OwnerDialogTest : public dialogtest::DialogTest {
 protected:
  // Creates the owner dialog (320 x 240) and pumps it up.
  void openOwner();
  // Reports since openOwner.
  int newChecks() const { return checks() - checksBefore_; }
  OwnerDlg owner;

 private:
  int checksBefore_ = 0;
};

// The first client x of the row through y where the window's hit test
// answers `flags` (TVM_HITTEST or LVM_HITTEST by `tree`); -1 for none.
int firstXWithHit(HWND window, int y, UINT flags, bool tree);

// Pixels that differ between two pictures of the same size (-1 for sizes that differ).
int changedPixels(const shim::gdi::Surface& a, const shim::gdi::Surface& b);

}  // namespace ownertest
