/*
 * Supplies what the dialogs share: sorting and wrapping child controls, fitting a template to the
 * screen, the dialog font, bitmaps chosen by screen class, and process-wide records such as the
 * window stack and dialog depth. classifyWindow is the base of much of it, since wrapping, picture
 * scaling, stretching and tap detection choose by its answer. A relayout builds a hidden model
 * dialog from the template, stretches that if needed, and copies the places of its controls to the
 * real dialog by id. When the resources lack a screen class's template or bitmap, the QVGA one
 * stands in and is logged once. Mutexes or atomics guard the shared records.
 */
#include "kfUiUtils/dialogs/DlgUtils.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "kfUiUtils/controls/BitmapStatic.h"
#include "kfUiUtils/controls/KeyboardEdit.h"
#include "kfUiUtils/controls/LabelStatic.h"
#include "kfUiUtils/controls/ZelCheckRadioButton.h"
#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/dialogs/PlainStatic.h"
#include "kfUiUtils/dialogs/ToolkitMessages.h"
#include "kfUiUtils/dialogs/UiState.h"
#include "kfutils/ProductIdentity.h"
#include "shim/commctrl/CommonControls.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/MulDiv.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/kernel/Threads.h"
#include "shim/mfc/WinThread.h"
#include "shim/user/Dialogs.h"
#include "shim/user/Resources.h"
#include "zelutils/DbgChk.h"
#include "zelutils/Logger.h"
#include "zelutils/zeltext/TextUtils.h"

