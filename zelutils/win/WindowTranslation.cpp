/*
 * Replaces the texts of a window or menu with their translations, directly on the live objects.
 * For a window it handles the caption, then walks the direct children and filters out controls
 * whose text is data. For a menu one MenuTranslation object walks the items and recurses into
 * sub-menus, carrying a set of handles already seen. The menu helpers at the end find out what
 * they need by querying items by position and judging the failure, so they keep no state.
 */
#include "zelutils/win/WindowTranslation.h"

#include <array>
#include <set>

#include "shim/commctrl/StandardControls.h"
#include "shim/kernel/Errors.h"
#include "shim/user/Messages.h"
#include "shim/user/Queues.h"
#include "zelutils/DbgChk.h"
#include "zelutils/zeltext/TextUtils.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace zelutils {

namespace {

// Item types that carry no text of their own.
constexpr UINT kNoTextTypes =
    MFT_SEPARATOR | MFT_MENUBREAK | MFT_MENUBARBREAK | MFT_OWNERDRAW | MFT_BITMAP;
// Menu texts are read into a buffer of this many units (the last for NUL).
constexpr UINT kMenuTextBuffer = 256;
// Sub-menus nested deeper than this are not translated.
constexpr int kMaxMenuDepth = 16;

// Controls whose text is data, not a label: an empty button, the edits and
// lists, and statics that show a picture.
bool isTranslatableControl(HWND child, const CowString& text) {
  // If the class name can't be read it stays empty, matches none of the names below, and the
  // control counts as translatable.
  std::array<WCHAR, 32> className{};
  if (GetClassNameW(child, className.data(), static_cast<int>(className.size())) <= 0) {
    className[0] = u'\0';
  }
  const char16_t* name = className.data();
  for (const char16_t* untranslated :
       {u"combobox", u"edit", u"listbox", u"richedit20w", u"richedit20a", u"richedit"}) {
    if (compareNoCase(name, untranslated) == 0) return false;
  }
  if (compareNoCase(name, u"button") == 0) return !text.isEmpty();
  if (compareNoCase(name, u"static") == 0) {
    // The type is a number in the low style bits, not a set of flags, so it is masked out and
    // compared as a whole.
    const DWORD type = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE)) & SS_TYPEMASK;
    return type != SS_ICON && type != SS_BITMAP;
  }
  return true;
}

MENUITEMINFOW itemInfo(UINT mask) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = mask;
  return info;
}

// Lives for one translateMenu call. The set of visited menus is shared by the whole recursion, so
// one object must not be reused for a second run.
class MenuTranslation {
 public:
  explicit MenuTranslation(const MenuTranslator& translator) : translator_(translator) {}

  void run(HMENU menu, bool useTranslator, int depth) {
    // The top menu has depth 0, so menus at depths 0 to 16 are translated and one at depth 17 is
    // reported and skipped with all below it.
    if (depth > kMaxMenuDepth) {
      DBGCHK("translateMenu: menus nested too deep");
      return;
    }
    // A handle attached in two places, or a menu containing itself, is processed once; otherwise
    // its texts would be translated twice or the recursion would run on to the depth limit.
    if (!visited_.insert(menu).second) {
      DBGCHK("translateMenu: a sub-menu met twice");
      return;
    }
    // No count is asked for: the first position that can't be queried ends the loop.
    for (UINT position = 0;; ++position) {
      std::array<WCHAR, kMenuTextBuffer> buffer{};
      // Set up anew for each item, since the query overwrites the type, the text pointer and the
      // length.
      MENUITEMINFOW info = itemInfo(MIIM_TYPE | MIIM_SUBMENU);
      info.dwTypeData = buffer.data();
      info.cch = kMenuTextBuffer;
      if (!GetMenuItemInfoW(menu, position, TRUE, &info)) break;
      // The type is tested first because the text field holds no string for a bitmap or
      // owner-drawn item.
      if ((info.fType & kNoTextTypes) == 0 && buffer[0] != u'\0') {
        const CowString text(buffer.data());
        const CowString translated =
            useTranslator && translator_ ? translator_(text) : translate(text);
        if (!(translated == text)) setItemText(menu, position, info, translated);
      }
      // Reached for items without a usable text too, so their sub-menus are still translated. The
      // caller's translator is dropped from here on.
      if (info.hSubMenu != nullptr) run(info.hSubMenu, false, depth + 1);
    }
  }

