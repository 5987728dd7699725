/*
 * Draws a dialog's title strip, runs its buttons, caption and popup menus, and makes the dialog
 * cover the screen. Items are first put into lettered slots; layout then gives them rectangles and
 * creates the button windows, and paint draws the background and the caption but does nothing
 * until a layout has succeeded. Buttons are child windows with their own drawing objects, so paint
 * leaves them out. The background bitmap is shared by the title bars of the process, guarded by
 * one lock, and replaced at the next paint after the theme changes.
 */
#include "kfUiUtils/dialogs/Titlebar.h"

#include <algorithm>
#include <mutex>

#include "kfUiUtils/controls/ZelButton.h"
#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/controls/ZelMenu.h"
#include "kfUiUtils/dialogs/DlgPainter.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/dialogs/WndFuncs.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "kfutils/ProductIdentity.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/mfc/Menu.h"
#include "shim/mfc/WinThread.h"
#include "shim/shell/ShellUi.h"
#include "shim/user/Resources.h"
#include "zelutils/DbgChk.h"

namespace kfUiUtils {

// What one slot holds: a button when isButton is set, else a caption. The slot owns it, so
// emptying or overwriting the slot destroys its menu and window too.
struct Titlebar::Item {
  bool visible = true;
  // In the dialog's client coordinates, set by layout. It spans the full height of the bar, while
  // a button's window is only as high as its height field and centred in it.
  RECT rect{};
  bool isButton = false;
  // The button record.
  int width = 0;
  int height = 0;
  HWND window = nullptr;
  int command = -1;
  BitmapSet bitmaps{};             // none: a text button
  zelutils::CowString bitmapName;  // a bitmap named by text in place of the set
  HINSTANCE instance = nullptr;
  bool pressed = true;
  // Owned by the item, including a menu handed in through addMenuButton.
  HMENU menu = nullptr;
  zelutils::CowString text;
  std::unique_ptr<CZelButton> button;  // draws the button once its window exists

  bool hasBitmap() const { return bitmaps[0] != 0 || !bitmapName.isEmpty(); }

  // The drawing object goes before the window it is attached to. The IsWindow test is needed
  // because a child window is destroyed together with its parent dialog, which may have happened
  // already.
  ~Item() {
    if (menu != nullptr) DestroyMenu(menu);
    button.reset();
    if (window != nullptr && IsWindow(window) != FALSE) DestroyWindow(window);
  }
};

namespace {

constexpr DWORD kButtonStyle = 0x5001000B;  // child, visible, tab stop, owner draw
constexpr int kCaptionLimit = 100;

// A title-bar button presses under a tap without taking the focus from the
// dialog's control, so the focus frame stays on what Return and Space act
// on (after the exit question's No, or a menu, as before the tap).
class TitlebarButton : public CZelButton {
 public:
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK) {
      return CZelButton::onMessage(message, wParam, lParam, result);
    }
    // Read before the base class handles the press, since that may move the focus to this button.
    HWND before = ::GetFocus();
    const bool handled = CZelButton::onMessage(message, wParam, lParam, result);
    // The focus goes back only if this button really took it. The press may have run code that
    // destroyed the earlier window or moved the focus elsewhere, and then it is left alone.
    if (before != nullptr && before != m_hWnd && ::IsWindow(before) != FALSE &&
        ::GetFocus() == m_hWnd) {
      ::SetFocus(before);
    }
    return handled;
  }
};

// The bar's process-wide drawing state: the background bitmap of the current
// theme (the last one loaded, kept with its id and size).
struct SharedBar {
  // Guards the members below. It is not recursive, so loadBackground and dropBackground rely on
  // their caller to lock it and must not lock it themselves.
  std::mutex mutex;
  BitmapSet backgroundIds{};
  HBITMAP background = nullptr;
  SIZE backgroundSize{};

  // The ids are cleared together with the bitmap, so a later comparison cannot match a bitmap that
  // is gone.
  void dropBackground() {
    if (background != nullptr) DeleteObject(background);
    background = nullptr;
    backgroundIds = BitmapSet{};
    backgroundSize = SIZE{};
  }
};