namespace kfUiUtils {
namespace {

// The message box's templates: the dialog font is read from them.
constexpr TemplateIdSet kFontTemplates{{1, 13638}, {1, 29004}, {1, 13636}, {1, 13640}};

// The templates and bitmaps of the screen class that the resources lack,
// each logged once per process (not at every dialog or paint that asks).
struct MissingResources {
  std::mutex mutex;
  std::set<UINT> templates;
  std::set<UINT> bitmaps;
};

MissingResources& missingResources() {
  static MissingResources missing;
  return missing;
}

// True the first time the id is noted in the set.
bool firstMissing(std::set<UINT> MissingResources::*kind, UINT id) {
  // The member pointer selects the set, so one lock and one function serve both templates and
  // bitmaps.
  MissingResources& missing = missingResources();
  std::lock_guard lock(missing.mutex);
  return (missing.*kind).insert(id).second;
}

bool classIs(const char16_t* name, const char16_t* wanted) {
  return zelutils::compareNoCase(name, wanted) == 0;
}

// Takes a button type from the low four style bits, or the same kind of value that classifyWindow
// found in the user data of an owner-drawn button.
ControlKind buttonKind(DWORD nibble) {
  switch (nibble) {
    case 0:
    case 1:
      return ControlKindPushButton;
    case 4:
    case 9:
      return ControlKindRadioButton;
    case 2:
    case 3:
    case 5:
    case 6:
      return ControlKindCheckBox;
    case 7:
      return ControlKindGroupBox;
    default:
      return ControlKindOther;
  }
}

// Collects the handles before the caller acts on them, so that moving or subclassing a child
// cannot disturb the walk.
std::vector<HWND> directChildren(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

// Turns the window's screen rectangle into the parent's client coordinates, the ones MoveWindow
// expects for a child.
RECT rectInParent(HWND child, HWND parent) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

SIZE clientSize(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return SIZE{client.right - client.left, client.bottom - client.top};
}

// ---- Process-wide state ----

struct WindowStack {
  std::mutex mutex;
  // The last element is the top of the stack.
  std::vector<HWND> windows;
};

WindowStack& windowStack() {
  static WindowStack stack;
  return stack;
}

std::atomic<int> dialogDepth{0};
std::atomic<DWORD> uiThreadId{0};
std::atomic<bool> coredllLoadedHere{false};
// The window the last stylus press landed on, for isKeyboardTap.
std::atomic<HWND> pressedEditWindow{nullptr};

// The dialog font: one LOGFONT per process and the fonts made from it, each
// made at first use and deleted at exit.
class DialogFonts {
 public:
  ~DialogFonts() { release(); }

  const LOGFONTW& logFont() {
    // The template is read at first use, once, even when several threads ask together.
    std::call_once(*readOnce_, [this] { read(); });
    return logFont_;
  }
  HFONT bold() { return made(bold_, 700); }
  HFONT normal() { return made(normal_, 400); }
  // Keeps the weight the template gave, where the other two fonts force 700 and 400.
  HFONT tabControls() { return made(tabs_, logFont().lfWeight); }

  void release() {
    for (HFONT* font : {&bold_, &normal_, &tabs_}) {
      if (*font != nullptr) DeleteObject(*font);
      *font = nullptr;
    }
    // A once_flag cannot be reset, so a fresh one replaces it; the next logFont call then reads
    // the template again.
    readOnce_ = std::make_unique<std::once_flag>();
    logFont_ = LOGFONTW{};
  }

 private:
  // Holds mutex_ while logFont may run read for the first time; read must therefore not ask for
  // one of the made fonts, or it would lock mutex_ twice.
  HFONT made(HFONT& font, LONG weight) {
    std::lock_guard lock(mutex_);
    if (font == nullptr) {
      LOGFONTW copy = logFont();
      copy.lfWeight = weight;
      font = CreateFontIndirectW(&copy);
    }
    return font;
  }

  void read() {
    // The message box's templates are the program's own.
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // The id can name the QVGA template without its being there, hence the null test on what is
    // found.
    const UINT id = availableTemplateId(kFontTemplates, instance);
    const shim::DialogTemplate* found = shim::findDialogTemplate(instance, MAKEINTRESOURCEW(id));
    if (found == nullptr) {
      DBGCHK("No template to read the dialog font from");
      return;
    }
    // Works on a copy, as the template found is const, and makes the copy invisible so that no
    // dialog flashes up.
    shim::DialogTemplate hidden = *found;
    hidden.style &= ~WS_VISIBLE;
    // A real dialog is created because the dialog manager then makes the template's font, which
    // WM_GETFONT hands over. Its procedure handles nothing.
    HWND dialog = CreateDialogIndirectParamW(
        instance, &hidden, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    if (dialog == nullptr) {
      DBGCHK("The dialog font's dialog cannot be made");
      return;
    }
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    if (font == nullptr || GetObjectW(font, sizeof(logFont_), &logFont_) == 0) {
      DBGCHK("The dialog font cannot be read");
    }
    // The template's font is drawn at the screen's density; where the
    // templates are laid out on the screen, the text grows or shrinks with
    // them, to the screen's one scale, so that it stays inside its controls
    // and every screen shows a page in the same proportions.
    const int densityPercent = MulDiv(100, getScreenDpi().cy, 96);
    // At 192 dpi densityPercent is 200; with a screen scale of 150 a height of -24 becomes -24 *
    // 150 / 200 = -18. The sign, which tells character height from cell height, is kept.
    if (densityPercent > 0) {
      logFont_.lfHeight = MulDiv(logFont_.lfHeight, screenScalePercent(), densityPercent);
    }
    // Only after the font has been read, since the font belongs to this dialog.
    DestroyWindow(dialog);
  }

  std::mutex mutex_;
  std::unique_ptr<std::once_flag> readOnce_ = std::make_unique<std::once_flag>();
  LOGFONTW logFont_{};
  HFONT bold_ = nullptr;
  HFONT normal_ = nullptr;
  HFONT tabs_ = nullptr;
};

DialogFonts& dialogFonts() {
  static DialogFonts fonts;
  return fonts;
}

bool separateTabFont() {
  OSVERSIONINFOW version{};
  // GetVersionExW needs the size filled in before the call.
  version.dwOSVersionInfoSize = sizeof(version);
  // Platform 3 with major version 5 answers true, with major version 4 false; applyDialogFont then
  // gives tab controls a font of their own.
  return GetVersionExW(&version) != FALSE && version.dwPlatformId == 3 &&
         version.dwMajorVersion > 4;
}

}  // namespace

// ---- Classifying and wrapping ---------------------------------------------------

ControlKind classifyWindow(HWND window) {
  char16_t name[64] = {};
  // A window whose class name cannot be read counts as Other, so callers need no check of their
  // own.
  if (GetClassNameW(window, name, 64) == 0) return ControlKindOther;
  const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
  if (classIs(name, u"static")) {
    const DWORD type = style & 0x1F;
    // Statics of other types than bitmap and icon are text. Among images, style bit 0x800 alone
    // tells framed from plain.
    if (type != SS_BITMAP && type != SS_ICON) return ControlKindText;
    return (style & 0x800) != 0 ? ControlKindFramedImage : ControlKindImage;
  }
  if (classIs(name, u"Button")) {
    const DWORD nibble = style & 0xF;
    if (nibble != BS_OWNERDRAW) return buttonKind(nibble);
    // An owner-drawn button has lost its type from the style bits, so its user data may carry it:
    // 9 gives a radio button, 3 a check box. 0 and 11 mean plainly owner-drawn, so a push button
    // of type 0 cannot be told this way. Values outside 0 to 11 give Other, and so does 10 through
    // buttonKind.
    const LONG_PTR userData = GetWindowLongPtrW(window, GWL_USERDATA);
    if (userData == 0 || userData == 11) return ControlKindOwnerDrawn;
    if (userData > 0 && userData <= 10) return buttonKind(static_cast<DWORD>(userData));
    return ControlKindOther;
  }
  static constexpr struct {
    const char16_t* name;
    ControlKind kind;
  } kClasses[] = {
      {u"Edit", ControlKindEdit},
      {u"ComboBox", ControlKindComboBox},
      {u"ListBox", ControlKindListBox},
      {u"SysListView32", ControlKindListView},
      {u"SysTreeView32", ControlKindTreeView},
      {u"WCE_CZelToolbar", ControlKindToolbar},
      {u"WCE_ZelMapControl", ControlKindMapControl},
      {u"msctls_progress32", ControlKindProgressBar},
      {u"msctls_trackbar32", ControlKindTrackBar},
      {u"Dialog", ControlKindDialog},
  };
  for (const auto& known : kClasses) {
    if (classIs(name, known.name)) return known.kind;
  }
  return ControlKindOther;
}

namespace {

// The wrapper takes the window, else is deleted and the failure reported.
bool attachWrapper(CWnd* wrapper, HWND child, const char* failure) {
  // On success the wrapper must live on with the window, so only a failed one is deleted here.
  if (wrapper->SubclassWindow(child)) return true;
  delete wrapper;
  DBGCHK(failure);
  return false;
}

}  // namespace

bool wrapControl(CWnd& /*dialog*/, HWND child) {
  // A child that already has a permanent object, such as a dialog's own member control, is left to
  // it. This also makes a second pass over the same dialog harmless.
  if (CWnd::FromHandlePermanent(child) != nullptr) return false;
  switch (classifyWindow(child)) {
    case ControlKindText:
      return attachWrapper(new CPlainStatic, child, "A plain static cannot be subclassed");
    case ControlKindImage:
    case ControlKindFramedImage:
      return attachWrapper(new CBitmapStatic(true, true), child,
                           "An image static cannot be subclassed");
    case ControlKindRadioButton:
    case ControlKindCheckBox:
      return attachWrapper(new CZelCheckRadioButton(true), child,
                           "A check or radio button cannot be subclassed");
    case ControlKindGroupBox:
      return attachWrapper(new CLabelStatic(true), child, "A group box cannot be subclassed");
    case ControlKindEdit:
      return attachWrapper(new CKeyboardEdit(true), child, "An edit cannot be subclassed");
    default:
      // False here means that this kind gets no wrapper, not that something failed; push buttons,
      // combo boxes and lists end here.
      return false;
  }
}

// Scales the picture shown at the moment, so it must run once per dialog: a second run at 150
// percent would turn a picture 20 wide, already 30, into 45.
void scaleTemplatePictures(HWND dialog) {
  const int scale = screenScalePercent();
  if (scale == 100) return;
  for (HWND child : directChildren(dialog)) {
    const ControlKind kind = classifyWindow(child);
    if (kind != ControlKindImage && kind != ControlKindFramedImage) continue;
    auto shown = reinterpret_cast<HBITMAP>(SendMessageW(child, STM_GETIMAGE, IMAGE_BITMAP, 0));
    // An image static without a bitmap, for example one that shows an icon, is passed over.
    if (shown == nullptr) continue;
    const SIZE size = detail::bitmapSize(shown);
    // MulDiv rounds to the nearest, so 33 pixels at 150 percent become 50. The lower limit of 1
    // keeps a thin line from vanishing on a small scale.
    HBITMAP scaled = detail::copyOf(shown, RECT{0, 0, size.cx, size.cy},
                                    std::max(1, MulDiv(size.cx, scale, 100)),
                                    std::max(1, MulDiv(size.cy, scale, 100)));
    if (scaled == nullptr) continue;
    // The template's picture is the dialog's to free once it is replaced.
    auto old = reinterpret_cast<HBITMAP>(
        SendMessageW(child, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(scaled)));
    if (old != nullptr && old != scaled) DeleteObject(old);
  }
}

void wrapChildControls(CWnd& dialog) {
  for (HWND child : directChildren(dialog.m_hWnd)) wrapControl(dialog, child);
}

// Works through the whole list even when a control is missing; false then reports that at least
// one was not found. An id of 0 is a gap in the list and does not count as missing.
bool applyToItems(HWND dialog, const int* ids, int count, int mode) {
  if (dialog == nullptr || ids == nullptr || count <= 0) return false;
  // The range is checked before the cast below, so the switch sees only the four known modes.
  if (mode < 0 || mode > 3) return false;
  bool allFound = true;
  for (int i = 0; i < count; ++i) {
    if (ids[i] == 0) continue;
    HWND control = GetDlgItem(dialog, ids[i]);
    if (control == nullptr) {
      allFound = false;
      continue;
    }
    switch (static_cast<ItemsMode>(mode)) {
      case ItemsMode::Enable:
        EnableWindow(control, TRUE);
        break;
      case ItemsMode::Disable:
        EnableWindow(control, FALSE);
        break;
      case ItemsMode::Hide:
        ShowWindow(control, SW_HIDE);
        break;
      case ItemsMode::EnableAndShow:
        EnableWindow(control, TRUE);
        ShowWindow(control, SW_SHOW);
        break;
    }
  }
  return allFound;
}

bool loadBitmapResource(CBitmap& bitmap, UINT id) {
  HBITMAP loaded = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(id)));
  return loaded != nullptr && bitmap.Attach(loaded);
}

HBITMAP loadBitmapOfClass(const BitmapSet& set, HINSTANCE module, int scalePercent) {
  HINSTANCE program = GetModuleHandleW(nullptr);
  HINSTANCE from = module != nullptr ? module : AfxGetResourceHandle();
  auto load = [&](UINT id) -> HBITMAP {
    // A 0 in the set means that the class has no bitmap, so nothing is asked of the resources.
    if (id == 0) return nullptr;
    const LPCWSTR name = MAKEINTRESOURCEW(static_cast<WORD>(id));
    HBITMAP loaded = LoadBitmapW(from, name);
    if (loaded == nullptr && from != program) loaded = LoadBitmapW(program, name);
    return loaded;
  };
  const UINT wanted = pickByScreenClass(set);
  if (HBITMAP own = load(wanted)) return own;
  const UINT qvga = set[0];
  // When the wanted id is the QVGA one it has just failed, and is not tried again.
  HBITMAP standIn = qvga != wanted ? load(qvga) : nullptr;
  if (standIn == nullptr) return nullptr;
  if (firstMissing(&MissingResources::bitmaps, wanted)) {
    zelutils::logW(u"Bitmap %u is missing; bitmap %u is shown in its place", wanted, qvga);
  }
  if (scalePercent == 100 || scalePercent <= 0) return standIn;
  const SIZE size = detail::bitmapSize(standIn);
  const int width = std::max(1, MulDiv(size.cx, scalePercent, 100));
  const int height = std::max(1, MulDiv(size.cy, scalePercent, 100));
  HBITMAP scaled = detail::copyOf(standIn, RECT{0, 0, size.cx, size.cy}, width, height);
  if (scaled == nullptr) return standIn;
  DeleteObject(standIn);
  return scaled;
}

bool loadBitmapOfClass(CBitmap& bitmap, const BitmapSet& set, int scalePercent) {
  HBITMAP loaded = loadBitmapOfClass(set, nullptr, scalePercent);
  if (loaded == nullptr) return false;
  // Once attached, the handle belongs to the CBitmap; otherwise it is still ours to delete.
  if (bitmap.Attach(loaded)) return true;
  DeleteObject(loaded);
  return false;
}

// Has to be shown both the press and the release, as the press is only remembered here and the
// answer comes with the release. A release over another window than the press is no tap.
bool isKeyboardTap(const MSG& message) {
  if (message.message == WM_LBUTTONDOWN) {
    pressedEditWindow = message.hwnd;
    return false;
  }
  if (message.message != WM_LBUTTONUP) return false;
  // Taking the window out clears it in the same step, so one press can match one release at most.
  HWND pressed = pressedEditWindow.exchange(nullptr);
  if (pressed == nullptr || pressed != message.hwnd) return false;
  const DWORD style = static_cast<DWORD>(GetWindowLongW(message.hwnd, GWL_STYLE));
  switch (classifyWindow(message.hwnd)) {
    case ControlKindEdit:
      return (style & ES_READONLY) == 0;
    case ControlKindComboBox: {
      // Of the combo box types only the drop-down with an edit field qualifies; a drop-down list
      // takes no typed text.
      if ((style & CBS_TYPEMASK) != CBS_DROPDOWN) return false;
      COMBOBOXINFO info{};
      info.cbSize = sizeof(info);
      if (GetComboBoxInfo(message.hwnd, &info) == FALSE) return false;
      const POINT at{GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
      // Only the edit part counts, not the arrow button. The right and bottom edges lie outside,
      // as usual for a RECT.
      return at.x >= info.rcItem.left && at.x < info.rcItem.right && at.y >= info.rcItem.top &&
             at.y < info.rcItem.bottom;
    }
    default:
      return false;
  }
}

// ---- Owners, depth, threads -------------------------------------------------------

void pushOnWindowStack(HWND window) {
  WindowStack& stack = windowStack();
  std::lock_guard lock(stack.mutex);
  if (!stack.windows.empty() && stack.windows.back() == window) return;
  // A window already on the stack moves to the top instead of appearing twice: pushing A on A, B,
  // C gives B, C, A.
  std::erase(stack.windows, window);
  stack.windows.push_back(window);
}

void removeFromWindowStack(HWND window) {
  WindowStack& stack = windowStack();
  std::lock_guard lock(stack.mutex);
  auto last = std::find(stack.windows.rbegin(), stack.windows.rend(), window);
  // A reverse iterator's base is the element after the one it points at, so it is advanced by one
  // before the conversion; without that the wrong entry would be erased.
  if (last != stack.windows.rend()) stack.windows.erase(std::next(last).base());
}

HWND topOfWindowStack() {
  WindowStack& stack = windowStack();
  std::lock_guard lock(stack.mutex);
  // Destroyed windows are dropped only when they reach the top; entries below may be dead until
  // then.
  while (!stack.windows.empty() && IsWindow(stack.windows.back()) == FALSE) {
    stack.windows.pop_back();
  }
  return stack.windows.empty() ? nullptr : stack.windows.back();
}

HWND getMessageBoxOwner() {
  // The first that exists wins: the top dialog, then the default owner, then the desktop, so
  // callers get a window even before any dialog is open.
  if (HWND top = topOfWindowStack()) return top;
  if (HWND owner = uiState().defaultOwner.load()) return owner;
  return GetDesktopWindow();
}

void setDefaultOwnerWindow(HWND window) { uiState().defaultOwner = window; }
HWND getDefaultOwnerWindow() { return uiState().defaultOwner.load(); }

int changeDialogDepth(bool up) {
  // The compound assignment on the atomic gives the new depth in one step, so two threads never
  // read the same change. A fall below zero is reported but not corrected.
  const int depth = (dialogDepth += up ? 1 : -1);
  if (depth < 0) DBGCHK("The dialog depth fell below zero");
  return depth;
}

int getDialogDepth() { return dialogDepth.load(); }

// Must be called on the UI thread itself. Until then the stored id is 0, which is no thread's id,
// and isUiThread answers false.
void rememberUiThread() { uiThreadId = GetCurrentThreadId(); }
bool isUiThread() { return uiThreadId.load() == GetCurrentThreadId(); }

bool sameThreadWindows(HWND a, HWND b) {
  DWORD processA = 0;
  DWORD processB = 0;
  const DWORD threadA = GetWindowThreadProcessId(a, &processA);
  const DWORD threadB = GetWindowThreadProcessId(b, &processB);
  // A dead window gives thread 0; without the first test two dead windows would pass for windows
  // of one thread.
  return threadA != 0 && threadA == threadB && processA == processB;
}

// Answers true only when a list was open and was sent Return, so a caller can tell that the key
// was used up by the list.
bool closeDroppedCombo() {
  HWND focus = GetFocus();
  // The edit of a drop-down combo box has the focus, not the box.
  if (focus != nullptr && classifyWindow(focus) != ControlKindComboBox) {
    HWND parent = GetParent(focus);
    if (parent != nullptr && classifyWindow(parent) == ControlKindComboBox) focus = parent;
  }
  if (focus == nullptr || classifyWindow(focus) != ControlKindComboBox) return false;
  if (SendMessageW(focus, CB_GETDROPPEDSTATE, 0, 0) == 0) return false;
  SendMessageW(focus, WM_KEYDOWN, VK_RETURN, 0);
  return true;
}

HMODULE coredllModule() {
  if (HMODULE module = GetModuleHandleW(u"coredll.dll")) return module;
  HMODULE module = LoadLibraryW(u"coredll.dll");
  if (module != nullptr) coredllLoadedHere = true;
  return module;
}

// ---- Geometry ------------------------------------------------------------------------

SIZE measureText(HDC dc, const char16_t* text, int length) {
  SIZE size{};
  // With a null pointer for the fitting count the width limit of 0 is ignored, and the whole
  // length is measured.
  GetTextExtentExPointW(dc, text, length, 0, nullptr, nullptr, &size);
  return size;
}

// Scales the edges rather than the size, so neighbours still touch after rounding: 0 to 5 and 5 to
// 10, scaled by 3/2, become 0 to 8 and 8 to 15. The denominators must not be 0, for which MulDiv
// answers -1.
RECT scaleRect(const RECT& rect, int xNumerator, int xDenominator, int yNumerator,
               int yDenominator) {
  return RECT{
      MulDiv(rect.left, xNumerator, xDenominator), MulDiv(rect.top, yNumerator, yDenominator),
      MulDiv(rect.right, xNumerator, xDenominator), MulDiv(rect.bottom, yNumerator, yDenominator)};
}

namespace {

int comboListHeight(HWND combo) {
  const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  // An empty list gets a fixed height, so items added later still have room to drop down.
  if (count <= 0) return 200;
  const int itemHeight = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
  // Five items of 16 pixels with a border of 1 need 2 + 80 = 82.
  return 2 * GetSystemMetrics(SM_CYBORDER) + count * itemHeight;
}

// The rows [0, fromBar) of the template go to [0, toBar), the others to the
// rest of the target; without a bar (fromBar 0) every row is scaled alike.
struct RowMapping {
  SIZE from;
  SIZE to;
  int fromBar = 0;
  int toBar = 0;

  // With 320 rows going to 640 and a bar of 26 going to 40, row 13 lands on 20, row 26 on 40, row
  // 173 on 40 + 147 * 600 / 294 = 340, and row 320 on 640. Both parts meet at the bar's edge, so
  // no gap or overlap arises there.
  LONG operator()(LONG y) const {
    // A bar as tall as the template would leave no rows below it and a division by zero, so it
    // falls back to the single scale.
    if (fromBar <= 0 || fromBar >= from.cy) return MulDiv(y, to.cy, from.cy);
    if (y <= fromBar) return MulDiv(y, toBar, fromBar);
    return toBar + MulDiv(y - fromBar, to.cy - toBar, from.cy - fromBar);
  }
};

void stretchChildren(HWND dialog, const RowMapping& rows) {
  const SIZE from = rows.from;
  const SIZE to = rows.to;
  const SIZE client = clientSize(dialog);
  // A one-line edit holds one line of text, which grows and shrinks by the
  // smaller of the two stretches (as the dialog font does).
  const auto lineHeight = [&](LONG height) {
    return std::min(MulDiv(height, to.cx, from.cx), MulDiv(height, to.cy, from.cy));
  };
  for (HWND child : directChildren(dialog)) {
    const RECT old = rectInParent(child, dialog);
    RECT rect = scaleRect(old, to.cx, from.cx, to.cy, from.cy);
    rect.top = rows(old.top);
    rect.bottom = rows(old.bottom);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
    switch (classifyWindow(child)) {
      case ControlKindComboBox: {
        // A combo box's window height includes its drop-down list, so the list is added to the old
        // height: 20 closed and 82 for the list give 102, limited to the dialog's client height as
        // it was before the stretch.
        const int height = (old.bottom - old.top) + comboListHeight(child);
        rect.bottom = rect.top + std::min(height, static_cast<int>(client.cy));
        break;
      }
      case ControlKindEdit:
        if ((style & ES_MULTILINE) == 0) rect.bottom = rect.top + lineHeight(old.bottom - old.top);
        break;
      case ControlKindToolbar:
        // A toolbar moves with its corner but keeps its size.
        rect.right = rect.left + (old.right - old.left);
        rect.bottom = rect.top + (old.bottom - old.top);
        break;
      default:
        break;
    }
    // Not repainted one by one; stretchToTarget repaints the dialog when it moves it at the end.
    MoveWindow(child, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
  }
}

}  // namespace

void stretchDialog(HWND dialog, const RECT* target, const SIZE* templateSize, bool fullHeight) {
  // On a standard screen the template is taken to fit and nothing happens; stretchToTarget does
  // the work without this test.
  if (isNonStandardScreen()) stretchToTarget(dialog, target, templateSize, fullHeight);
}

void stretchToTarget(HWND dialog, const RECT* target, const SIZE* templateSize, bool fullHeight,
                     int barHeight) {
  RECT to = target != nullptr ? *target : getScreenRect();
  // A dialog that is not full height leaves the title bar's rows free above it.
  if (!fullHeight) to.top += titlebarMetrics().height;
  const SIZE toSize{to.right - to.left, to.bottom - to.top};
  const SIZE from = templateSize != nullptr ? *templateSize : clientSize(dialog);
  // With equal sizes the dialog is neither moved nor told that it was stretched.
  if (from.cx == toSize.cx && from.cy == toSize.cy) return;
  // Guards the divisions by the old size; an empty dialog is still moved to its target, without
  // its children being scaled.
  if (from.cx > 0 && from.cy > 0) {
    RowMapping rows{from, toSize};
    if (barHeight > 0) {
      // The bar's rows of a template at its density: a template's shorter
      // side is 240 pixels at 96 dpi, landscape or portrait.
      rows.fromBar = MulDiv(kQvgaBarHeight, std::min(from.cx, from.cy),
                            templateScreenSize(ScreenClassQvga).cy);
      // For a 480 x 640 template the shorter side is twice 240, so the bar covers twice
      // kQvgaBarHeight rows there, whatever height it gets on the screen.
      rows.toBar = barHeight;
    }
    stretchChildren(dialog, rows);
  }
  MoveWindow(dialog, to.left, to.top, toSize.cx, toSize.cy, TRUE);
  // Sent, not posted, after the children and the dialog are in place, so the handler sees the
  // final layout.
  SendMessageW(dialog, kMessageDialogStretched, 0, 0);
}

SIZE getTemplateSize(HINSTANCE instance, UINT templateId) {
  const shim::DialogTemplate* found =
      shim::findDialogTemplate(instance, MAKEINTRESOURCEW(static_cast<WORD>(templateId)));
  if (found == nullptr) return SIZE{0, 0};
  // In dialog units, not pixels; getTemplatePixelSize converts them.
  return SIZE{found->cx, found->cy};
}

SIZE getTemplatePixelSize(HINSTANCE instance, UINT templateId, HWND window) {
  const SIZE units = getTemplateSize(instance, templateId);
  if (units.cx == 0 && units.cy == 0) return units;
  RECT rect{0, 0, units.cx, units.cy};
  // Dialog units depend on the dialog's font, so the window must be a dialog that uses the
  // template's font.
  MapDialogRect(window, &rect);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

UINT availableTemplateId(const TemplateIdSet& set, HINSTANCE instance) {
  const UINT chosen = templateForScreenClass(set);
  if (shim::findDialogTemplate(instance, MAKEINTRESOURCEW(static_cast<WORD>(chosen))) != nullptr) {
    return chosen;
  }
  const UINT qvga = set.qvga.id;
  if (qvga != chosen && firstMissing(&MissingResources::templates, chosen)) {
    zelutils::logW(u"Dialog template %u is missing; template %u is laid out for the screen", chosen,
                   qvga);
  }
  // Returned without a check that it exists; callers test the template they load.
  return qvga;
}

// ---- The dialog font ----------------------------------------------------------------

const LOGFONTW& getDialogLogFont() { return dialogFonts().logFont(); }
HFONT getBoldDialogFont() { return dialogFonts().bold(); }
HFONT getNormalDialogFont() { return dialogFonts().normal(); }
// Follows the weight last given to applyDialogFont, by whichever dialog.
HFONT getDialogFont() { return uiState().boldFont ? getBoldDialogFont() : getNormalDialogFont(); }

void applyDialogFont(HWND dialog, bool bold) {
  const bool tabsApart = separateTabFont();
  HFONT font = bold ? getBoldDialogFont() : getNormalDialogFont();
  SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  for (HWND child : directChildren(dialog)) {
    char16_t name[64] = {};
    GetClassNameW(child, name, 64);
    // Child dialogs keep their font; setting it here would not reach their own controls.
    if (classIs(name, u"Dialog")) continue;
    HFONT childFont =
        tabsApart && classIs(name, u"SysTabControl32") ? dialogFonts().tabControls() : font;
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(childFont), FALSE);
  }
  // Recorded for the whole process, so getDialogFont gives controls made later the same weight.
  uiState().boldFont = bold;
}

// ---- Layout from another template -------------------------------------------------

namespace {

void placeChildren(HWND dialog, HWND model, bool quiet,
                   const std::function<bool(int)>& isTitleBarButton) {
  const SIZE nominal = getNominalScreenSizeOfCurrentClass();
  for (HWND child : directChildren(dialog)) {
    const int id = GetDlgCtrlID(child);
    if (isTitleBarButton && isTitleBarButton(id)) continue;
    // The id that labels share, seen as -1 or as its 16-bit form. It cannot name one counterpart
    // in the model, so such a control stays where it is.
    if (id == -1 || id == 0xFFFF) {
      DBGCHK("Control ID is IDC_STATIC.");
      continue;
    }
    HWND counterpart = GetDlgItem(model, id);
    if (counterpart == nullptr) {
      // A control without a counterpart keeps its place. Only ids from 100 up are reported, and
      // not when the caller asked for quiet.
      if (id > 99 && !quiet) {
        zelutils::CowStringA report;
        report.format("VGA and VGA Wide resources mismatch. Control %d is missed.", id);
        DBGCHK(report.c_str());
      }
      continue;
    }
    RECT rect = rectInParent(counterpart, model);
    const ControlKind kind = classifyWindow(child);
    if (kind == ControlKindComboBox) {
      // The bottom reaches down to the nominal screen height to leave room for the drop-down list,
      // as the window height of a combo box includes it.
      rect.bottom = nominal.cy;
    } else if (kind == ControlKindImage && (GetWindowLongW(child, GWL_EXSTYLE) & 0x20200) == 0) {
      // An image without either of these extended style bits takes only the position from the
      // model and keeps its own size, so its picture is not cut or padded.
      const RECT own = rectInParent(child, dialog);
      rect.right = rect.left + (own.right - own.left);
      rect.bottom = rect.top + (own.bottom - own.top);
    }
    SetWindowPos(child, nullptr, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (kind == ControlKindComboBox && IsWindowEnabled(child) == FALSE) {
      // 0xFFFF in the low word means a start of -1, which removes the selection, so a disabled box
      // does not show highlighted text after the move.
      SendMessageW(child, CB_SETEDITSEL, 0, 0xFFFF);
    }
  }
}

}  // namespace

void relayoutFromTemplate(CWnd& dialog, UINT templateId, bool stretch, bool quiet,
                          const std::function<bool(int id)>& isTitleBarButton, bool otherClass) {
  HINSTANCE instance = AfxGetResourceHandle();
  const shim::DialogTemplate* found =
      shim::findDialogTemplate(instance, MAKEINTRESOURCEW(static_cast<WORD>(templateId)));
  if (found == nullptr) {
    DBGCHK("No template to lay the dialog out from");
    return;
  }
  shim::DialogTemplate hidden = *found;
  hidden.style &= ~WS_VISIBLE;
  // A child style lets the model live inside the dialog instead of appearing as a window of its
  // own.
  hidden.style = (hidden.style & ~WS_POPUP) | WS_CHILD;
  HWND model = CreateDialogIndirectParamW(
      instance, &hidden, dialog.m_hWnd, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; },
      0);
  if (model == nullptr) return;
  if (otherClass || isNonStandardScreen()) {
    RECT target{};
    // Only the size of this rectangle matters: placeChildren reads the controls in the model's
    // client coordinates, wherever the model itself lies.
    GetWindowRect(dialog.m_hWnd, &target);
    const SIZE templateSize = getTemplatePixelSize(instance, templateId, model);
    // A full-height dialog draws its title bar over the template's top.
    const int bar = stretch && isTitleBarButton ? titlebarMetrics().height : 0;
    stretchToTarget(model, &target, &templateSize, stretch, bar);
  }
  placeChildren(dialog.m_hWnd, model, quiet, isTitleBarButton);
  // Only after placeChildren, which reads the places from the live model.
  DestroyWindow(model);
}

// Made before a list's size changes and destroyed after it: the constructor notes each column's
// share of the width, the destructor applies the shares to the new width.
ColumnWidthKeeper::ColumnWidthKeeper(HWND dialog) {
  for (HWND child : directChildren(dialog)) {
    if (classifyWindow(child) != ControlKindListView) continue;
    ListColumns list{child, {}};
    const int width = clientSize(child).cx;
    for (int column = 0;; ++column) {
      LVCOLUMNW info{};
      info.mask = LVCF_WIDTH;
      // The list is asked for one column after another until it refuses, which marks the end.
      if (SendMessageW(child, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&info)) == 0) break;
      // Whole percents, rounded down: a column of 50 in a list 240 wide is kept as 20, and comes
      // back as 96 when the list is 480 wide. A list of no width gives 0 instead of a division by
      // zero.
      list.percentages.push_back(width == 0 ? 0 : info.cx * 100 / width);
    }
    lists_.push_back(std::move(list));
  }
}

ColumnWidthKeeper::~ColumnWidthKeeper() {
  for (const ListColumns& list : lists_) {
    // A list destroyed in the meantime is passed over.
    if (IsWindow(list.list) == FALSE) continue;
    const int width = clientSize(list.list).cx;
    for (std::size_t column = 0; column < list.percentages.size(); ++column) {
      const int columnWidth = static_cast<int>(width * list.percentages[column] * 0.01);
      SendMessageW(list.list, LVM_SETCOLUMNWIDTH, column, columnWidth);
    }
  }
}

void reportDialogSize(HINSTANCE instance, UINT templateId, int requiredWidth, int requiredHeight) {
  if (kfutils::isReleaseBuild()) return;
  const SIZE size = getTemplateSize(instance, templateId);
  // Compares dialog units, so the required size has to be given in them too.
  if (size.cx == requiredWidth && size.cy == requiredHeight) return;
  zelutils::CowString text;
  text.format(
      u"Incorrect dialog size %d x %d\nRequired size %d x %d\nDialog id = %d\nScreen type: "
      u"%s\n\nPlease report it to JIRA with screenshot.",
      static_cast<int>(size.cx), static_cast<int>(size.cy), requiredWidth, requiredHeight,
      static_cast<int>(templateId), screenClassName(getScreenClass()));
  AfxMessageBox(text.c_str());
}

// ---- Bitmaps ----------------------------------------------------------------------------

BitmapSet checkMarkBitmaps(UINT flags) {
  // Rows by the first condition that holds; columns QVGA, PPC and PPC Wide,
  // IC; the second triple is for flag 0x4.
  static constexpr struct {
    UINT needs;
    BitmapSet plain;
    BitmapSet withFour;
  } kRows[] = {
      {0x500, {15700, 15701, 15724}, {15712, 15713, 15730}},
      {0x600, {15702, 15703, 15725}, {15714, 15715, 15731}},
      {0x400, {15704, 15705, 15726}, {15716, 15717, 15732}},
      {0x100, {15706, 15707, 15727}, {15718, 15719, 15733}},
      {0x200, {15708, 15709, 15728}, {15720, 15721, 15734}},
      {0x000, {15710, 15711, 15729}, {15722, 15723, 15735}},
  };
  for (const auto& row : kRows) {
    // The order of the rows matters: 0x500 and 0x600 come before the single bits they contain.
    // Flags 0x504 take the first row and, for 0x4, its second triple from 15712 on; 0x700 also
    // stops at the first row. The last row needs no bit and so matches whatever is left.
    if ((flags & row.needs) == row.needs) return (flags & 0x4) != 0 ? row.withFour : row.plain;
  }
  return {};
}

bool checkMarkBitmap(CBitmap& bitmap, UINT flags) {
  return loadBitmapOfClass(bitmap, checkMarkBitmaps(flags));
}

// Copies the bitmap into the list and leaves it with the caller. Answers the index used, or -1 on
// failure.
int addBitmapToImageList(CImageList& list, HBITMAP bitmap, COLORREF maskColour, bool masked,
                         int index) {
  BITMAP info{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof(info), &info) == 0) return -1;
  // The first bitmap sets the image size for the whole list; later ones are fitted to it.
  if (list.m_hImageList == nullptr &&
      !list.Create(info.bmWidth, info.bmHeight, ILC_COLORDDB | (masked ? ILC_MASK : 0), 1, 1)) {
    DBGCHK("The image list cannot be created");
    return -1;
  }
  int width = 0;
  int height = 0;
  ImageList_GetIconSize(list.m_hImageList, &width, &height);
  if (maskColour == static_cast<COLORREF>(-1)) maskColour = schemeColour(2);

  // The bitmap scaled to fit with its aspect kept, centred on the mask colour.
  HDC screen = GetDC(nullptr);
  HDC target = CreateCompatibleDC(screen);
  HDC source = CreateCompatibleDC(screen);
  HBITMAP fitted = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  HGDIOBJ oldTarget = SelectObject(target, fitted);
  HGDIOBJ oldSource = SelectObject(source, bitmap);
  RECT all{0, 0, width, height};
  HBRUSH mask = CreateSolidBrush(maskColour);
  FillRect(target, &all, mask);
  DeleteObject(mask);
  int drawWidth = width;
  // Fits the width first, then the height if that overflows. In a 16 x 16 list a 32 x 16 bitmap is
  // drawn 16 x 8, four rows down; a 16 x 32 one would be 32 high, so it is drawn 8 x 16.
  int drawHeight = info.bmWidth > 0 ? MulDiv(info.bmHeight, width, info.bmWidth) : height;
  if (drawHeight > height) {
    drawHeight = height;
    drawWidth = info.bmHeight > 0 ? MulDiv(info.bmWidth, height, info.bmHeight) : width;
  }
  StretchBlt(target, (width - drawWidth) / 2, (height - drawHeight) / 2, drawWidth, drawHeight,
             source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  // Both bitmaps must be out of their DCs before the image list can use the one and the caller the
  // other.
  SelectObject(source, oldSource);
  SelectObject(target, oldTarget);
  DeleteDC(source);
  DeleteDC(target);

  int used = -1;
  // An index inside the list replaces that image; a negative one or one past the end appends, so
  // the answer can differ from the index asked for.
  if (index >= 0 && index < ImageList_GetImageCount(list.m_hImageList)) {
    used = ImageList_Replace(list.m_hImageList, index, fitted, nullptr) != FALSE ? index : -1;
  } else {
    // The masked form makes the pixels of the mask colour transparent, the margins filled above
    // among them.
    used = masked ? ImageList_AddMasked(list.m_hImageList, fitted, maskColour)
                  : ImageList_Add(list.m_hImageList, fitted, nullptr);
  }
  DeleteObject(fitted);
  if (used < 0) DBGCHK("The bitmap cannot be added to the image list");
  return used;
}

int addBitmapResourceToImageList(CImageList& list, UINT bitmapId, HINSTANCE instance,
                                 COLORREF maskColour, bool masked, int index) {
  HBITMAP bitmap = LoadBitmapW(instance != nullptr ? instance : AfxGetResourceHandle(),
                               MAKEINTRESOURCEW(static_cast<WORD>(bitmapId)));
  if (bitmap == nullptr) return -1;
  const int used = addBitmapToImageList(list, bitmap, maskColour, masked, index);
  // The image list has its own copy by now.
  DeleteObject(bitmap);
  return used;
}

void resetDialogUtilsForTests() {
  {
    // The inner block ends the stack's lock before the rest is reset, so no two of these locks are
    // held together.
    WindowStack& stack = windowStack();
    std::lock_guard lock(stack.mutex);
    stack.windows.clear();
  }
  uiState().defaultOwner = nullptr;
  dialogDepth = 0;
  uiThreadId = 0;
  pressedEditWindow = nullptr;
  // Deletes the fonts, so no window may still use one; the next request reads the template again.
  dialogFonts().release();
  uiState().boldFont = true;
  MissingResources& missing = missingResources();
  std::lock_guard lock(missing.mutex);
  missing.templates.clear();
  missing.bitmaps.clear();
}

}  // namespace kfUiUtils
