/*
 * Builds popup menus whose items are drawn by the owner. An item's menu data is its index into
 * items_, and MeasureItem and DrawItem use that index to find the caption and flags. New entries
 * pass through appendRecord, which keeps the menu and the records in step. The trackPopupMenu
 * functions show an ordinary menu in this look by copying it with loadFromMenu into a temporary
 * CZelMenu that lives for as long as the menu is tracked.
 */
#include "kfUiUtils/controls/ZelMenu.h"

#include <algorithm>
#include <array>

#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/dialogs/WndFuncs.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "shim/gdi/Gdi.h"
#include "shim/mfc/WinThread.h"
#include "shim/user/Resources.h"
#include "zelutils/DbgChk.h"

namespace kfUiUtils {
namespace {

constexpr BitmapSet kCheckMarkIds{13676, 15675, 13675};
constexpr UINT kOwnerDrawn = MF_OWNERDRAW;
// The invisible first item of a copied menu: its data is no record.
constexpr UINT kInvisibleId = 0xFFFFFFFF;

// The menu owns this copy and deletes it in its destructor, leaving the shared dialog font alone.
// If the copy fails, measuring and drawing use the dialog font directly.
HFONT copyOfDialogFont() {
  LOGFONTW font{};
  if (GetObjectW(getDialogFont(), sizeof(font), &font) == 0) return nullptr;
  return CreateFontIndirectW(&font);
}

// The record index an item's data names; -1 for none.
long recordIndex(ULONG_PTR data) {
  // Signed, so that an all-ones value becomes -1 and falls outside the range instead of turning
  // into a huge index.
  const auto index = static_cast<long long>(static_cast<LONG_PTR>(data));
  return index < 0 || index > 0x7FFFFFFF ? -1 : static_cast<long>(index);
}

}  // namespace

CZelMenu::CZelMenu() : font_(copyOfDialogFont()) {
  checkMark_ = loadBitmapOfClass(kCheckMarkIds);
  const SIZE size = detail::bitmapSize(checkMark_);
  markWidth_ = size.cx;
  markHeight_ = size.cy;
}

CZelMenu::~CZelMenu() {
  if (m_hMenu != nullptr) {
    // A copied item's sub-menu stays with the menu it came from.
    for (int position = GetMenuItemCount() - 1; position >= 0; --position) {
      DeleteMenu(static_cast<UINT>(position), MF_BYPOSITION);
    }
    DestroyMenu();
  }
  items_.clear();
  if (font_ != nullptr) DeleteObject(font_);
  if (checkMark_ != nullptr) DeleteObject(checkMark_);
}

// Creates the popup at the first append. As loadFromMenu refuses a menu that already has one, it
// has to come before any append.
bool CZelMenu::ensurePopup() { return m_hMenu != nullptr || CreatePopupMenu(); }

bool CZelMenu::appendRecord(UINT flags, UINT_PTR idOrSubMenu, zelutils::CowString text) {
  if (!ensurePopup()) return false;
  // The next free index becomes the item's data. Separators have a record too, so indexes run
  // without gaps.
  const auto index = static_cast<ULONG_PTR>(items_.size());
  items_.push_back(Record{flags | kOwnerDrawn, std::move(text)});
  if (!AppendMenu(flags | kOwnerDrawn, idOrSubMenu, reinterpret_cast<LPCWSTR>(index))) {
    // Takes the record back, or later items would carry indexes one too high for the item they
    // belong to.
    items_.pop_back();
    return false;
  }
  return true;
}

// Copies the items of the given menu but not its sub-menus, whose handles are passed on. A failed
// append makes the result false, yet the items after it are still copied.
bool CZelMenu::loadFromMenu(HMENU menu) {
  if (built_) DBGCHK("CZelMenu filled twice");
  if (m_hMenu != nullptr) {
    DBGCHK("CZelMenu filled while it has a popup");
    return false;
  }
  if (IsMenu(menu) == FALSE) {
    DBGCHK("CZelMenu filled from no menu");
    return false;
  }
  built_ = true;
  if (!CreatePopupMenu()) return false;
  // This item has no record, so popup positions run one ahead of the indexes: the first copied
  // item is at position 1 with record 0.
  bool complete =
      AppendMenu(kOwnerDrawn, kInvisibleId, reinterpret_cast<LPCWSTR>(kInvisibleMenuItemData));
  const int count = ::GetMenuItemCount(menu);
  for (int position = 0; position < count; ++position) {
    char16_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_TYPE;
    info.dwTypeData = text;
    // One less than the buffer, leaving room for the closing zero; longer captions are cut.
    info.cch = 255;
    if (GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info) == FALSE) continue;
    if ((info.fType & MFT_SEPARATOR) != 0) {
      // The append stands before the && so that it runs even when an earlier one has failed.
      complete = appendRecord(MF_SEPARATOR, info.wID, zelutils::CowString()) && complete;
      continue;
    }
    UINT flags = 0;
    if ((info.fState & MFS_CHECKED) != 0) flags |= MF_CHECKED;
    if ((info.fState & MFS_GRAYED) != 0) flags |= MF_GRAYED;
    UINT_PTR idOrSubMenu = info.wID;
    if (info.hSubMenu != nullptr) {
      flags |= MF_POPUP;
      // With MF_POPUP, AppendMenu expects the sub-menu's handle in place of the command id.
      idOrSubMenu = reinterpret_cast<UINT_PTR>(info.hSubMenu);
    }
    // For an owner-drawn source item Windows returns the application's own data instead of a text,
    // so there is no caption to copy.
    const zelutils::CowString caption((info.fType & MFT_OWNERDRAW) != 0 ? u"" : text);
    complete = appendRecord(flags, idOrSubMenu, caption) && complete;
  }
  return complete;
}