// Created at the first call, which C++ makes safe to do from several threads at once.
SharedBar& sharedBar() {
  static SharedBar bar;
  return bar;
}

// One row for each theme from 0 to 4; a number outside that range takes row 0, so the index never
// leaves the array.
const BitmapSet& backgroundsForTheme() {
  static constexpr BitmapSet kThemes[] = {
      {13020, 13040, 13030}, {13021, 13041, 13031}, {13022, 13042, 13032},
      {13023, 13043, 13033}, {13024, 13044, 13034},
  };
  const int theme = getThemeNumber();
  return kThemes[theme >= 1 && theme <= 4 ? theme : 0];
}

// Loads the background of the current theme and class unless it is the one
// kept; never with product variant 1, whose bar is a solid colour. The caller
// holds the bar's lock.
void loadBackground(SharedBar& bar) {
  if (kfutils::getProductVariant() == 1) return;
  const BitmapSet& ids = backgroundsForTheme();
  // The ids stand for the theme. A change of screen class alone leaves them equal, which is why
  // refreshMetrics drops the bitmap before it calls this.
  if (bar.background != nullptr && bar.backgroundIds == ids) return;
  bar.dropBackground();
  // A QVGA stand-in comes at the screen's scale, as the bar does.
  bar.background = loadBitmapOfClass(ids, AfxGetResourceHandle());
  // After a failed load the ids stay empty, so the next paint tries again and meanwhile fills the
  // bar with a plain colour.
  if (bar.background == nullptr) return;
  bar.backgroundIds = ids;
  bar.backgroundSize = detail::bitmapSize(bar.background);
}

RECT clientRectOf(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return rect;
}

}  // namespace

// ---- Metrics and the background -----------------------------------------------------

void Titlebar::refreshMetrics() {
  // Dropping first forces a fresh load even when the theme is the same.
  SharedBar& bar = sharedBar();
  std::lock_guard lock(bar.mutex);
  bar.dropBackground();
  loadBackground(bar);
}

void Titlebar::reloadTitleBarBackground() {
  SharedBar& bar = sharedBar();
  std::lock_guard lock(bar.mutex);
  // Nothing to replace yet: the first paint loads the bitmap by itself.
  if (bar.background == nullptr) return;
  bar.dropBackground();
  loadBackground(bar);
}

int Titlebar::getTitleBarHeight() { return titlebarMetrics().height; }

// The two letter ranges are joined without a hole: 'A' is 0, 'I' is 8, 'R' is 9, 'S' is 10 and 'Z'
// is 17. The layout relies on the border between 8 and 9 to tell the left group from the right.
int Titlebar::itemIndex(char letter) {
  if (letter >= 'A' && letter <= 'I') return letter - 'A';
  if (letter >= 'R' && letter <= 'Z') return 9 + (letter - 'R');
  return -1;
}

// The inverse of itemIndex; 0 for an index outside the slots, which itemIndex in turn maps to -1.
char Titlebar::itemLetter(int index) {
  if (index >= 0 && index <= 8) return static_cast<char>('A' + index);
  if (index >= 9 && index < kItemCount) return static_cast<char>('R' + (index - 9));
  return 0;
}

// ---- Items --------------------------------------------------------------------------------

Titlebar::Titlebar() = default;
// Defined here and not in the header because destroying the slots needs the complete Item type.
Titlebar::~Titlebar() = default;

void Titlebar::init() {
  for (auto& entry : items_) entry.reset();
  active_ = true;
}

// Null for a letter without a slot as well as for an empty slot, so callers need only one test.
Titlebar::Item* Titlebar::item(char letter) const {
  const int index = itemIndex(letter);
  return index < 0 ? nullptr : items_[index].get();
}

bool Titlebar::hasItem(char letter) const { return item(letter) != nullptr; }

