// The toolkit's popup menu: every item owner-drawn in the control colours,
// taller for touch use, with a two-pixel 3D border round the whole popup and
// the toolkit's own check mark. Context menus are built in one directly; any
// platform menu is shown through trackPopupMenu, which copies it into a
// temporary one.
#pragma once

#include <vector>

#include "shim/mfc/Menu.h"
#include "zelutils/zeltext/CowString.h"

class CWnd;

namespace kfUiUtils {

// The item data of the invisible first item of a copied menu: it measures
// 0 x 0 and must stay so.
inline constexpr ULONG_PTR kInvisibleMenuItemData = static_cast<ULONG_PTR>(-1);

class CZelMenu : public CMenu {
 public:
  // Loads the check mark of the screen class and copies the dialog font; no
  // popup yet.
  CZelMenu();
  // Deletes every item (a copied item's sub-menu stays with the menu it came
  // from), then the popup.
  ~CZelMenu() override;

  // Fills a new popup from a platform menu: an invisible first item, then a
  // copy of each item (separator, checked, grayed, sub-menu). Reported and
  // false when this menu has a popup already or the argument is no menu;
  // false when the popup or an item could not be made.
  bool loadFromMenu(HMENU menu);
  // Appends an owner-drawn item (MF_GRAYED for a disabled entry). Nothing
  // without text unless the flags make a separator. The platform's answer.
  bool appendItem(UINT flags, UINT_PTR id, const char16_t* text);
  // A separator at the end with the id 0xFFFF - tag, when the popup has items.
  void appendSeparator(UINT tag);
  // Items are at least this wide with the popup's frame (0: no minimum).
  void setMinimumWidth(int width) { minimumWidth_ = width; }

  int markWidth() const { return markWidth_; }
  int markHeight() const { return markHeight_; }

  void MeasureItem(LPMEASUREITEMSTRUCT item) override;
  void DrawItem(LPDRAWITEMSTRUCT item) override;

 private:
  struct Record {
    UINT flags;
    zelutils::CowString text;
  };

  bool ensurePopup();
  bool appendRecord(UINT flags, UINT_PTR idOrSubMenu, zelutils::CowString text);

  HBITMAP checkMark_ = nullptr;
  int markWidth_ = 0;
  int markHeight_ = 0;
  bool built_ = false;
  HFONT font_ = nullptr;
  int minimumWidth_ = 0;
  std::vector<Record> items_;
};

// Shows a platform menu as a CZelMenu at (x, y) through trackMenuPaused: the
// menu's answer (with TPM_RETURNCMD the chosen id). 0 for a null or empty
// menu; reported without an owner. Items are at least minimumWidth wide with
// the popup's frame (0: no minimum).
BOOL trackPopupMenu(HMENU menu, UINT flags, int x, int y, CWnd* owner, int minimumWidth);
BOOL trackPopupMenu(CMenu* menu, UINT flags, int x, int y, CWnd* owner);
BOOL trackPopupMenu(CMenu* menu, UINT flags, int x, int y, CWnd* owner, int minimumWidth);

}  // namespace kfUiUtils
