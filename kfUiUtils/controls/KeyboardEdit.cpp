/*
 * Extends a plain edit with a required-field frame, an eye button that shows or hides a password,
 * its own context menu and single-line pasting. Window messages drive it: text changes update a
 * blank flag that the paint step reads, size changes place the eye again, and a click on the eye
 * swaps the password character. The character taken away is kept in one process-wide value. Focus
 * changes are posted to the parent window.
 */
#include "kfUiUtils/controls/KeyboardEdit.h"

#include <atomic>
#include <string>

#include "kfUiUtils/controls/ZelButton.h"
#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/controls/ZelMenu.h"
#include "kfUiUtils/dialogs/DlgPainter.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/dialogs/ToolkitMessages.h"
#include "kfUiUtils/dialogs/WndFuncs.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Memory.h"
#include "shim/mfc/GdiWrappers.h"
#include "shim/mfc/WinThread.h"
#include "shim/user/Clipboard.h"
#include "shim/user/Resources.h"
#include "zelutils/win/WindowTranslation.h"
#include "zelutils/zeltext/TextUtils.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace kfUiUtils {
namespace {

// The context menu's commands.
constexpr UINT kMenuCopy = 15;
constexpr UINT kMenuCut = 16;
constexpr UINT kMenuDelete = 17;
constexpr UINT kMenuPaste = 26;
constexpr UINT kMenuSelectAll = 31;

// Shared by the edits of the process: written when one reveals its text, read when one hides it
// again.
std::atomic<char16_t> gSavedPasswordCharacter{0};

// The eye bitmap while the text is hidden: the light eye in colour scheme 0,
// the dark one otherwise; while it is shown, the other one.
const BitmapSet& eyeBitmaps(bool textShown) {
  // The comparison flips the choice when the text is shown: scheme 0 hidden gives true != false,
  // light; scheme 0 shown gives true != true, dark; scheme 3 shown gives false != true, light.
  const bool light = (getThemeNumber() == 0) != textShown;
  return light ? kLightEyeBitmaps : kDarkEyeBitmaps;
}

// Null, empty and whitespace-only text all count as blank.
bool blank(const char16_t* text) {
  if (text == nullptr) return true;
  for (; *text != 0; ++text) {
    if (!zelutils::isWhiteSpace(*text)) return false;
  }
  return true;
}

bool clipboardOffersText() {
  // When another program holds the clipboard open this answers false, and the menu then shows
  // Paste greyed.
  if (!OpenClipboard(nullptr)) return false;
  bool offers = false;
  for (UINT format = EnumClipboardFormats(0); format != 0 && !offers;
       format = EnumClipboardFormats(format)) {
    offers = format == CF_TEXT || format == CF_OEMTEXT || format == CF_UNICODETEXT;
  }
  CloseClipboard();
  return offers;
}

// The clipboard's text put back as one line: every CR and LF taken out. The
// text is read as UTF-16 (the clipboard makes it from 8-bit text too) and
// stored back as such.
void removeLineBreaksFromClipboard(HWND owner) {
  // The clipboard is opened for a real window because EmptyClipboard makes that window the owner,
  // and SetClipboardData fails without one.
  if (!OpenClipboard(owner)) return;
  if (const auto* data = static_cast<const char16_t*>(GetClipboardData(CF_UNICODETEXT))) {
    // Copied before EmptyClipboard, which frees the data the pointer refers to. Emptying also
    // drops the other formats, so only the cleaned text remains.
    std::u16string text(data);
    std::erase_if(text, [](char16_t c) { return c == u'\r' || c == u'\n'; });
    EmptyClipboard();
    // Room for the terminator as well: "ab" takes (2 + 1) * 2 = 6 bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
    if (HLOCAL block = LocalAlloc(LMEM_FIXED, bytes)) {
      std::char_traits<char16_t>::copy(static_cast<char16_t*>(block), text.c_str(),
                                       text.size() + 1);
      // From here the block belongs to the system and must not be freed. LMEM_FIXED is what lets
      // the handle be used as a pointer above.
      SetClipboardData(CF_UNICODETEXT, block);
    }
  }
  CloseClipboard();
}

}  // namespace

namespace detail {
void forgetSavedPasswordCharacter() { gSavedPasswordCharacter = 0; }
}  // namespace detail

zelutils::CowString getWindowTextString(HWND window) {
  zelutils::CowString text;
  zelutils::getWindowText(window, text);
  return text;
}

CKeyboardEdit::CKeyboardEdit(bool ownedByWindow) : ownedByWindow_(ownedByWindow) {}

CKeyboardEdit::~CKeyboardEdit() = default;

void CKeyboardEdit::PostNcDestroy() {
  // An edit made with ownedByWindow must therefore come from new and must not be used after its
  // window is gone.
  if (ownedByWindow_) delete this;
}

