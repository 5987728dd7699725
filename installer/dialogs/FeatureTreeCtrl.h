// The feature page's tree: the toolkit's tri-state check tree whose items
// stand for features (the item data is the feature). Its owner hears of a
// tap through WM_NOTIFY: kFeatureTreeQuery before the tapped item changes
// (the owner may refuse) and kFeatureTreeChanged after it changed. Features
// that cannot be installed (unavailable, or needing rights the process
// lacks) are forced unchecked and drawn in the disabled colours; required
// features cannot be changed.
//
// One question per tap: only the tapped item is asked about; the items the
// change spreads to are answered unasked. A refused tap puts the item back
// to its state from before the tap and tells nothing. States the feature
// logic sets (setCheckQuietly) neither ask nor tell.
#pragma once

#include "core/model/Feature.h"
#include "kfUiUtils/controls/ZelCheckTriStateTreeCtrl.h"
#include "shim/commctrl/CommonControls.h"

namespace instlogic {
class PageFeatureSelectionLogic;
}

namespace installer {

// WM_NOTIFY codes of the tree to its parent, with an NMFEATURETREE.
inline constexpr UINT kFeatureTreeQuery = 300;    // sent before the change; answer below
inline constexpr UINT kFeatureTreeChanged = 301;  // sent after the change
// The owner's answer to kFeatureTreeQuery that refuses the change; 1, 2 or 3
// set that state, anything else lets the change go ahead.
inline constexpr LRESULT kFeatureChangeRefused = -1;

struct NMFEATURETREE {
  NMHDR hdr;
  core::Feature* feature;
  BOOL checking;  // the item becomes checked (1) or unchecked
};

class FeatureTreeCtrl : public kfUiUtils::CZelCheckTriStateTreeCtrl {
 public:
  // Not owned; without a logic every feature counts as available.
  void setLogic(const instlogic::PageFeatureSelectionLogic* logic) { logic_ = logic; }

  core::Feature* featureOf(HTREEITEM item) const {
    return reinterpret_cast<core::Feature*>(GetItemData(item));
  }
  // A state the feature logic decided: set and spread like setItemCheck,
  // without asking or telling the owner; the parents are recomputed even
  // when the item itself keeps its state.
  void setCheckQuietly(HTREEITEM item, UINT state);

  UINT queryNewState(HTREEITEM item, UINT proposed) override;
  void notifyStateChange(HTREEITEM item, UINT state) override;
  bool isChangeable(HTREEITEM item) override;
  bool isForcedUnchecked(HTREEITEM item) override;
  void beginStateChange() override;
  void endStateChange() override;

  Reflect onReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "FeatureTreeCtrl"; }

 private:
  // The item cannot be installed: drawn disabled.
  bool isBlocked(const core::Feature& feature) const;
  // The state the item showed before the control advanced its image for
  // the tap (it cycles 1, 2, ... through the state images).
  UINT stateBeforeTap(HTREEITEM item) const;
  LRESULT notifyOwner(UINT code, HTREEITEM item, bool checking);

  const instlogic::PageFeatureSelectionLogic* logic_ = nullptr;
  bool quiet_ = false;
  bool inTap_ = false;
  bool asked_ = false;    // the tapped item was asked about
  bool refused_ = false;  // the tap changes nothing
};

}  // namespace installer
