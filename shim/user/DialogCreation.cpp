// Creating dialogs from templates: the template checks, the dialog font and
// its base units, the window and its items, WM_INITDIALOG; the manager's
// records and the harness's dialog look-ups.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shim/gdi/Gdi.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/MulDiv.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/user/DialogTable.h"
#include "shim/user/Harness.h"
#include "shim/user/Queues.h"
#include "shim/user/Resources.h"
#include "shim/user/WindowTable.h"

namespace shim::user {
namespace {

// Turns a dialog template into a window with its controls, and keeps a record for each dialog in a
// map guarded by this mutex. Creation checks the whole template, picks the font and its base
// units, sizes the frame around the client area, makes the window, adds its record, then makes the
// items and sends WM_INITDIALOG. The record is added before WM_SETFONT is sent, because
// DefDlgProcW stores the font there. The look-ups at the end work on copies of the records, so no
// lock is held while they send messages.
std::mutex gDialogsMutex;
// Only raised under the mutex; a higher serial means a newer dialog, which gives
// dialogsNewestFirst its order.
std::uint64_t gNextSerial = 1;
std::map<HWND, DialogRecord>& dialogs() {
  static std::map<HWND, DialogRecord> table;
  return table;
}

}  // namespace

// Also sweeps out records whose windows are gone. Their fonts are collected under the lock and
// deleted after it is released.
void addDialogRecord(HWND dialog, DialogRecord record) {
  std::vector<HFONT> stale;
  {
    std::lock_guard lock(gDialogsMutex);
    for (auto it = dialogs().begin(); it != dialogs().end();) {
      if (!IsWindow(it->first)) {
        if (it->second.ownFont != nullptr) stale.push_back(it->second.ownFont);
        it = dialogs().erase(it);
      } else {
        ++it;
      }
    }
    record.serial = gNextSerial++;
    dialogs()[dialog] = record;
  }
  for (HFONT font : stale) DeleteObject(font);
}

// Returns a copy, so changing it has no effect on the table; changes go through
// updateDialogRecord.
std::optional<DialogRecord> dialogRecord(HWND dialog) {
  std::lock_guard lock(gDialogsMutex);
  auto found = dialogs().find(dialog);
  if (found == dialogs().end()) return std::nullopt;
  return found->second;
}

// The change runs with the mutex held, and the mutex is not recursive: it must not call anything
// that reads or alters the records, such as sending the dialog a message.
bool updateDialogRecord(HWND dialog, const std::function<void(DialogRecord&)>& change) {
  std::lock_guard lock(gDialogsMutex);
  auto found = dialogs().find(dialog);
  if (found == dialogs().end()) return false;
  change(found->second);
  return true;
}

// Passes ownership of the dialog's own font to the caller, who must delete it. Null means there
// was no record or the dialog used the stock font.
HFONT removeDialogRecord(HWND dialog) {
  std::lock_guard lock(gDialogsMutex);
  auto found = dialogs().find(dialog);
  if (found == dialogs().end()) return nullptr;
  HFONT font = found->second.ownFont;
  dialogs().erase(found);
  return font;
}

std::vector<std::pair<HWND, DialogRecord>> dialogsNewestFirst() {
  std::vector<std::pair<HWND, DialogRecord>> list;
  {
    std::lock_guard lock(gDialogsMutex);
    list.assign(dialogs().begin(), dialogs().end());
  }
  // The window checks run on the copy, after the lock is released. The map is ordered by handle,
  // so the list still has to be sorted by serial.
  std::erase_if(list, [](const auto& entry) { return !IsWindow(entry.first); });
  std::sort(list.begin(), list.end(),
            [](const auto& a, const auto& b) { return a.second.serial > b.second.serial; });
  return list;
}

}  // namespace shim::user

using namespace shim::user;