// The format is ignored. The kind has no visible effect here, so only a change of the required
// flag repaints, and only when a window exists already.
void CKeyboardEdit::setInputKind(std::int32_t kind, const InputFormat& /*format*/, bool required) {
  if (kind != inputKind_) inputKind_ = kind;
  if (required == required_) return;
  required_ = required;
  // The frame follows at once.
  if (IsWindow()) InvalidateRect(nullptr, false);
}

void CKeyboardEdit::setTextState(const char16_t* text) { textState_ = blank(text) ? 1 : 0; }

void CKeyboardEdit::validate() {
  setTextState(getWindowTextString(m_hWnd).c_str());
  InvalidateRect(nullptr, false);
}

bool CKeyboardEdit::showsRequiredFrame() const {
  // Two separate grounds: an enabled, writable field that is empty, or text found blank earlier.
  // Three spaces have length 3 and fail the first test, but the blank flag still brings the frame.
  // That flag counts for disabled and read-only fields too.
  if (!required_) return false;
  const bool writable = (GetStyle() & ES_READONLY) == 0;
  return (IsWindowEnabled() && writable && GetWindowTextLength() == 0) || textState_ == 1;
}

void CKeyboardEdit::PreSubclassWindow() {
  CEdit::PreSubclassWindow();
  placeEyeButton();
  validate();
}

void CKeyboardEdit::placeEyeButton() {
  // Revealing the text takes the password style away, so an existing button is enough to go on;
  // otherwise a revealed field would no longer move its eye on resizing.
  if ((GetStyle() & ES_PASSWORD) == 0 && eyeButton_ == nullptr) return;
  if (eyeButton_ == nullptr) {
    // Loaded here only to learn the width. On failure the edit works without an eye, and the next
    // move or size tries again.
    const BitmapSet& hidden = eyeBitmaps(false);
    CBitmap bitmap;
    BITMAP info{};
    if (!loadBitmapOfClass(bitmap, hidden) || !bitmap.GetBitmap(&info) || info.bmWidth <= 0) {
      return;
    }
    eyeButtonWidth_ = info.bmWidth;
    // Keeps the edit's own painting from covering the button.
    ModifyStyle(0, WS_CLIPCHILDREN);
    eyeButton_ = std::make_unique<CZelButton>();
    eyeButton_->setKind(0);
    eyeButton_->setBitmapPlacement(0);
    eyeButton_->setFocusStyle(0);
    eyeButton_->setBitmap(hidden, nullptr, -1);
    eyeButton_->setBackgroundColour(schemeColour(2));
    const DWORD visible = IsWindowEnabled() ? WS_VISIBLE : 0;
    if (!eyeButton_->Create(u"", WS_CHILD | BS_OWNERDRAW | visible, RECT{0, 0, 0, 0}, this,
                            kEyeButtonId)) {
      // A leftover object without a window would be taken for a finished button by later calls.
      eyeButton_.reset();
      return;
    }
  }
  RECT client{};
  GetClientRect(&client);
  // With a client width of 200 and a bitmap 24 wide, the button starts at 168 and is 32 wide. The
  // right margin, passed in the high word, is 36, so text ends 4 pixels before the button.
  eyeButton_->MoveWindow(client.right - eyeButtonWidth_ - 8, 0, eyeButtonWidth_ + 8, client.bottom);
  eyeButton_->Invalidate();
  SendMessage(EM_SETMARGINS, EC_RIGHTMARGIN, MAKELONG(0, eyeButtonWidth_ + 12));
}

void CKeyboardEdit::toggleEye() {
  // Names the state after the toggle: a password style now means the text is hidden and is about
  // to be shown. This relies on the style following the password character.
  const bool textShown = (GetStyle() & ES_PASSWORD) != 0;
  if (textShown) {
    // Has to be read before the next line clears it, or hiding the text again would have no
    // character to restore.
    gSavedPasswordCharacter = static_cast<char16_t>(SendMessage(EM_GETPASSWORDCHAR));
    SendMessage(EM_SETPASSWORDCHAR, 0);
  } else {
    SendMessage(EM_SETPASSWORDCHAR, gSavedPasswordCharacter.load());
  }
  Invalidate();
  if (eyeButton_ != nullptr) {
    eyeButton_->setBitmap(eyeBitmaps(textShown), nullptr, -1);
    eyeButton_->Invalidate();
    eyeButton_->UpdateWindow();
  }
}