// Searches from 'Z' down to 'R' and goes on with 'I' down to 'A'; 0 when all slots are taken.
char Titlebar::lastFreeLetter() const {
  for (int index = kItemCount - 1; index >= 0; --index) {
    if (!items_[index]) return itemLetter(index);
  }
  return 0;
}

// Never overwrites: a taken or invalid letter moves the item to the last free slot. With 'C' and
// 'Z' taken, a request for 'C' ends up in 'Y'. Callers must therefore go on with the returned
// letter. When no slot is free the new item is destroyed and 0 returned.
char Titlebar::placeItem(char letter, std::unique_ptr<Item> made) {
  int index = itemIndex(letter);
  if (index < 0 || items_[index]) index = itemIndex(lastFreeLetter());
  if (index < 0) return 0;
  items_[index] = std::move(made);
  return itemLetter(index);
}

// Only records the button; its window is created by the next layout.
char Titlebar::addButton(char letter, const char16_t* text, int command, const BitmapSet& bitmaps,
                         HINSTANCE instance) {
  auto made = std::make_unique<Item>();
  made->isButton = true;
  made->width = titlebarMetrics().buttonWidth;
  made->height = titlebarMetrics().buttonHeight;
  made->command = command;
  made->bitmaps = bitmaps;
  made->instance = instance;
  made->text = text != nullptr ? text : u"";
  return placeItem(letter, std::move(made));
}

char Titlebar::addMenuButton(char letter, int command, HMENU menu, const BitmapSet& bitmaps,
                             HINSTANCE instance) {
  const char used = addButton(letter, nullptr, command, bitmaps, instance);
  // Stored under the letter really used, which may differ from the one asked for. From here on the
  // item destroys the menu; when no slot was free the menu stays with the caller.
  if (used != 0) item(used)->menu = menu != nullptr ? menu : CreatePopupMenu();
  return used;
}

// Unlike placeItem, a given letter replaces whatever its slot holds, and the old item is destroyed
// with its window and menu. Letter 0 looks for the first empty slot from 'A' and gives up with 0
// when there is none.
char Titlebar::setCaptionItem(char letter, const char16_t* text) {
  int index = itemIndex(letter);
  if (letter == 0) {
    for (index = 0; index < kItemCount && items_[index]; ++index) {
    }
    if (index == kItemCount) return 0;
  }
  if (index < 0) return 0;
  auto made = std::make_unique<Item>();
  made->text = text != nullptr ? text : u"";
  items_[index] = std::move(made);
  return itemLetter(index);
}

void Titlebar::setButtonText(char letter, const char16_t* text) {
  Item* entry = item(letter);
  if (entry == nullptr || !entry->isButton) return;
  entry->text = text != nullptr ? text : u"";
  // A text button is as wide as its text needs, so its neighbours and the caption may have to
  // move. Kind 2 lays the bar out again with the font it already has. Before the first layout
  // storing the text is enough, as the window gets it when it is created.
  if (laidOut_ && entry->window != nullptr) {
    SetWindowTextW(entry->window, entry->text.c_str());
    layout(dialog_, font_, 2);
  }
}

void Titlebar::setCaptionText(const char16_t* text) {
  for (auto& entry : items_) {
    // The first item that is not a button with a bitmap set decides: a text button takes the new
    // text, while for a caption the repaint below shows the dialog's current window text.
    if (!entry || (entry->isButton && entry->bitmaps[0] != 0)) continue;
    if (entry->isButton) {
      // The slot's index is the distance of the entry from the start of the array.
      setButtonText(itemLetter(static_cast<int>(&entry - items_.data())), text);
    }
    break;
  }
  if (dialog_ != nullptr && dialog_->m_hWnd != nullptr)
    InvalidateRect(dialog_->m_hWnd, &bar_, FALSE);
}

