// The header of the toolkit's list: painted in the control colours (text 8
// on 6, a pressed item on 7), it measures the width a heading needs and
// remembers that the user resized a column, which stops the list's automatic
// fitting. A double tap on a divider fits that column to its content.
#pragma once

#include "shim/mfc/Controls.h"

namespace kfUiUtils {

class CZelListCtrl;

class CZelHeaderCtrl : public CHeaderCtrl {
 public:
  explicit CZelHeaderCtrl(CZelListCtrl& list);

  // The item's image index when its format has HDF_IMAGE, else -1.
  int columnImage(int column) const;
  // The heading (up to 260 characters) when its format has HDF_STRING.
  CString columnText(int column) const;
  // The heading's text width as the list measures it, plus the image and the
  // gap when the item shows an image, plus twice the list's text margin.
  int headerTextWidth(int column) const;

  bool userResized() const { return userResized_; }
  // The space between a heading's image and its text; the list's cell gap.
  int gap() const { return gap_; }

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  Reflect onReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  const char* runtimeClassName() const override { return "CZelHeaderCtrl"; }

 private:
  CZelListCtrl& list_;
  bool userResized_ = false;
  int gap_;
};

}  // namespace kfUiUtils
