/*
 * Lets the owner window and the page logic decide which feature checks may change, and draws
 * blocked features in colours of their own. A proposed state goes through queryNewState, which may
 * keep, replace or undo it, and an accepted one is reported by notifyStateChange. Between
 * beginStateChange and endStateChange the flags inTap_, asked_ and refused_ make one tap ask only
 * once, while quiet_ silences both questions and reports.
 */
#include "installer/dialogs/FeatureTreeCtrl.h"

#include <algorithm>

#include "instlogic/wizard/PageFeatureSelectionLogic.h"
#include "kfUiUtils/controls/ZelColors.h"

namespace installer {

void FeatureTreeCtrl::setCheckQuietly(HTREEITEM item, UINT state) {
  const bool wasQuiet = quiet_;
  // The old value is restored at the end, so a call made while the tree is already quiet does not
  // end that quiet early.
  quiet_ = true;
  setItemCheck(item, state);
  updateParents(item, itemCheck(item));
  quiet_ = wasQuiet;
}

bool FeatureTreeCtrl::isBlocked(const core::Feature& feature) const {
  return logic_ != nullptr &&
         (!logic_->isFeatureAvailable(feature) || logic_->needsAdminRights(feature));
}

bool FeatureTreeCtrl::isForcedUnchecked(HTREEITEM item) {
  const core::Feature* feature = featureOf(item);
  return feature != nullptr && isBlocked(*feature);
}

// An item without a feature can be changed freely. A required feature is fixed without being
// blocked, so isForcedUnchecked does not cover it.
bool FeatureTreeCtrl::isChangeable(HTREEITEM item) {
  const core::Feature* feature = featureOf(item);
  if (feature == nullptr) return true;
  return !isBlocked(*feature) && feature->presel() != core::FeaturePreselRequired;
}

// A tap has already moved the state image on by one, wrapping from the last to 1, and this steps
// it back. With four images the last state is 3: a shown 3 came from 2, and a shown 1 from 3.
UINT FeatureTreeCtrl::stateBeforeTap(HTREEITEM item) const {
  const UINT shown = itemCheck(item);
  auto images = reinterpret_cast<HIMAGELIST>(
      const_cast<FeatureTreeCtrl*>(this)->SendMessage(TVM_GETIMAGELIST, TVSIL_STATE));
  const UINT last = static_cast<UINT>(std::clamp(ImageList_GetImageCount(images) - 1, 1, 15));
  return shown <= 1 ? last : shown - 1;
}

LRESULT FeatureTreeCtrl::notifyOwner(UINT code, HTREEITEM item, bool checking) {
  HWND owner = ::GetParent(m_hWnd);
  if (owner == nullptr) return 0;
  NMFEATURETREE notice{};
  notice.hdr.hwndFrom = m_hWnd;
  notice.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  notice.hdr.code = code;
  notice.feature = featureOf(item);
  notice.checking = checking ? TRUE : FALSE;
  // SendMessage returns only after the owner has answered, so the notice can live on the stack;
  // the owner must not keep its address.
  return ::SendMessageW(owner, WM_NOTIFY, notice.hdr.idFrom, reinterpret_cast<LPARAM>(&notice));
}

void FeatureTreeCtrl::beginStateChange() {
  inTap_ = true;
  asked_ = false;
  refused_ = false;
}

void FeatureTreeCtrl::endStateChange() { inTap_ = false; }

UINT FeatureTreeCtrl::queryNewState(HTREEITEM item, UINT proposed) {
  if (proposed == kMixed || quiet_) return proposed;
  if (inTap_) {
    // The items the tapped one's change spreads to are not asked about.
    if (asked_) return proposed;
    asked_ = true;
    // A tap on a required or blocked item keeps what it showed.
    if (!isChangeable(item)) {
      refused_ = true;
      return stateBeforeTap(item);
    }
  }
  const LRESULT answer = notifyOwner(kFeatureTreeQuery, item, proposed == kChecked);
  if (answer == kFeatureChangeRefused) {
    refused_ = inTap_;
    // In a tap the item already shows the next state and must go back; otherwise it still shows
    // its current one.
    return inTap_ ? stateBeforeTap(item) : itemCheck(item);
  }
  // Once refusal is ruled out, an answer from 1 to 3 replaces the proposed state; other values
  // leave it.
  return answer >= 1 && answer <= 3 ? static_cast<UINT>(answer) : proposed;
}

void FeatureTreeCtrl::notifyStateChange(HTREEITEM item, UINT state) {
  // A refused tap changed nothing and is not reported. asked_ plays no part here, so items the
  // change spreads to are reported although they were not asked about.
  if (state == kMixed || quiet_ || (inTap_ && refused_)) return;
  notifyOwner(kFeatureTreeChanged, item, state == kChecked);
}

CWnd::Reflect FeatureTreeCtrl::onReflected(UINT message, WPARAM wParam, LPARAM lParam,
                                           LRESULT& result) {
  if (message == WM_NOTIFY && lParam != 0 &&
      reinterpret_cast<const NMHDR*>(lParam)->code == NM_CUSTOMDRAW) {
    auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(lParam);
    if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
      const auto* feature = reinterpret_cast<const core::Feature*>(draw->nmcd.lItemlParam);
      if (feature != nullptr && isBlocked(*feature)) {
        const bool selected = (draw->nmcd.uItemState & CDIS_SELECTED) != 0;
        draw->clrText = kfUiUtils::schemeColour(selected ? 12 : 30);
        draw->clrTextBk = kfUiUtils::schemeColour(selected ? 11 : 2);
        // Asks for the post-paint stage, which the branch below answers itself so that the base
        // class does not see it.
        result = CDRF_NOTIFYPOSTPAINT;
        return Reflect::Handled;
      }
    } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPOSTPAINT) {
      result = 0;
      return Reflect::Handled;
    }
  }
  return CZelCheckTriStateTreeCtrl::onReflected(message, wParam, lParam, result);
}

}  // namespace installer