void Titlebar::setButtonBitmap(char letter, const BitmapSet& bitmaps, HINSTANCE instance) {
  Item* entry = item(letter);
  // A text button is left as it is; this exchanges one bitmap for another.
  if (entry == nullptr || !entry->isButton || !entry->hasBitmap()) return;
  entry->bitmaps = bitmaps;
  entry->instance = instance;
  // A button with its drawing object repaints its own window. Without one, only the item's part of
  // the dialog can be marked for repainting.
  if (entry->button != nullptr) {
    entry->button->setBitmap(bitmaps, instance, -1);
    InvalidateRect(entry->window, nullptr, TRUE);
  } else if (dialog_ != nullptr && dialog_->m_hWnd != nullptr) {
    InvalidateRect(dialog_->m_hWnd, &entry->rect, FALSE);
  }
}

void Titlebar::setButtonBitmapName(char letter, const char16_t* name, HINSTANCE instance) {
  Item* entry = item(letter);
  if (entry == nullptr || !entry->isButton || !entry->hasBitmap()) return;
  entry->bitmapName = name != nullptr ? name : u"";
  setButtonBitmap(letter, entry->bitmaps, instance);
}

zelutils::CowString Titlebar::buttonBitmapName(char letter) const {
  const Item* entry = item(letter);
  return entry != nullptr ? entry->bitmapName : zelutils::CowString();
}

// The checked state is held by the drawing object, which layout creates. Before that this has no
// effect and isItemChecked returns false.
void Titlebar::setItemChecked(char letter, bool checked) {
  Item* entry = item(letter);
  if (entry != nullptr && entry->button != nullptr) entry->button->setChecked(checked);
}

bool Titlebar::isItemChecked(char letter) const {
  const Item* entry = item(letter);
  return entry != nullptr && entry->button != nullptr && entry->button->isChecked();
}

// Only records the wish. A button's window is shown or hidden by the next layout, a caption is
// drawn or left out by the next paint, and a hidden item keeps its room in the bar.
void Titlebar::setItemVisible(char letter, bool visible) {
  if (Item* entry = item(letter)) entry->visible = visible;
}

bool Titlebar::hasCommand(int command) const {
  for (const auto& entry : items_) {
    if (entry && entry->isButton && entry->command == command) return true;
  }
  return false;
}

// An empty rectangle for a free slot, and also for an item that has not been laid out yet.
RECT Titlebar::itemRect(char letter) const {
  const Item* entry = item(letter);
  return entry != nullptr ? entry->rect : RECT{};
}

HWND Titlebar::itemWindow(char letter) const {
  const Item* entry = item(letter);
  return entry != nullptr ? entry->window : nullptr;
}

// A caption gives -1, as a free slot does.
int Titlebar::itemCommand(char letter) const {
  const Item* entry = item(letter);
  return entry != nullptr && entry->isButton ? entry->command : -1;
}

HMENU Titlebar::itemMenu(char letter) const {
  const Item* entry = item(letter);
  return entry != nullptr ? entry->menu : nullptr;
}

void Titlebar::destroyItems() {
  for (auto& entry : items_) entry.reset();
  // Makes paint and openItemMenu do nothing until the bar is laid out again.
  laidOut_ = false;
}

// ---- Full screen --------------------------------------------------------------------

void Titlebar::attach(CWnd* dialog, bool keepFrame) {
  dialog_ = dialog;
  // A dialog that implements ScreenPolicy decides for itself; for another the kind of screen does.
  // The cast gives null for a null dialog too, which makeFullScreen reports at the end.
  const auto* policy = dynamic_cast<const ScreenPolicy*>(dialog);
  const bool layOut =
      policy != nullptr ? policy->laysTemplateOutForScreen() : isNonStandardScreen();
  if (dialog != nullptr && layOut && !keepFrame) {
    dialog->ModifyStyle(0x00C80000, 0x00000800);
    dialog->ModifyStyleEx(0x00000301, 0);
    const auto* asDialog = dynamic_cast<const CDialog*>(dialog);
    if (asDialog != nullptr) {
      const SIZE templateSize =
          getTemplatePixelSize(AfxGetResourceHandle(), asDialog->templateId(), dialog->m_hWnd);
      // Without a usable template size there is nothing to stretch from, so the controls stay
      // where they are.
      if (templateSize.cy > 0) {
        const RECT screen = getScreenRect();
        stretchToTarget(dialog->m_hWnd, &screen, &templateSize, true, getTitleBarHeight());
      }
    }
  }
  makeFullScreen(dialog, active_);
}