void CKeyboardEdit::showContextMenu(POINT screen) {
  if (CWnd* parent = GetParent()) {
    // Asks the dialog to move the focus to this edit; being posted, the request does not take
    // effect before the code below has read the selection.
    parent->PostMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_hWnd), 1);
  }
  int start = 0;
  int end = 0;
  GetSel(start, end);
  const bool noSelection = start == end;
  const bool readOnly = (GetStyle() & ES_READONLY) != 0;
  const bool canPaste = clipboardOffersText();
  auto flags = [](bool disabled) { return MF_STRING | (disabled ? MF_GRAYED : 0); };

  CZelMenu menu;
  // Commands that change the text need a writable field; Copy needs only a selection.
  menu.appendItem(flags(noSelection || readOnly), kMenuCut,
                  zelutils::translateText("Cut@@menuEdit").c_str());
  menu.appendItem(flags(noSelection), kMenuCopy, zelutils::translateText("Copy").c_str());
  menu.appendItem(flags(!canPaste || readOnly), kMenuPaste,
                  zelutils::translateText("Paste@@menuEdit").c_str());
  menu.appendItem(flags(noSelection || readOnly), kMenuDelete,
                  zelutils::translateText("Delete").c_str());
  menu.appendSeparator(0);
  menu.appendItem(flags(GetWindowTextLength() == 0), kMenuSelectAll,
                  zelutils::translateText("Select All").c_str());

  // The menu returns the chosen command instead of sending it, and 0 when dismissed, which falls
  // to the default. Paste goes through WM_PASTE and so gets its line breaks removed as well.
  switch (static_cast<UINT>(
      trackMenuPaused(menu, TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, this))) {
    case kMenuCopy:
      SendMessage(WM_COPY);
      break;
    case kMenuCut:
      SendMessage(WM_CUT);
      break;
    case kMenuDelete:
      SendMessage(WM_CLEAR);
      break;
    case kMenuPaste:
      SendMessage(WM_PASTE);
      break;
    case kMenuSelectAll:
      SendMessage(EM_SETSEL, 0, -1);
      break;
    default:
      break;
  }
}

bool CKeyboardEdit::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_PAINT:
      result = Default();
      drawFrame3D(m_hWnd, false, showsRequiredFrame());
      return true;
    case WM_SETTEXT:
      // Judged from the incoming text, because the window still holds the old one until Default()
      // has run.
      setTextState(reinterpret_cast<const char16_t*>(lParam));
      InvalidateRect(nullptr, false);
      result = Default();
      return true;
    case WM_PASTE:
      // Must come before the default paste, which reads the clipboard: "ab", CR, LF, "cd" arrives
      // as "abcd".
      removeLineBreaksFromClipboard(m_hWnd);
      result = Default();
      return true;
    case WM_ENABLE:
      validate();
      if (eyeButton_ != nullptr) eyeButton_->ShowWindow(wParam != 0 ? SW_SHOW : SW_HIDE);
      result = Default();
      return true;
    case WM_COMMAND:
      // The edit is the eye button's parent, so the click arrives here. Other commands go on to
      // the base class.
      if (LOWORD(wParam) == kEyeButtonId && HIWORD(wParam) == BN_CLICKED) {
        toggleEye();
        result = 0;
        return true;
      }
      break;
    case WM_CONTEXTMENU:
      showContextMenu({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      result = 0;
      return true;
    case WM_CHAR: {
      result = Default();
      // The start of the text in view, the caret where it was.
      int start = 0;
      int end = 0;
      GetSel(start, end);
      // Moving the caret to 0 scrolls the text back; the second call restores the selection read
      // after the character was handled.
      SetSel(0, 0);
      SetSel(start, end);
      return true;
    }
    case WM_MOVE:
    case WM_SIZE:
      result = Default();
      placeEyeButton();
      return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      result = Default();
      if (CWnd* parent = GetParent()) {
        parent->PostMessage(kMessageKeyboardEditFocus, message == WM_SETFOCUS ? 1 : 0,
                            reinterpret_cast<LPARAM>(m_hWnd));
      }
      return true;
    case WM_LBUTTONDOWN:
      // A tap-and-hold leads to the context menu and nothing else.
      result = isTapAndHold(m_hWnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)) ? 0 : Default();
      return true;
    default:
      if (message == kMessageSetInputKind) {
        // The high word becomes the first value and the low word the second: 0x00020005 gives 2
        // and 5. A kind set by message always marks the field as required.
        const auto format = static_cast<DWORD>(lParam);
        setInputKind(
            static_cast<std::int32_t>(wParam),
            {static_cast<std::int32_t>(HIWORD(format)), static_cast<std::int32_t>(LOWORD(format))},
            true);
        result = 1;
        return true;
      }
      if (message == kMessageGetInputKind) {
        result = getInputKind();
        return true;
      }
      break;
  }
  return CEdit::onMessage(message, wParam, lParam, result);
}

CWnd::Reflect CKeyboardEdit::onReflected(UINT message, WPARAM wParam, LPARAM lParam,
                                         LRESULT& result) {
  // Typing does not pass through WM_SETTEXT, so this notification keeps the blank flag and the
  // frame in step with it.
  if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) {
    validate();
    return Reflect::HandledPassOn;
  }
  return CEdit::onReflected(message, wParam, lParam, result);
}

}  // namespace kfUiUtils
