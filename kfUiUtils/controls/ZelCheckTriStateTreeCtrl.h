// A tree with check boxes whose items are checked (1), unchecked (2) or mixed
// (3), kept in the state-image bits 12 to 15 (0: no check box). A change
// spreads down to the descendants and up to the ancestors. Four hooks decide
// what may change: the default asks the owner window (message 35570 with the
// proposed state and the item's data, an answer 1 to 3 is taken) and tells it
// of the result (35569 posted); a subclass may override them.
//
// The tree needs TVS_CHECKBOXES: the control advances an item's image on a
// tap on its box or on space, and this class reads the advanced image on
// WM_USER+1 (posted from those notifications) and settles the new state.
// Every step reads the states anew, so a hook may read the tree or call
// setItemCheck while a change spreads.
#pragma once

#include "kfUiUtils/controls/ColoredTreeCtrl.h"
#include "shim/mfc/GdiWrappers.h"

namespace kfUiUtils {

inline constexpr UINT kMessageQueryTreeState = 35570;    // sent: proposed state, item data
inline constexpr UINT kMessageTreeStateChanged = 35569;  // posted: state, item data

class CZelCheckTriStateTreeCtrl : public CColoredTreeCtrl {
 public:
  static constexpr UINT kChecked = 1;
  static constexpr UINT kUnchecked = 2;
  static constexpr UINT kMixed = 3;

  CZelCheckTriStateTreeCtrl() = default;

  // Forced unchecked: 2 and nothing else; not changeable: nothing; otherwise
  // the state and its spreading.
  void setItemCheck(HTREEITEM item, UINT state);
  // The item's state (bits 12 to 15).
  UINT itemCheck(HTREEITEM item) const;
  int stateImageWidth() const { return stateImageWidth_; }

  // The hooks, in this order.
  virtual UINT queryNewState(HTREEITEM item, UINT proposed);
  virtual void notifyStateChange(HTREEITEM item, UINT state);
  virtual bool isChangeable(HTREEITEM /*item*/) { return true; }
  virtual bool isForcedUnchecked(HTREEITEM /*item*/) { return false; }
  // Called before the first and after the last state change of one tap or
  // space key; every hook call of that change lies between them.
  virtual void beginStateChange() {}
  virtual void endStateChange() {}

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  Reflect onReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void PreSubclassWindow() override;
  const char* runtimeClassName() const override { return "CZelCheckTriStateTreeCtrl"; }

 protected:
  void onStateClick(HTREEITEM item);
  void applyChange(HTREEITEM item);
  void propagateDown(HTREEITEM item, UINT requested, bool& sawChecked, bool& sawUnchecked);
  UINT childrenState(HTREEITEM parent) const;
  void updateParents(HTREEITEM item, UINT state);
  bool hasForcedUncheckedDescendant(HTREEITEM item);

 private:
  void setState(HTREEITEM item, UINT state);
  void buildStateImages();
  HWND ownerWindow() const;

  int stateImageWidth_ = 0;
  CImageList stateImages_;
  bool imagesBuilt_ = false;
};

}  // namespace kfUiUtils