void Titlebar::makeFullScreen(CWnd* dialog, bool active) {
  if (dialog == nullptr || dialog->m_hWnd == nullptr) {
    DBGCHK("makeFullScreen without a dialog");
    return;
  }
  if (!active) return;
  const auto* policy = dynamic_cast<const ScreenPolicy*>(dialog);
  // Only a ScreenPolicy dialog can refuse; another kind of dialog is always made full screen.
  if (policy != nullptr && !policy->isFullScreenAllowed()) return;
  HWND window = dialog->m_hWnd;
  SetForegroundWindow(window);
  showFullScreen(window, false);
  SHSipPreference(window, SIP_FORCEDOWN);
  // keepMenuBar_ is set by a layout of kind 3, so that layout must come before this call for the
  // menu bar to stay visible.
  if (!keepMenuBar_) {
    if (HWND menuBar = SHFindMenuBar(window)) ShowWindow(menuBar, SW_HIDE);
  }
  dialog->ModifyStyle(0x00C80000, 0x00000800);
  dialog->ModifyStyleEx(0x00000301, 0);
  const RECT screen = getScreenRect();
  // SWP_FRAMECHANGED makes the window recompute its frame; without it the style changes above
  // might not show.
  SetWindowPos(window, nullptr, 0, 0, screen.right - screen.left, screen.bottom - screen.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Losing activation only records the state, since makeFullScreen returns at once when not active.
// Gaining it applies the full-screen state again, as another window may have brought back the
// platform's bars.
void Titlebar::onActivate(UINT state) {
  active_ = state != WA_INACTIVE;
  if (dialog_ != nullptr) makeFullScreen(dialog_, active_);
}

// ---- Layout and paint ----------------------------------------------------------------

int Titlebar::buttonWidthFor(const Item& entry) const {
  const int metric = titlebarMetrics().buttonWidth;
  if (entry.hasBitmap() || entry.text.isEmpty() || dialog_ == nullptr) {
    return metric;
  }
  HDC dc = GetDC(dialog_->m_hWnd);
  HGDIOBJ old = SelectObject(dc, font_ != nullptr ? font_ : getNormalDialogFont());
  RECT measured{0, 0, 0, 0};
  DrawTextW(dc, entry.text.c_str(), entry.text.length(), &measured,
            DT_CALCRECT | DT_SINGLELINE | DT_VCENTER);
  // The old font must be back in the DC before the DC is released.
  SelectObject(dc, old);
  ReleaseDC(dialog_->m_hWnd, dc);
  return std::max(metric, static_cast<int>(measured.right - measured.left) + 10);
}

// The first layout creates the window, later ones only move it. A button whose creation failed
// keeps a null window, so the next layout tries again.
void Titlebar::createOrPlaceWindow(Item& entry) {
  const TitlebarMetrics m = titlebarMetrics();
  // Centres the button in the bar: a height of 23 in a bar of 25 starts 1 pixel down.
  const int top = bar_.top + (m.height - entry.height) / 2;
  const int width = entry.rect.right - entry.rect.left;
  if (entry.window == nullptr) {
    // For a child window the menu argument is the control's id, so the button's WM_COMMAND
    // messages carry the item's command.
    entry.window = CreateWindowExW(0, WC_BUTTON, u"", kButtonStyle, entry.rect.left, top, width,
                                   entry.height, dialog_->m_hWnd,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.command)),
                                   AfxGetInstanceHandle(), nullptr);
    if (entry.window == nullptr) {
      DBGCHK("A title-bar button cannot be created");
      return;
    }
    entry.button = std::make_unique<TitlebarButton>();
    if (!entry.button->SubclassWindow(entry.window)) {
      DBGCHK("A title-bar button cannot be subclassed");
      // The plain window stays without its drawing object, so other code must test button and not
      // just window.
      entry.button.reset();
    }
    if (entry.bitmaps[0] != 0) {
      if (entry.button != nullptr) {
        entry.button->setBitmap(entry.bitmaps, entry.instance, -1);
      }
    } else if (entry.bitmapName.isEmpty()) {
      SetWindowTextW(entry.window, entry.text.c_str());
      SendMessageW(entry.window, WM_SETFONT, reinterpret_cast<WPARAM>(getNormalDialogFont()),
                   FALSE);
    }
    if (!entry.visible) ShowWindow(entry.window, SW_HIDE);
    return;
  }
  // The window is moved even while hidden, so it is in the right place when shown again.
  MoveWindow(entry.window, entry.rect.left, top, width, entry.height, TRUE);
  ShowWindow(entry.window, entry.visible ? SW_SHOW : SW_HIDE);
}

