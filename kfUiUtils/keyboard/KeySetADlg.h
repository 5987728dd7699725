// The accent picker: a small dialog over a held letter key that offers the
// letter's accented forms; a tap on one types it into the keyboard, a tap
// beside them closes the picker.
#pragma once

#include <cstdint>
#include <vector>

#include "kfUiUtils/dialogs/DlgBase.h"

namespace kfUiUtils {

// Where the picker's buttons go: `count` buttons of the held key's size, up to
// four in a row, the first row above the held key and centred on it, a second
// row half a button to the right and one row lower; moved inside the area
// (left edge, then right edge, then top). Rectangles relative to the area.
std::vector<RECT> layoutAccentButtons(int count, const RECT& heldKey, const RECT& area, int gap);
// The gap between the picker's buttons on the screen class.
int accentButtonGap(std::int32_t screenClass);

class CKeySetADlg : public CDlgBase {
 public:
  // The held key's window rectangle and the area the picker covers (both in
  // screen coordinates); lowerCase picks the accents' case.
  CKeySetADlg(CWnd* keyboard, int letterIndex, const RECT& heldKey, const RECT& area,
              bool lowerCase);

  int getDialogKind() override { return 7; }
  INT_PTR DoModal() override;
  bool OnInitDialog() override;
  bool preTranslateInput(MSG* message) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "CKeySetADlg"; }

 private:
  void placeButtons();

  CWnd* keyboard_;
  RECT heldKey_;
  RECT area_;
  bool pressed_ = false;
  int letterIndex_;
  int buttonCount_ = 0;
  int gap_ = 3;
  bool lowerCase_;
};

}  // namespace kfUiUtils
