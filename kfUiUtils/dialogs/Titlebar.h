// The strip a toolkit dialog draws across its top in place of the platform's
// caption: up to 18 lettered items ('A' to 'I' from the left, 'R' to 'Z' from
// the right, 'Z' outermost), buttons with a bitmap or a text, a menu button
// and the caption. It also makes its dialog full screen.
#pragma once

#include <array>
#include <memory>

#include "kfUiUtils/dialogs/ScreenMetrics.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "shim/gdi/GdiTypes.h"
#include "shim/mfc/Wnd.h"
#include "zelutils/zeltext/CowString.h"

namespace kfUiUtils {

// What the title bar asks of its dialog: whether it may be made full screen
// (the soft keyboards may not), and whether its template must be laid out
// for the screen (a non-standard screen, or a template of another class).
class ScreenPolicy {
 public:
  virtual bool isFullScreenAllowed() const = 0;
  virtual bool laysTemplateOutForScreen() const = 0;

 protected:
  ~ScreenPolicy() = default;
};

class Titlebar {
 public:
  static constexpr int kItemCount = 18;

  Titlebar();
  ~Titlebar();
  Titlebar(const Titlebar&) = delete;
  Titlebar& operator=(const Titlebar&) = delete;

  // The background bitmap of the current theme and class reloaded (the
  // metrics are the screen's, ScreenMetrics.h).
  static void refreshMetrics();
  // Reloads the background bitmap when one is loaded.
  static void reloadTitleBarBackground();
  // The bar's height at the screen's scale (titlebarMetrics).
  static int getTitleBarHeight();
  // 0 to 17 for 'A' to 'I' and 'R' to 'Z'; -1 for any other letter.
  static int itemIndex(char letter);
  static char itemLetter(int index);

  void init();
  // Where the dialog's template is laid out for the screen (a non-standard
  // screen; a template of another class, for a ScreenPolicy dialog) and
  // without keepFrame, the dialog loses its frame and is stretched from its
  // template to the screen; then made full screen.
  void attach(CWnd* dialog, bool keepFrame);
  void makeFullScreen(CWnd* dialog, bool active);
  void onActivate(UINT state);

  // In the letter's slot, else the highest free slot counting down from 'Z';
  // the letter used, 0 when every slot is taken. A button shows the bitmap
  // of the set for the screen class (a QVGA member standing in for a missing
  // one is scaled with the bar), or else its text.
  char addButton(char letter, const char16_t* text, int command, const BitmapSet& bitmaps,
                 HINSTANCE instance);
  // addButton with a popup menu (a new empty one when menu is null).
  char addMenuButton(char letter, int command, HMENU menu, const BitmapSet& bitmaps,
                     HINSTANCE instance);
  // Letter 0: the first free slot from 'A'.
  char setCaptionItem(char letter, const char16_t* text);
  void setButtonText(char letter, const char16_t* text);
  void setCaptionText(const char16_t* text);
  void setButtonBitmap(char letter, const BitmapSet& bitmaps, HINSTANCE instance);
  // The same with a bitmap resource named by text.
  void setButtonBitmapName(char letter, const char16_t* name, HINSTANCE instance);
  zelutils::CowString buttonBitmapName(char letter) const;
  void setItemChecked(char letter, bool checked);
  bool isItemChecked(char letter) const;
  void setItemVisible(char letter, bool visible);
  // Tracks the item's popup menu below it (style 1: right-aligned at its
  // right edge; 2 and others: at its left edge); the menu's result.
  int openItemMenu(char letter, int style, bool returnCommand);

  // Kind 0 takes the font, 3 also keeps the platform menu bar, 2 keeps the
  // previous font; other kinds do nothing.
  void layout(CWnd* dialog, HFONT font, int kind);
  void paint(HDC dc);
  void destroyItems();

  bool hasCommand(int command) const;
  bool hasItem(char letter) const;
  char lastFreeLetter() const;
  bool isLaidOut() const { return laidOut_; }
  const RECT& barRect() const { return bar_; }
  RECT itemRect(char letter) const;
  // Where the caption's text is drawn (dialog coordinates; empty without a
  // shown caption) and in which font.
  RECT captionTextRect() const;
  HFONT captionFont() const;
  HWND itemWindow(char letter) const;
  int itemCommand(char letter) const;
  HMENU itemMenu(char letter) const;

  // ---- Operations on an item's popup menu
  // The position of the last entry with the command; -1 when absent.
  int findMenuCommand(char letter, UINT command) const;
  // Whether it was checked before.
  bool checkMenuCommand(char letter, UINT command, bool check);
  // At a position (-1: the end), making the popup menu when missing.
  bool insertMenuString(char letter, int position, const char16_t* text, UINT command);
  // Unless the entry before the position is a separator already.
  bool insertMenuSeparator(char letter, int position);
  // The entry, then every separator left at the start or the end.
  bool deleteMenuEntry(char letter, int position);

 private:
  struct Item;

  Item* item(char letter) const;
  char placeItem(char letter, std::unique_ptr<Item> made);
  int buttonWidthFor(const Item& entry) const;
  RECT captionPlace(const Item& entry) const;
  void createOrPlaceWindow(Item& entry);

  CWnd* dialog_ = nullptr;
  bool active_ = true;
  bool laidOut_ = false;
  bool keepMenuBar_ = false;
  HFONT font_ = nullptr;
  std::array<std::unique_ptr<Item>, kItemCount> items_;
  RECT bar_{};
};

// Process-wide title-bar state back to the start (tests).
void resetTitlebarForTests();

}  // namespace kfUiUtils