// Gives each group its places from its own edge inwards, then cuts the caption off where the right
// group begins. With a bar of 320, a gap of 2 and buttons 32 wide, 'A' takes 0 to 32, 'Z' 286 to
// 318 and 'Y' 252 to 284, so a caption in 'B' runs from 34 to 252.
void Titlebar::layout(CWnd* dialog, HFONT font, int kind) {
  dialog_ = dialog;
  if (dialog == nullptr || dialog->m_hWnd == nullptr) return;
  const TitlebarMetrics m = titlebarMetrics();
  const RECT client = clientRectOf(dialog->m_hWnd);
  bar_ = RECT{0, 0, client.right, m.height};
  switch (kind) {
    case 0:
      font_ = font;
      break;
    case 3:
      font_ = font;
      keepMenuBar_ = true;
      break;
    case 2:
      // Keeps the font and the menu bar choice of the earlier layout; setButtonText uses this
      // kind.
      break;
    default:
      return;
  }
  // The left group from the left edge; a caption takes the rest and ends it.
  Item* caption = nullptr;
  // The left edge of the next item. The gap is added after each button, so the first one touches
  // the edge of the bar.
  int x = bar_.left;
  for (int index = 0; index <= 8; ++index) {
    Item* entry = items_[index].get();
    if (entry == nullptr) continue;
    if (!entry->isButton) {
      entry->rect = RECT{x, bar_.top, bar_.right, bar_.bottom};
      caption = entry;
      break;
    }
    entry->width = buttonWidthFor(*entry);
    entry->rect = RECT{x, bar_.top, x + entry->width, bar_.bottom};
    x += entry->width + m.gap;
  }
  // The right group from the right edge, 'Z' outermost.
  int right = bar_.right;
  for (int index = kItemCount - 1; index >= 9; --index) {
    Item* entry = items_[index].get();
    if (entry == nullptr) continue;
    // Here the gap comes before the item, so 'Z' stands one gap away from the right edge.
    right -= m.gap;
    if (!entry->isButton) {
      entry->rect = RECT{bar_.left, bar_.top, right, bar_.bottom};
      continue;
    }
    entry->width = buttonWidthFor(*entry);
    entry->rect = RECT{right - entry->width, bar_.top, right, bar_.bottom};
    right -= entry->width;
  }
  // On a narrow bar the right group may reach past the caption's start; the limit then leaves an
  // empty caption and not one with its edges reversed.
  if (caption != nullptr) caption->rect.right = std::max(caption->rect.left, right);
  // Windows are placed only after both groups have their rectangles.
  for (auto& entry : items_) {
    if (entry && entry->isButton) createOrPlaceWindow(*entry);
  }
  laidOut_ = true;
  InvalidateRect(dialog->m_hWnd, &bar_, FALSE);
}

