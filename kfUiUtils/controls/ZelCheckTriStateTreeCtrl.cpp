/*
 * Turns a tap on a check box or a press of space into a settled state for the item and the items
 * around it. The notification only posts a message. When onStateClick runs on it, it takes the
 * image the control has advanced to as the starting point, corrects it and hands over to
 * applyChange, which works down through propagateDown and then up through updateParents. The
 * items' state-image bits are the only record of the states, read by itemCheck and written by
 * setState. The images for them are built once per object, when its window is attached or created.
 */
#include "kfUiUtils/controls/ZelCheckTriStateTreeCtrl.h"

#include <array>

#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/dialogs/Sounds.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "zelutils/DbgChk.h"

namespace kfUiUtils {
namespace {

// lParam carries the item's handle. The number lies below the TVM_ range, so it cannot be taken
// for one of the control's own messages.
constexpr UINT kMessageStateClick = WM_USER + 1;
constexpr BitmapSet kMixedBitmaps{15752, 15753, 15754};

// The bitmap drawn over a plain colour, its key colour (the top-left pixel)
// left out.
bool layOnBackground(CBitmap& bitmap, COLORREF background) {
  const SIZE size = detail::bitmapSize(bitmap);
  HBITMAP made = detail::makeFilledBitmap(size.cx, size.cy, background);
  if (made == nullptr) return false;
  HDC target = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(target, made);
  const bool drawn = drawBitmap(target, 0, 0, size.cx, size.cy,
                                static_cast<HBITMAP>(bitmap.GetSafeHandle()), false);
  // The new bitmap must leave the DC first: GDI does not delete a bitmap that is still selected.
  SelectObject(target, previous);
  DeleteDC(target);
  if (!drawn) {
    DeleteObject(made);
    return false;
  }
  // The old bitmap is given up only once the new one is drawn, so a failure above leaves the
  // caller's bitmap as it was. From the Attach on, the CBitmap owns the new handle.
  bitmap.DeleteObject();
  return bitmap.Attach(made) != FALSE;
}

}  // namespace

// The index sits in bits 12 to 15, so a masked state of 0x3000 gives 3, mixed.
UINT CZelCheckTriStateTreeCtrl::itemCheck(HTREEITEM item) const {
  return (GetItemState(item, TVIS_STATEIMAGEMASK) & TVIS_STATEIMAGEMASK) >> 12;
}

void CZelCheckTriStateTreeCtrl::setState(HTREEITEM item, UINT state) {
  if (itemCheck(item) != state) {
    SetItemState(item, INDEXTOSTATEIMAGEMASK(state), TVIS_STATEIMAGEMASK);
  }
}

// A child window has no GW_OWNER window, so a tree inside a dialog ends up with its parent.
HWND CZelCheckTriStateTreeCtrl::ownerWindow() const {
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  return owner != nullptr ? owner : ::GetParent(m_hWnd);
}

UINT CZelCheckTriStateTreeCtrl::queryNewState(HTREEITEM item, UINT proposed) {
  HWND owner = ownerWindow();
  if (owner == nullptr) return proposed;
  const LRESULT answer = ::SendMessageW(owner, kMessageQueryTreeState, proposed,
                                        static_cast<LPARAM>(GetItemData(item)));
  // An owner that does not know the message normally answers 0 through the default window
  // procedure, which leaves the proposal standing.
  return answer >= 1 && answer <= 3 ? static_cast<UINT>(answer) : proposed;
}

void CZelCheckTriStateTreeCtrl::notifyStateChange(HTREEITEM item, UINT state) {
  HWND owner = ownerWindow();
  if (owner != nullptr) {
    ::PostMessageW(owner, kMessageTreeStateChanged, state, static_cast<LPARAM>(GetItemData(item)));
  }
}

// The quiet way in for code: no sound, no begin or end call, and neither a query nor a
// notification for the item itself. Its descendants still go through queryNewState as the change
// spreads.
void CZelCheckTriStateTreeCtrl::setItemCheck(HTREEITEM item, UINT state) {
  if (isForcedUnchecked(item)) {
    setState(item, kUnchecked);
  } else if (isChangeable(item)) {
    setState(item, state);
    applyChange(item);
  }
}

void CZelCheckTriStateTreeCtrl::onStateClick(HTREEITEM item) {
  TVITEMW probe{};
  probe.mask = TVIF_HANDLE | TVIF_STATE;
  probe.hItem = item;
  probe.stateMask = TVIS_STATEIMAGEMASK;
  // The item is also null when space is pressed with nothing selected.
  if (item == nullptr || !GetItem(&probe)) return;  // deleted since the tap
  playClickSound();
  SelectItem(item);
  beginStateChange();
  UINT state = itemCheck(item);
  if (isForcedUnchecked(item)) {
    state = kUnchecked;
  } else if (state == kChecked) {
    // The item was mixed (3) and the control wrapped it to 1. With a forced unchecked descendant
    // it would only turn mixed again, so the tap clears it instead.
    if (hasForcedUncheckedDescendant(item)) state = kUnchecked;
  } else if (state == kUnchecked) {
    // The item was checked (1) and advanced to 2; as it may not change, it goes back to 1.
    if (!isChangeable(item)) state = kChecked;
  } else if (state == kMixed) {
    // An unchecked item (2) arrives as 3, because the control steps through the images in order. A
    // tap never asks for mixed, so this means checked.
    state = kChecked;
  }
  state = queryNewState(item, state);
  setState(item, state);
  applyChange(item);
  notifyStateChange(item, state);
  endStateChange();
}

void CZelCheckTriStateTreeCtrl::applyChange(HTREEITEM item) {
  const UINT state = itemCheck(item);
  bool sawChecked = false;
  bool sawUnchecked = false;
  // Mixed only sums up differing children and is no state to hand down, so then just the ancestors
  // are brought up to date.
  if (state != kMixed) propagateDown(item, state, sawChecked, sawUnchecked);
  // Children that kept their own state (not changeable, forced unchecked, or
  // answered otherwise by the hook) decide what the item finally shows.
  if (state == kChecked || state == kUnchecked) {
    // Example: the item is set to 1, one child follows and another, not changeable, stays at 2.
    // Both flags are set and the item becomes 3. An item without children leaves both flags false
    // and keeps its state.
    if (sawChecked && sawUnchecked) {
      setState(item, kMixed);
    } else if (sawChecked) {
      setState(item, kChecked);
    } else if (sawUnchecked) {
      setState(item, kUnchecked);
    }
  }
  updateParents(item, itemCheck(item));
}

void CZelCheckTriStateTreeCtrl::propagateDown(HTREEITEM item, UINT requested, bool& sawChecked,
                                              bool& sawUnchecked) {
  for (HTREEITEM child = GetChildItem(item); child != nullptr; child = GetNextSiblingItem(child)) {
    if (!isChangeable(child) || isForcedUnchecked(child)) {
      // Left with its subtree; it counts by the state it keeps.
      const UINT kept = itemCheck(child);
      sawChecked |= kept == kChecked || kept == kMixed;
      sawUnchecked |= kept == kUnchecked || kept == kMixed;
      continue;
    }
    // Fresh flags for each child, so that its own mark depends on its subtree alone and not on the
    // siblings before it.
    bool childChecked = false;
    bool childUnchecked = false;
    propagateDown(child, requested, childChecked, childUnchecked);
    // Asked after the child's subtree is settled, so a hook that reads the tree here finds the
    // descendants' new states.
    const UINT state = queryNewState(child, requested);
    setState(child, state);
    sawChecked |= childChecked || state == kChecked;
    sawUnchecked |= childUnchecked || state == kUnchecked;
    // A split among the descendants outweighs the hook's answer.
    if (childChecked && childUnchecked && GetChildItem(child) != nullptr) setState(child, kMixed);
  }
}

// The states combine as bits: 1 | 2 = 3, so checked and unchecked siblings make mixed, and the
// loop can stop there. Children without a check box add 0; if nothing else is found, the result is
// unchecked.
UINT CZelCheckTriStateTreeCtrl::childrenState(HTREEITEM parent) const {
  UINT combined = 0;
  for (HTREEITEM child = GetChildItem(parent); child != nullptr && combined != kMixed;
       child = GetNextSiblingItem(child)) {
    combined |= itemCheck(child);
  }
  return combined == 0 ? kUnchecked : combined;
}

void CZelCheckTriStateTreeCtrl::updateParents(HTREEITEM item, UINT /*state*/) {
  bool mixedBelow = false;
  for (HTREEITEM parent = GetParentItem(item); parent != nullptr; parent = GetParentItem(parent)) {
    // Above a mixed item each ancestor is mixed as well, whatever its other children show, so they
    // need not be read.
    const UINT state = mixedBelow ? kMixed : childrenState(parent);
    // An ancestor that already shows the right state changes nothing for those above it, so the
    // climb ends here.
    if (itemCheck(parent) == state) break;
    setState(parent, state);
    mixedBelow = state == kMixed;
  }
}

bool CZelCheckTriStateTreeCtrl::hasForcedUncheckedDescendant(HTREEITEM item) {
  for (HTREEITEM child = GetChildItem(item); child != nullptr; child = GetNextSiblingItem(child)) {
    if (isForcedUnchecked(child) || hasForcedUncheckedDescendant(child)) return true;
  }
  return false;
}

void CZelCheckTriStateTreeCtrl::PreSubclassWindow() {
  CColoredTreeCtrl::PreSubclassWindow();
  buildStateImages();
}

void CZelCheckTriStateTreeCtrl::buildStateImages() {
  if (imagesBuilt_) return;
  if (stateImages_.m_hImageList != nullptr) {
    DBGCHK("The tree's state images exist already");
    return;
  }
  if (m_hWnd == nullptr) {
    DBGCHK("The tree has no window for its state images");
    return;
  }
  // Set before the loading, so a failed attempt is not repeated by a later call.
  imagesBuilt_ = true;
  CBitmap checked;
  CBitmap empty;
  CBitmap mixed;
  if (!checkMarkBitmap(checked, 0x400) || !checkMarkBitmap(empty, 0) ||
      !loadBitmapOfClass(mixed, kMixedBitmaps)) {
    DBGCHK("A check box bitmap of the tree is missing for this screen class");
    return;
  }
  const SIZE size = detail::bitmapSize(checked);
  CBitmap blank;
  blank.Attach(detail::makeFilledBitmap(size.cx, size.cy, schemeColour(2)));
  if (blank.m_hObject == nullptr || !fitBitmapToWidth(checked, size.cx, size.cy) ||
      !fitBitmapToWidth(empty, size.cx, size.cy) || !fitBitmapToWidth(mixed, size.cx, size.cy) ||
      !stateImages_.Create(size.cx, size.cy, ILC_COLORDDB, 4, 0)) {
    DBGCHK("The tree's state images cannot be made");
    return;
  }
  // The marks keep their key colour around the box; the list draws its
  // images as they are, so each mark is laid on the tree's background.
  for (CBitmap* mark : {&checked, &empty, &mixed}) {
    if (!layOnBackground(*mark, schemeColour(2))) {
      DBGCHK("The tree's state images cannot be made");
      return;
    }
  }
  // The order is the state number: blank at 0, then checked 1, unchecked 2 and mixed 3. It must
  // match kChecked, kUnchecked and kMixed.
  for (const CBitmap* image : {&blank, &checked, &empty, &mixed}) {
    stateImages_.Add(*image, static_cast<HBITMAP>(nullptr));
  }
  stateImageWidth_ = size.cx;
  SetImageList(stateImages_, TVSIL_STATE);
}

bool CZelCheckTriStateTreeCtrl::onMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                          LRESULT& result) {
  switch (message) {
    case WM_CREATE:
      // The control's own creation comes first; if it fails, -1 is passed on and no images are
      // made.
      if (Default() == -1) {
        result = -1;
        return true;
      }
      buildStateImages();
      result = 0;
      return true;
    case kMessageStateClick:
      onStateClick(reinterpret_cast<HTREEITEM>(lParam));
      result = 0;
      return true;
    default:
      return CColoredTreeCtrl::onMessage(message, wParam, lParam, result);
  }
}