namespace {

constexpr std::size_t kMaxItems = 1024;
constexpr std::size_t kMaxText = 65535;
// Used both for templates without DS_SETFONT and by GetDialogBaseUnits, so the two agree.
constexpr int kSystemFontPoints = 9;

bool in16Bits(int value) { return value >= -32768 && value <= 32767; }

// Positions may be negative, sizes may not; a size of zero passes.
bool validRectangle(int x, int y, int cx, int cy) {
  return in16Bits(x) && in16Bits(y) && in16Bits(cx) && in16Bits(cy) && cx >= 0 && cy >= 0;
}

bool classExists(std::u16string_view name) {
  WNDCLASSW info{};
  return GetClassInfoW(nullptr, std::u16string(name).c_str(), &info) != FALSE;
}

// The checks every template passes before anything is made: ERROR_SUCCESS,
// ERROR_INVALID_PARAMETER or ERROR_CANNOT_FIND_WND_CLASS.
DWORD checkTemplate(const shim::DialogTemplate& t) {
  if (!validRectangle(t.x, t.y, t.cx, t.cy)) return ERROR_INVALID_PARAMETER;
  if (t.itemCount > kMaxItems || (t.items == nullptr && t.itemCount > 0)) {
    return ERROR_INVALID_PARAMETER;
  }
  if (t.title.size() > kMaxText || t.className.size() > kMaxText) return ERROR_INVALID_PARAMETER;
  // The font fields count only with DS_SETFONT, since makeFont ignores them otherwise. The face
  // name must be shorter than LF_FACESIZE because makeFont copies it without a bound and relies on
  // the zeroed LOGFONTW for the terminator.
  if ((t.style & DS_SETFONT) != 0 &&
      (t.fontFace.empty() || t.fontFace.size() >= LF_FACESIZE || t.pointSize < 1 ||
       t.pointSize > 72 || t.weight < 0 || t.weight > 1000)) {
    return ERROR_INVALID_PARAMETER;
  }
  for (std::size_t i = 0; i < t.itemCount; ++i) {
    const shim::DialogItemTemplate& item = t.items[i];
    if (item.className.empty() || item.className.size() > kMaxText || item.text.size() > kMaxText ||
        item.id < -1 || item.id > 0xFFFF || item.imageId < 0 || item.imageId > 0xFFFF ||
        !validRectangle(item.x, item.y, item.cx, item.cy)) {
      return ERROR_INVALID_PARAMETER;
    }
  }
  const std::u16string_view dialogClass = t.className.empty() ? u"Dialog" : t.className;
  WNDCLASSW info{};
  if (GetClassInfoW(nullptr, std::u16string(dialogClass).c_str(), &info) == FALSE) {
    return ERROR_CANNOT_FIND_WND_CLASS;
  }
  // The dialog procedure and its message result are stored in the window's extra bytes, so a
  // custom class must reserve at least DLGWINDOWEXTRA of them.
  if (info.cbWndExtra < DLGWINDOWEXTRA) return ERROR_INVALID_PARAMETER;
  // Item classes are looked up in a second pass, so a bad value in any item is reported before a
  // missing item class.
  for (std::size_t i = 0; i < t.itemCount; ++i) {
    if (!classExists(t.items[i].className)) return ERROR_CANNOT_FIND_WND_CLASS;
  }
  return ERROR_SUCCESS;
}

// Horizontal units are quarters of the base width, vertical ones eighths of the base height. With
// units of 7 x 14, the item 8, 8, 40, 16 becomes left 14, top 14, right 84, bottom 42. The size is
// scaled apart from the position, so items of equal size stay equal in pixels wherever they sit.
RECT toPixels(const SIZE& units, int x, int y, int cx, int cy) {
  const LONG left = MulDiv(x, units.cx, 4);
  const LONG top = MulDiv(y, units.cy, 8);
  return RECT{left, top, left + MulDiv(cx, units.cx, 4), top + MulDiv(cy, units.cy, 8)};
}

// The font of the template and its base units.
HFONT makeFont(const shim::DialogTemplate& t, int dpi, SIZE& units, bool& own) {
  if ((t.style & DS_SETFONT) == 0) {
    // The stock font is shared, so own stays false and nobody deletes it with the dialog.
    units = shim::dialogBaseUnits(kSystemFontPoints, dpi);
    own = false;
    return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  }
  LOGFONTW font{};
  // A negative height asks for the character height without internal leading: 9 points at 96 dpi
  // gives -12.
  font.lfHeight = -MulDiv(t.pointSize, dpi, 72);
  font.lfWeight = t.weight == 0 ? FW_NORMAL : t.weight;
  font.lfItalic = t.italic ? 1 : 0;
  font.lfCharSet = DEFAULT_CHARSET;
  std::copy(t.fontFace.begin(), t.fontFace.end(), font.lfFaceName);
  units = shim::dialogBaseUnits(t.pointSize, dpi);
  own = true;
  return CreateFontIndirectW(&font);
}

HWND failWith(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

namespace shim::user {

// Returns null with the last error set when the template is refused or the dialog does not survive
// its own creation. The parameter modal only marks the record and leaves the window hidden; no
// message loop runs here.
HWND createDialog(HINSTANCE module, const shim::DialogTemplate* t, HWND parent, DLGPROC procedure,
                  LPARAM initParam, bool modal) {
  if (t == nullptr) return failWith(ERROR_INVALID_PARAMETER);
  // Must come before checkTemplate, which looks up the Dialog class for templates that name none.
  shim::registerDialogClass();
  if (const DWORD error = checkTemplate(*t); error != ERROR_SUCCESS) return failWith(error);

  const int dpi = shim::currentScreenSize().dpi;
  SIZE units{};
  bool ownFont = false;
  HFONT font = makeFont(*t, dpi, units, ownFont);
  if (font == nullptr) return nullptr;

  // The window is made hidden, so that it is not seen before its items exist and WM_INITDIALOG has
  // run.
  const DWORD style = t->style & ~WS_VISIBLE;
  // WS_EX_CONTROLPARENT lets the tab walk of an outer dialog enter this one.
  const DWORD exStyle = t->exStyle | ((t->style & DS_CONTROL) != 0 ? WS_EX_CONTROLPARENT : 0);
  const RECT client = toPixels(units, t->x, t->y, t->cx, t->cy);
  // The template gives the size of the client area, so the frame is added around it. With insets
  // of 3 on the left and right, a client width of 70 makes a window width of 76.
  Window shape;
  shape.style = style;
  shape.exStyle = exStyle;
  const RECT insets = frameInsets(shape);
  const LONG width = client.right - client.left + insets.left + insets.right;
  const LONG height = client.bottom - client.top + insets.top + insets.bottom;
  POINT at{client.left, client.top};
  const bool child = (style & WS_CHILD) != 0;
  if ((t->style & DS_CENTER) != 0) {
    // Both areas start at 0, 0, so right and bottom are also width and height: a 400-pixel dialog
    // on a 1920-pixel screen goes to x 760.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (child && parent != nullptr) GetClientRect(parent, &area);
    at = POINT{(area.right - width) / 2, (area.bottom - height) / 2};
  } else if (!child && parent != nullptr && (t->style & DS_ABSALIGN) == 0) {
    // A non-child dialog is placed relative to the parent's client area, unless DS_ABSALIGN asks
    // for screen coordinates. A child's position is already relative to its parent.
    ClientToScreen(parent, &at);
  }

  const std::u16string className(t->className.empty() ? u"Dialog" : t->className);
  const std::u16string title(t->title);
  HWND dialog = CreateWindowExW(exStyle, className.c_str(), title.c_str(), style, at.x, at.y, width,
                                height, parent, nullptr, module, nullptr);
  if (dialog == nullptr) {
    // Read before DeleteObject, which could change the last error.
    const DWORD error = GetLastError();
    if (ownFont) DeleteObject(font);
    return failWith(error);
  }
  // Set only now, so messages sent while the window was being made found no dialog procedure and
  // got the default handling.
  SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
  DialogRecord record;
  record.module = module == nullptr ? GetModuleHandleW(nullptr) : module;
  record.templateId = t->id;
  record.ownFont = ownFont ? font : nullptr;
  record.baseUnits = units;
  record.modalLoops = modal ? 1 : 0;  // until its loop starts, EndDialog treats it as modal
  addDialogRecord(dialog, record);

  SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // Messages sent for each item can run code that destroys the dialog, so the loop checks it
  // before going on.
  for (std::size_t i = 0; i < t->itemCount && IsWindow(dialog); ++i) {
    const shim::DialogItemTemplate& item = t->items[i];
    const RECT r = toPixels(units, item.x, item.y, item.cx, item.cy);
    const std::u16string itemClass(item.className);
    // An image id takes the place of the item's text: 101 becomes "#101", the usual way to name a
    // resource by number.
    const std::u16string text = item.imageId != 0
                                    ? u"#" + shim::fromUtf8(std::to_string(item.imageId))
                                    : std::u16string(item.text);
    HWND control =
        CreateWindowExW(item.exStyle, itemClass.c_str(), text.c_str(), item.style | WS_CHILD,
                        r.left, r.top, r.right - r.left, r.bottom - r.top, dialog,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), module, nullptr);
    if (control == nullptr) {
      // The error is saved before DestroyWindow can change it. The font is not deleted here,
      // because the record owns it and DefDlgProcW deletes it on WM_NCDESTROY. An error of zero is
      // replaced, so that a failure does not look like success.
      const DWORD error = GetLastError();
      DestroyWindow(dialog);
      return failWith(error == ERROR_SUCCESS ? ERROR_INVALID_PARAMETER : error);
    }
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  if (!IsWindow(dialog)) return failWith(ERROR_INVALID_WINDOW_HANDLE);

  HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
  const LRESULT answer =
      SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam);
  // The procedure may have destroyed the dialog while handling WM_INITDIALOG.
  if (!IsWindow(dialog)) return failWith(ERROR_INVALID_WINDOW_HANDLE);
  // A nonzero answer leaves the focus to the manager; zero means the procedure has dealt with it.
  if (answer != 0 && first != nullptr && IsWindow(first)) focusDialogControl(first);
  if ((t->style & DS_SETFOREGROUND) != 0) SetForegroundWindow(dialog);
  // Read again after WM_INITDIALOG, because the procedure may already have ended the dialog, which
  // must then stay hidden.
  const std::optional<DialogRecord> now = dialogRecord(dialog);
  if ((t->style & WS_VISIBLE) != 0 && !modal && now && !now->ended) {
    ShowWindow(dialog, SW_SHOW);
  }
  if (!modal) updateDialogRecord(dialog, [](DialogRecord& r) { r.modalLoops = 0; });
  SetLastError(ERROR_SUCCESS);
  return dialog;
}

}  // namespace shim::user

HWND CreateDialogIndirectParamW(HINSTANCE module, const shim::DialogTemplate* dialogTemplate,
                                HWND parent, DLGPROC procedure, LPARAM initParam) {
  return createDialog(module, dialogTemplate, parent, procedure, initParam, false);
}

HWND CreateDialogParamW(HINSTANCE module, LPCWSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM initParam) {
  const shim::DialogTemplate* t = shim::findDialogTemplate(module, templateName);
  if (t == nullptr) return nullptr;
  return createDialog(module, t, parent, procedure, initParam, false);
}

// Only works for dialogs that have a record, as the base units come from there. Each edge is
// mapped by itself and in place: with units of 7 x 14, the rectangle 0, 0, 4, 8 becomes 0, 0, 7,
// 14.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  const std::optional<DialogRecord> record = dialogRecord(dialog);
  if (!record || !IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SIZE units = record->baseUnits;
  *rect = RECT{MulDiv(rect->left, units.cx, 4), MulDiv(rect->top, units.cy, 8),
               MulDiv(rect->right, units.cx, 4), MulDiv(rect->bottom, units.cy, 8)};
  return TRUE;
}

LONG GetDialogBaseUnits() {
  const SIZE units = shim::dialogBaseUnits(kSystemFontPoints, shim::currentScreenSize().dpi);
  // The width is in the low word and the height in the high word: 7 and 14 give 917511.
  return static_cast<LONG>(MAKELONG(units.cx, units.cy));
}

namespace shim {

void registerDialogClass() {
  WNDCLASSW dialogClass{};
  dialogClass.lpfnWndProc = DefDlgProcW;
  dialogClass.cbWndExtra = DLGWINDOWEXTRA;
  dialogClass.lpszClassName = u"Dialog";
  WNDCLASSW existing{};
  // Looked up first, so calling this for each new dialog registers the class just once.
  if (GetClassInfoW(nullptr, dialogClass.lpszClassName, &existing) == FALSE) {
    RegisterClassW(&dialogClass);
  }
}

// Fixed for the font's size, never measured: a 9-point font at 96 dpi is
// 7 x 14, whatever the font engine draws.
SIZE dialogBaseUnits(int pointSize, int dpi) {
  // Points and dpi are scaled in one step, so rounding happens once: 12 points at 96 dpi gives 9 x
  // 19.
  return SIZE{MulDiv(7 * pointSize, dpi, 9 * 96), MulDiv(14 * pointSize, dpi, 9 * 96)};
}

// Either out pointer may be null; neither is written when there is no record.
bool dialogOrigin(HWND dialog, HMODULE* module, int* templateId) {
  const std::optional<DialogRecord> record = dialogRecord(dialog);
  if (!record) return false;
  if (module != nullptr) *module = record->module;
  if (templateId != nullptr) *templateId = record->templateId;
  return true;
}

}  // namespace shim

namespace shim::ui {

// With several dialogs from one template the newest wins. A null module matches any module.
HWND findDialog(int templateId, HMODULE module) {
  for (const auto& [dialog, record] : dialogsNewestFirst()) {
    if (record.templateId == templateId && (module == nullptr || record.module == module)) {
      return dialog;
    }
  }
  return nullptr;
}

HWND findDialogByCaption(std::u16string_view caption) {
  for (const auto& [dialog, record] : dialogsNewestFirst()) {
    const int length = GetWindowTextLengthW(dialog);
    // One unit is added for the terminator, then the string is cut to the length really copied, as
    // the comparison is exact.
    std::u16string text(static_cast<std::size_t>(std::max(length, 0)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(
        std::max(GetWindowTextW(dialog, text.data(), static_cast<int>(text.size())), 0)));
    if (text == caption) return dialog;
  }
  return nullptr;
}

void tapControl(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) {
    appendCallLog("tapControl: no control " + std::to_string(id));
    return;
  }
  RECT r{};
  GetClientRect(control, &r);
  // A client rectangle starts at 0, 0, so halving right and bottom gives the centre: 40, 12 for an
  // 80 x 24 control.
  tap(control, POINT{r.right / 2, r.bottom / 2});
}

}  // namespace shim::ui