bool CZelMenu::appendItem(UINT flags, UINT_PTR id, const char16_t* text) {
  const bool separator = (flags & MF_SEPARATOR) != 0;
  // An item without a caption is refused; a separator needs none and any text given for it is
  // dropped.
  if (!separator && (text == nullptr || *text == 0)) return false;
  return appendRecord(flags, id, zelutils::CowString(separator || text == nullptr ? u"" : text));
}

void CZelMenu::appendSeparator(UINT tag) {
  if (m_hMenu == nullptr || GetMenuItemCount() <= 0) return;
  // The tag gives several separators in one menu different ids: 0 becomes 65535 and 1 becomes
  // 65534.
  appendRecord(MF_SEPARATOR, 0xFFFF - tag, zelutils::CowString());
}

void CZelMenu::MeasureItem(LPMEASUREITEMSTRUCT item) {
  // Zero is also the final size of an item without a record, which keeps the leading item of a
  // copied menu invisible.
  item->itemWidth = 0;
  item->itemHeight = 0;
  const long index = recordIndex(item->itemData);
  if (index < 0) return;
  if (index >= static_cast<long>(items_.size())) {
    DBGCHK("CZelMenu measures an item it has no record of");
    return;
  }
  const Record& record = items_[static_cast<std::size_t>(index)];
  int width = 0;
  int height = 0;
  if ((record.flags & MF_SEPARATOR) != 0) {
    height = 4;
  } else {
    HDC dc = GetDC(nullptr);
    // The same font as in DrawItem, since the measured width has to fit the text drawn there.
    HGDIOBJ oldFont = SelectObject(dc, font_ != nullptr ? font_ : getDialogFont());
    RECT measured{0, 0, 0, 0};
    DrawTextW(dc, record.text.c_str(), record.text.length(), &measured,
              DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, oldFont);
    ReleaseDC(nullptr, dc);
    width = static_cast<int>(measured.right - measured.left) + 8;
    // Text 16 high gives 27, and the check mark plus 2 is the lower limit.
    height =
        std::max(static_cast<int>(measured.bottom - measured.top) * 170 / 100, markHeight_ + 2);
    // Makes the space around the check mark even, so DrawItem can centre it exactly: height 27
    // with a mark of 16 becomes 28, with a mark of 15 it stays 27.
    if ((height - markHeight_) % 2 != 0) ++height;
    // Room for the arrow of a sub-menu.
    if ((record.flags & MF_POPUP) != 0) width += 12;
  }
  width += markWidth_ + 4;
  // Extra height for the top or bottom border, which DrawItem leaves out of the inner rectangle.
  if (index == 0 || index + 1 == static_cast<long>(items_.size())) height += 2;
  // A minimum of 200 asks for at least 172 here; 0 means no minimum.
  if (minimumWidth_ != 0) width = std::max(width, minimumWidth_ - 28);
  item->itemWidth = static_cast<UINT>(std::max(width, 0));
  item->itemHeight = static_cast<UINT>(std::max(height, 0));
}