// Composes the whole strip in a memory bitmap and copies it to the screen in one step, so that the
// background is not seen without its caption.
void Titlebar::paint(HDC dc) {
  if (!laidOut_ || dialog_ == nullptr || dialog_->m_hWnd == nullptr) return;
  const int width = bar_.right - bar_.left;
  const int height = bar_.bottom - bar_.top;
  if (width <= 0 || height <= 0) return;
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP strip = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ oldStrip = SelectObject(memory, strip);
  const RECT all{0, 0, width, height};
  {
    SharedBar& bar = sharedBar();
    // Held while the bitmap is in use, because another thread could otherwise delete it in the
    // middle of the copy.
    std::lock_guard lock(bar.mutex);
    loadBackground(bar);
    bool drawn = false;
    if (bar.background != nullptr) {
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ oldSource = SelectObject(source, bar.background);
      // A bitmap too small in either direction is stretched over the bar. One that is large enough
      // is copied unscaled from its top left corner, and what sticks out is cut off.
      if (bar.backgroundSize.cx < width || bar.backgroundSize.cy < height) {
        drawn = StretchBlt(memory, 0, 0, width, height, source, 0, 0, bar.backgroundSize.cx,
                           bar.backgroundSize.cy, SRCCOPY) != FALSE;
      } else {
        drawn = BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY) != FALSE;
      }
      SelectObject(source, oldSource);
      DeleteDC(source);
    }
    // The plain colour covers both a missing bitmap and a failed copy.
    if (!drawn) {
      HBRUSH fill = CreateSolidBrush(schemeColour(9));
      FillRect(memory, &all, fill);
      DeleteObject(fill);
    }
  }
  for (const auto& entry : items_) {
    if (!entry || !entry->visible || entry->isButton) continue;
    char16_t text[kCaptionLimit + 1] = {};
    // The text shown is the dialog's window text, not the item's own. The limit counts the closing
    // zero, so at most 99 characters are read and longer titles are cut.
    const int length = GetWindowTextW(dialog_->m_hWnd, text, kCaptionLimit);
    const RECT shown = captionPlace(*entry);
    // The strip's origin is the bar's corner, so dialog coordinates have to be shifted by it.
    RECT place{shown.left - bar_.left, shown.top - bar_.top, shown.right - bar_.left,
               shown.bottom - bar_.top};
    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, schemeColour(10));
    HGDIOBJ oldFont = SelectObject(memory, captionFont());
    DrawTextW(memory, text, length, &place, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    SelectObject(memory, oldFont);
  }
  BitBlt(dc, bar_.left, bar_.top, width, height, memory, 0, 0, SRCCOPY);
  // A bitmap cannot be deleted while it is selected in a DC, so the old one is put back first.
  SelectObject(memory, oldStrip);
  DeleteObject(strip);
  DeleteDC(memory);
}

// Keeps the text at least 10 pixels from the bar's left edge: a caption at 0 starts at 10, one
// behind a button at 34 stays there. ScreenClassIc adds another 10 to either. paint and
// captionTextRect share this, so the reported place is the drawn one.
RECT Titlebar::captionPlace(const Item& entry) const {
  RECT place = entry.rect;
  place.left = std::max<LONG>(place.left, bar_.left + 10);
  if (getScreenClass() == ScreenClassIc) place.left += 10;
  return place;
}

RECT Titlebar::captionTextRect() const {
  for (const auto& entry : items_) {
    if (entry && entry->visible && !entry->isButton) return captionPlace(*entry);
  }
  return RECT{};
}

HFONT Titlebar::captionFont() const { return font_ != nullptr ? font_ : getDialogFont(); }

// ---- Menus -------------------------------------------------------------------------

int Titlebar::openItemMenu(char letter, int style, bool returnCommand) {
  Item* entry = item(letter);
  if (!laidOut_ || entry == nullptr || entry->menu == nullptr || dialog_ == nullptr) return 0;
  // The window that owns a popup menu must be in the foreground, or a tap outside the menu may not
  // close it. The empty message posted after tracking belongs to the same platform rule.
  dialog_->SetForegroundWindow();
  POINT at{style == 1 ? entry->rect.right : entry->rect.left, entry->rect.bottom};
  // Item rectangles are in client coordinates, but a popup menu is placed in screen coordinates.
  ClientToScreen(dialog_->m_hWnd, &at);
  UINT flags = returnCommand ? TPM_RETURNCMD : 0;
  if (style == 1) flags |= TPM_RIGHTALIGN;
  // Only style 2 passes the item's width on to the menu; the others pass 0.
  const int width = style == 2 ? static_cast<int>(entry->rect.right - entry->rect.left) : 0;
  const int result = trackPopupMenu(entry->menu, flags, at.x, at.y, dialog_, width);
  dialog_->PostMessage(WM_NULL);
  return result;
}

