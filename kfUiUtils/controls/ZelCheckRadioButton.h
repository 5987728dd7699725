// The toolkit's check box and radio button: an owner-drawn button that draws
// the toolkit's mark bitmaps beside its text. It keeps the control's check
// and auto-radio behaviour and its text alignment styles. wrapControl gives
// every check box and radio button of a dialog one; the object deletes itself
// with its window only when made by wrapControl (ownedByWindow).
#pragma once

#include "shim/mfc/Controls.h"
#include "shim/mfc/GdiWrappers.h"
#include "shim/mfc/Geometry.h"

namespace kfUiUtils {

class CZelCheckRadioButton : public CButton {
 public:
  // Kinds: the frame-control flag of the mark bitmaps.
  static constexpr int kKindNone = -1;
  static constexpr int kKindCheckBox = 0;
  static constexpr int kKindRadio = 4;

  explicit CZelCheckRadioButton(bool ownedByWindow = false) : ownedByWindow_(ownedByWindow) {}

  // Checked is state 1 only; repaints. Checking an auto radio button
  // unchecks the other toolkit auto radio buttons of its dialog group.
  virtual void setCheck(int state);
  bool isChecked() const { return checked_; }
  // Resizes the control to mark width + the text's width + 4 (left edge,
  // height and Z order kept); nothing for an empty text, nor for a control
  // whose caption may wrap (BS_MULTILINE), which keeps its width.
  void fitToText();

  int kind() const { return kind_; }
  int markWidth() const { return markWidth_; }
  // The mark and the text at the last paint; presses outside it are ignored.
  const CRect& hitRect() const { return hitRect_; }

  void PreSubclassWindow() override;
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  Reflect onReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void PostNcDestroy() override;
  const char* runtimeClassName() const override { return "CZelCheckRadioButton"; }

 private:
  enum Mark { Normal, Checked, Disabled, DisabledChecked, Focused, FocusedChecked, MarkCount };

  void uncheckGroupMates();
  // A place asked for that is lower than the mark grows to the mark's
  // height, around its middle.
  void keepMarkHeight(WINDOWPOS& place) const;
  const CBitmap& markFor(UINT state) const;

  bool ownedByWindow_;
  int kind_ = kKindNone;
  DWORD buttonType_ = 0;
  CBitmap marks_[MarkCount];
  int markWidth_ = 0;
  int markHeight_ = 0;
  CRect hitRect_;
  bool checked_ = false;
};

}  // namespace kfUiUtils