 private:
  static void setItemText(HMENU menu, UINT position, const MENUITEMINFOW& read,
                          const CowString& text) {
    // Only type and text are in the mask, which leaves id, state and sub-menu alone. The two are
    // written together, so the type just read must be passed back or its flags would be lost.
    MENUITEMINFOW info = itemInfo(MIIM_TYPE);
    info.fType = read.fType;
    info.dwTypeData = const_cast<LPWSTR>(text.c_str());
    info.hbmpChecked = read.hbmpChecked;
    info.hbmpUnchecked = read.hbmpUnchecked;
    if (!SetMenuItemInfoW(menu, position, TRUE, &info)) {
      DBGCHK("translateMenu: the item's text could not be set");
    }
  }

  const MenuTranslator& translator_;
  std::set<HMENU> visited_;
};

}  // namespace

void getWindowText(HWND window, CowString& text) {
  text.clear();
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return;
  WCHAR* buffer = text.getBuffer(length + 1);
  // The length asked for before is only an upper bound; the count really copied decides the final
  // length.
  const int copied = GetWindowTextW(window, buffer, length + 1);
  text.releaseBuffer(copied > 0 ? copied : 0);
}

int translateWindow(HWND window) {
  if (window == nullptr || !IsWindow(window)) {
    DBGCHK("translateWindow: no window");
    return -1;
  }
  CowString caption;
  getWindowText(window, caption);
  const CowString translatedCaption = translate(caption);
  if (!(translatedCaption == caption)) SetWindowTextW(window, translatedCaption.c_str());

  int visited = 0;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    // Counted before the filter, so controls left untranslated are part of the result.
    ++visited;
    CowString text;
    getWindowText(child, text);
    if (!isTranslatableControl(child, text)) continue;
    const CowString translated = translate(text);
    // Sent even when the text is unchanged, unlike the caption, so a control that reacts to
    // WM_SETTEXT gets the message either way.
    SendMessageW(child, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(translated.c_str()));
  }
  return visited;
}

void translateMenu(HMENU menu, const MenuTranslator& translator) {
  if (menu == nullptr || !isMenuHandle(menu)) {
    DBGCHK("translateMenu: no menu");
    return;
  }
  MenuTranslation(translator).run(menu, true, 0);
}

bool isMenuHandle(HMENU menu) {
  MENUITEMINFOW info = itemInfo(MIIM_STATE);
  if (GetMenuItemInfoW(menu, 0, TRUE, &info)) return true;
  // An empty menu has no item 0 and fails the query as well, but with another error, so it still
  // counts as a menu.
  return GetLastError() != ERROR_INVALID_MENU_HANDLE;
}

int getMenuItemCount(HMENU menu) {
  if (!isMenuHandle(menu)) {
    // Replaces the menu-specific error left by the query with the one callers are promised.
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  int count = 0;
  for (;; ++count) {
    MENUITEMINFOW info = itemInfo(MIIM_STATE);
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(count), TRUE, &info)) break;
  }
  return count;
}

int getMenuItemId(HMENU menu, int position) {
  MENUITEMINFOW info = itemInfo(MIIM_ID | MIIM_SUBMENU | MIIM_TYPE);
  // The sign is checked before the cast, which would turn -1 into a huge position.
  if (position < 0 || !GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) {
    return -1;
  }
  if ((info.fType & MFT_SEPARATOR) != 0) return 0;
  if (info.hSubMenu != nullptr) return -1;
  return static_cast<int>(info.wID);
}

}  // namespace zelutils