CWnd::Reflect CZelCheckTriStateTreeCtrl::onReflected(UINT message, WPARAM wParam, LPARAM lParam,
                                                     LRESULT& result) {
  if (message != WM_NOTIFY || lParam == 0) {
    return CColoredTreeCtrl::onReflected(message, wParam, lParam, result);
  }
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  switch (header->code) {
    case NM_CLICK: {
      const DWORD position = GetMessagePos();
      TVHITTESTINFO hit{};
      // The casts keep the sign: on a monitor left of the primary one, x can be 0xFFF6, which
      // means -10.
      hit.pt = {static_cast<SHORT>(LOWORD(position)), static_cast<SHORT>(HIWORD(position))};
      ScreenToClient(&hit.pt);
      SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      if (hit.hItem != nullptr && (hit.flags & TVHT_ONITEMSTATEICON) != 0) {
        PostMessage(kMessageStateClick, header->idFrom, reinterpret_cast<LPARAM>(hit.hItem));
      }
      result = 0;
      return Reflect::HandledPassOn;
    }
    case NM_DBLCLK:
      // A nonzero result keeps the control from its default action, opening or closing the item.
      result = 1;
      return Reflect::Handled;
    case TVN_KEYDOWN:
      if (reinterpret_cast<const NMTVKEYDOWN*>(lParam)->wVKey == VK_SPACE) {
        PostMessage(kMessageStateClick, header->idFrom,
                    reinterpret_cast<LPARAM>(GetSelectedItem()));
      }
      result = 0;
      return Reflect::Handled;
    default:
      return CColoredTreeCtrl::onReflected(message, wParam, lParam, result);
  }
}

}  // namespace kfUiUtils