void CZelMenu::DrawItem(LPDRAWITEMSTRUCT item) {
  const long index = recordIndex(item->itemData);
  if (index < 0) return;
  if (index >= static_cast<long>(items_.size())) {
    DBGCHK("CZelMenu draws an item it has no record of");
    return;
  }
  const Record& record = items_[static_cast<std::size_t>(index)];
  const bool first = index == 0;
  const bool last = index + 1 == static_cast<long>(items_.size());
  HDC dc = item->hDC;
  const RECT& whole = item->rcItem;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  fillSolidRect(dc, whole,
                schemeColour(selected                             ? 11
                             : (item->itemState & ODS_FOCUS) != 0 ? 22
                                                                  : 0));

  // The area inside the border lines, 2 wide at the sides and, on the first and last item, 2 high
  // at the outer edge.
  RECT inner{whole.left + 2, whole.top + (first ? 2 : 0), whole.right - 2,
             whole.bottom - (last ? 2 : 0)};
  if ((record.flags & MF_SEPARATOR) != 0) {
    // The line is made of two bands that meet in the middle; with an inner height of 4 each is 2
    // high.
    const int middle = inner.top + (inner.bottom - inner.top) / 2;
    fillSolidRect(dc,
                  RECT{inner.left + markWidth_, inner.top, inner.right - markWidth_ - 2, middle},
                  schemeColour(29));
    fillSolidRect(dc,
                  RECT{inner.left + markWidth_, middle, inner.right - markWidth_ - 2, inner.bottom},
                  schemeColour(27));
  } else {
    HGDIOBJ oldFont = SelectObject(dc, font_ != nullptr ? font_ : getDialogFont());
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF colour = schemeColour(selected ? 12 : 1);
    // The grey wins over the selection colour, so a disabled item stays recognisable while it is
    // highlighted.
    if ((item->itemState & (ODS_DISABLED | ODS_GRAYED)) != 0 || (record.flags & MF_GRAYED) != 0) {
      colour = GetSysColor(COLOR_GRAYTEXT);
    }
    const COLORREF oldColour = SetTextColor(dc, colour);
    // Clear of the check mark: with a mark 16 wide in an item starting at 0, the mark covers 6 to
    // 22 and the text begins at 26.
    RECT textRect{inner.left + markWidth_ + 8, inner.top, inner.right, inner.bottom};
    DrawTextW(dc, record.text.c_str(), record.text.length(), &textRect,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    // The font has to leave the device context again, since the destructor cannot delete one that
    // is still selected.
    SelectObject(dc, oldFont);
    if ((item->itemState & ODS_CHECKED) != 0 && checkMark_ != nullptr) {
      const int y = inner.top + (inner.bottom - inner.top - markHeight_) / 2;
      // A check in one ink takes the text's colour, so that it shows on the
      // menu as its text does.
      if (isGlyphBitmap(checkMark_)) {
        drawGlyphBitmap(dc, inner.left + 4, y, checkMark_, colour);
      } else {
        drawBitmap(dc, inner.left + 4, y, markWidth_, markHeight_, checkMark_, false);
      }
    }
  }

  // The popup's border, one slice per item.
  fillSolidRect(dc, RECT{whole.left, whole.top, whole.left + 1, whole.bottom}, schemeColour(26));
  fillSolidRect(dc, RECT{whole.left + 1, whole.top, whole.left + 2, whole.bottom},
                schemeColour(27));
  fillSolidRect(dc, RECT{whole.right - 1, whole.top, whole.right, whole.bottom}, schemeColour(28));
  fillSolidRect(dc, RECT{whole.right - 2, whole.top, whole.right - 1, whole.bottom},
                schemeColour(29));
  // The horizontal border lines come after the vertical ones and paint over them where they cross
  // in the corners.
  if (first) {
    fillSolidRect(dc, RECT{whole.left + 1, whole.top, whole.right - 1, whole.top + 1},
                  schemeColour(26));
    fillSolidRect(dc, RECT{whole.left + 2, whole.top + 1, whole.right - 2, whole.top + 2},
                  schemeColour(27));
  }
  if (last) {
    fillSolidRect(dc, RECT{whole.left + 1, whole.bottom - 1, whole.right - 1, whole.bottom},
                  schemeColour(28));
    fillSolidRect(dc, RECT{whole.left + 2, whole.bottom - 2, whole.right - 2, whole.bottom - 1},
                  schemeColour(29));
  }
}

// Returns 0 without showing anything for a null, invalid or empty menu. A missing owner is
// reported, but the menu is still tracked.
BOOL trackPopupMenu(HMENU menu, UINT flags, int x, int y, CWnd* owner, int minimumWidth) {
  if (menu == nullptr || IsMenu(menu) == FALSE || GetMenuItemCount(menu) <= 0) return 0;
  if (owner == nullptr) DBGCHK("A popup menu without an owner");
  CZelMenu shown;
  // Has to be set before tracking, because the items are measured when the popup opens.
  shown.setMinimumWidth(minimumWidth);
  shown.loadFromMenu(menu);
  return trackMenuPaused(shown, flags, x, y, owner);
}

BOOL trackPopupMenu(CMenu* menu, UINT flags, int x, int y, CWnd* owner) {
  return trackPopupMenu(menu, flags, x, y, owner, 0);
}

BOOL trackPopupMenu(CMenu* menu, UINT flags, int x, int y, CWnd* owner, int minimumWidth) {
  // A null menu becomes a null handle, which the handle version answers with 0.
  return trackPopupMenu(menu != nullptr ? menu->m_hMenu : nullptr, flags, x, y, owner,
                        minimumWidth);
}

}  // namespace kfUiUtils