int Titlebar::findMenuCommand(char letter, UINT command) const {
  HMENU menu = itemMenu(letter);
  if (menu == nullptr) return -1;
  // Counting down makes the last of several entries with the same command win. Separators are
  // inserted with command 0, so searching for 0 can find one of them.
  for (int position = GetMenuItemCount(menu) - 1; position >= 0; --position) {
    if (GetMenuItemID(menu, position) == command) return position;
  }
  return -1;
}

bool Titlebar::checkMenuCommand(char letter, UINT command, bool check) {
  HMENU menu = itemMenu(letter);
  if (menu == nullptr) return false;
  const DWORD before = CheckMenuItem(menu, command, MF_BYCOMMAND | (check ? MF_CHECKED : 0));
  // CheckMenuItem returns all bits set for an unknown command. Without the first test that would
  // pass for an entry that was checked.
  return before != 0xFFFFFFFF && (before & MF_CHECKED) != 0;
}

bool Titlebar::insertMenuString(char letter, int position, const char16_t* text, UINT command) {
  Item* entry = item(letter);
  if (entry == nullptr) return false;
  // A plain button gets its menu with the first entry, and the item destroys it later.
  if (entry->menu == nullptr) entry->menu = CreatePopupMenu();
  if (entry->menu == nullptr || InsertMenuW(entry->menu, static_cast<UINT>(position),
                                            MF_BYPOSITION | MF_STRING, command, text) == FALSE) {
    DBGCHK("A title-bar menu entry cannot be inserted");
    return false;
  }
  return true;
}

bool Titlebar::insertMenuSeparator(char letter, int position) {
  HMENU menu = itemMenu(letter);
  if (menu == nullptr) return false;
  const int count = GetMenuItemCount(menu);
  // The entry that will stand before the new separator. In a menu of three entries, position -1
  // looks at entry 2 and position 1 at entry 0, while position 0 has nothing before it and is not
  // tested.
  const int before = position < 0 || position > count ? count - 1 : position - 1;
  if (before >= 0 && (GetMenuState(menu, before, MF_BYPOSITION) & MF_SEPARATOR) != 0) return false;
  if (InsertMenuW(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr) ==
      FALSE) {
    DBGCHK("A title-bar menu separator cannot be inserted");
    return false;
  }
  return true;
}

// Deleting the first entry of a menu with an entry, a separator and another entry leaves the
// separator on top, so it goes too and one entry remains. False means that nothing was deleted and
// the separators were left alone.
bool Titlebar::deleteMenuEntry(char letter, int position) {
  HMENU menu = itemMenu(letter);
  if (menu == nullptr || DeleteMenu(menu, static_cast<UINT>(position), MF_BYPOSITION) == FALSE) {
    return false;
  }
  auto isSeparator = [menu](int at) {
    return (GetMenuState(menu, at, MF_BYPOSITION) & MF_SEPARATOR) != 0;
  };
  while (GetMenuItemCount(menu) > 0 && isSeparator(0)) DeleteMenu(menu, 0, MF_BYPOSITION);
  // Runs after the leading separators are gone. If these were all that was left, the menu is
  // empty, last starts at -1 and nothing more is deleted.
  for (int last = GetMenuItemCount(menu) - 1; last >= 0 && isSeparator(last); --last) {
    DeleteMenu(menu, last, MF_BYPOSITION);
  }
  return true;
}

// Only the shared bitmap is dropped; the next paint loads it again. Titlebar objects keep their
// own state.
void resetTitlebarForTests() {
  SharedBar& bar = sharedBar();
  std::lock_guard lock(bar.mutex);
  bar.dropBackground();
}

}  // namespace kfUiUtils
