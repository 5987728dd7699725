/*
 * Shows a message box whose style word selects the beep, the picture, the buttons and the default
 * answer, either modally or as a modeless window. During OnInitDialog, fillButtons turns the style
 * into a table of labels, results and visibility, and applyButtons then writes that table to the
 * controls. Answers from a button, Enter or a lost screen meet in endWith, which ends the modal
 * loop or stores the answer and posts WM_CLOSE. Text, caption, style and flags must be set before
 * the window is created, because initialisation reads them.
 */
#include "kfUiUtils/msgbox/MsgBoxDialog.h"

#include <algorithm>

#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfutils/TicTimer.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/kernel/Threads.h"
#include "shim/mfc/WinThread.h"
#include "zelutils/Logger.h"
#include "zelutils/MessageDisplay.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace kfUiUtils {
namespace {

constexpr int kButton1 = 0;
constexpr int kButton2 = 1;
constexpr int kButton3 = 2;
constexpr int kButton4 = 3;
constexpr int kButton5 = 4;
constexpr int kNoFocus = -1;

// The style packs one choice into each hex digit. 0x124 means button set 4 (Yes and No), icon 0x20
// (the question picture) and the second button, No, as default.
constexpr std::uint32_t kButtonSetMask = 0x0F;
constexpr std::uint32_t kIconMask = 0xF0;
constexpr std::uint32_t kDefaultButtonMask = 0xF00;
constexpr std::uint32_t kSecondButton = 0x100;
constexpr std::uint32_t kThirdButton = 0x200;

// A window's rectangle in its parent's client coordinates.
RECT placeInParent(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  // A null source window means screen coordinates, and the count of 2 maps both corners of the
  // rectangle. The result suits MoveWindow, which places a child in its parent's client
  // coordinates.
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

}  // namespace

CMsgBoxDialog::CMsgBoxDialog(CWnd* owner) : CDlgBase(kMsgBoxTemplates, owner, true) {
  hideBackButton();
  hideHomeButton();
  useCloseButton();
}

void CMsgBoxDialog::setText(const char16_t* text) {
  text_ = text != nullptr ? zelutils::CowString(text) : zelutils::CowString();
  // A static control takes a single ampersand as a shortcut mark, so "Save & exit" is stored as
  // "Save && exit" to show one.
  text_.replace(u"&", u"&&");
}

INT_PTR CMsgBoxDialog::DoModal() {
  // Remembered before the box takes the focus. The window may be destroyed while the box is up,
  // hence the IsWindow test before the focus goes back.
  HWND focus = ::GetFocus();
  const INT_PTR result = CDlgBase::DoModal();
  if (focus != nullptr && ::IsWindow(focus) != FALSE) ::SetFocus(focus);
  return result;
}

// ---- Initialisation ------------------------------------------------------------------

bool CMsgBoxDialog::OnInitDialog() {
  if (menuTag.isEmpty()) hideTitleMenu();
  CDlgBase::OnInitDialog();
  beep();
  showIconOrWiden();
  setCaption(caption.c_str());
  SetDlgItemText(kMsgBoxText, text_.c_str());
  layOutButtons();
  if (autoCloseMs > 0) {
    kfutils::startTicTimer(eventSink(), kMsgBoxAutoCloseTimer,
                           static_cast<std::uint32_t>(autoCloseMs));
  }
  // A window of this thread that still holds the capture would keep receiving the mouse input
  // meant for the box.
  if (::GetCapture() != nullptr) ::ReleaseCapture();
  return true;
}

void CMsgBoxDialog::beep() {
  if (style == 0xFFFFFFFFu) {
    ::MessageBeep(0xFFFFFFFFu);
    return;
  }
  const std::uint32_t icon = style & kIconMask;
  // Icon values up to 0x40, including 0 for no icon, are passed on as sound types; a larger one
  // such as 0x50 stays silent.
  if (icon <= 0x40) ::MessageBeep(icon);
}

void CMsgBoxDialog::showIconOrWiden() {
  int picture = 0;
  switch (style & kIconMask) {
    case 0x10:
      picture = kMsgBoxStopPicture;
      break;
    case 0x20:
      picture = kMsgBoxQuestionPicture;
      break;
    case 0x30:
      picture = kMsgBoxExclamationPicture;
      break;
    case 0x40:
      picture = kMsgBoxInformationPicture;
      break;
    default:
      break;
  }
  if (picture != 0) {
    showItem(picture, true);
    return;
  }
  // Without a picture the text takes the whole width, 10 pixels from each edge.
  HWND textControl = ::GetDlgItem(m_hWnd, kMsgBoxText);
  if (textControl == nullptr) return;
  RECT box{};
  // The outer window rectangle in client coordinates. Only the text's left and right edges are
  // taken from it: for a borderless box 240 wide they become 10 and 230, while top and bottom
  // stay.
  GetWindowRect(&box);
  ScreenToClient(&box);
  RECT text = placeInParent(textControl);
  text.left = box.left + 10;
  text.right = box.right - 10;
  ::MoveWindow(textControl, text.left, text.top, text.right - text.left, text.bottom - text.top,
               TRUE);
}

// ---- Buttons ------------------------------------------------------------------

void CMsgBoxDialog::layOutButtons() {
  fillButtons();
  applyButtons();
}

void CMsgBoxDialog::fillButtons() {
  // Clears the whole table first, so a slot that the style does not use keeps no label, result or
  // default mark from an earlier layout.
  for (Button& button : buttons_) button = Button{};
  auto set = [this](int index, const char* label, std::int32_t result) {
    buttons_[index].label = zelutils::translateText(label);
    buttons_[index].result = result;
    buttons_[index].show = SW_SHOW;
  };
  int focus = kNoFocus;
  // Marks a button without clearing earlier marks, so two can be default at once; the last call
  // decides the focus.
  auto makeDefault = [this, &focus](int index) {
    buttons_[index].isDefault = 1;
    focus = index;
  };
  const std::uint32_t defaultButton = style & kDefaultButtonMask;
  switch (style & kButtonSetMask) {
    case 0:
      set(kButton2, "Close", IDOK);
      makeDefault(kButton2);
      break;
    case 1:
      set(kButton4, "Ok", IDOK);
      set(kButton5, "Cancel", IDCANCEL);
      // Only 0x100 selects Cancel; other default values, such as 0x200, fall back to Ok.
      makeDefault(defaultButton == kSecondButton ? kButton5 : kButton4);
      break;
    case 2:
      set(kButton1, "Abort", IDABORT);
      set(kButton2, "Retry", IDRETRY);
      set(kButton3, "Ignore", IDIGNORE);
      makeDefault(defaultButton == kSecondButton  ? kButton2
                  : defaultButton == kThirdButton ? kButton3
                                                  : kButton1);
      break;
    case 3:
      set(kButton1, "Yes", IDYES);
      set(kButton2, "No", IDNO);
      set(kButton3, "Cancel", IDCANCEL);
      if (yesToAll) set(kButton4, "Yes to All", kAnswerYesToAll);
      if (noToAll) set(kButton5, "No to All", kAnswerNoToAll);
      if (defaultButton == 0) makeDefault(kButton1);
      if (defaultButton == kSecondButton) makeDefault(kButton2);
      if (defaultButton == kThirdButton) makeDefault(kButton3);
      // Without "No to All", Cancel is a default button too and has the focus.
      if (!noToAll) makeDefault(kButton3);
      break;
    case 4: {
      // Yes and No normally take buttons 4 and 5. One "to All" answer moves the whole set to
      // buttons 1, 2 and 3, in the order extra, Yes, No. With both, Yes and No stay on 4 and 5 and
      // the extras go to 1 and 3, which moveUnder aligns further down.
      int yes = kButton4;
      int no = kButton5;
      if (yesToAll && noToAll) {
        set(kButton1, "Yes to All", kAnswerYesToAll);
        set(kButton3, "No to All", kAnswerNoToAll);
      } else if (yesToAll || noToAll) {
        set(kButton1, yesToAll ? "Yes to All" : "No to All",
            yesToAll ? kAnswerYesToAll : kAnswerNoToAll);
        yes = kButton2;
        no = kButton3;
      }
      set(yes, "Yes", IDYES);
      set(no, "No", IDNO);
      makeDefault(defaultButton == kSecondButton ? no : yes);
      break;
    }
    case 5:
      set(kButton4, "Retry", IDRETRY);
      set(kButton5, "Cancel", IDCANCEL);
      // Here any default value other than 0 selects Cancel, so 0x205 gives Cancel although 0x201
      // gives Ok.
      makeDefault(defaultButton == 0 ? kButton4 : kButton5);
      break;
    // Sets 6 to 15 fill no slot and leave the focus at kNoFocus.
    default:
      break;
  }
  for (int index = 0; index < kMsgBoxButtonCount; ++index) {
    buttons_[index].window = ::GetDlgItem(m_hWnd, kMsgBoxButton1 + index);
    // The window stays null when the control is missing; moveUnder, applyButtons and onEnterKey
    // skip such a slot.
    if (buttons_[index].window == nullptr) getDlgItemChecked(kMsgBoxButton1 + index, false);
  }
  if ((style & kButtonSetMask) == 4) {
    // With both "to All" answers they stand right below Yes and No. With one,
    // the lower row keeps its three places: moved under Yes and No they would
    // overlap the "Yes" button between them.
    auto moveUnder = [this](int moved, int above) {
      if (buttons_[moved].window == nullptr || buttons_[above].window == nullptr) return;
      // Only the left edge comes from the button above; the moved one keeps its own top, width and
      // height.
      const RECT place = placeInParent(buttons_[moved].window);
      const RECT target = placeInParent(buttons_[above].window);
      ::MoveWindow(buttons_[moved].window, target.left, place.top, place.right - place.left,
                   place.bottom - place.top, TRUE);
    };
    if (yesToAll && noToAll) {
      moveUnder(kButton1, kButton4);
      moveUnder(kButton3, kButton5);
    }
    HWND textControl = ::GetDlgItem(m_hWnd, kMsgBoxText);
    HWND check = ::GetDlgItem(m_hWnd, kMsgBoxCheckBox);
    // With no check box to show, the text grows down over its place: a text top of 20 and a check
    // box bottom of 120 give a height of 100. This has to run before applyButtons, which clears
    // checkBox.
    if (!checkBox && textControl != nullptr && check != nullptr) {
      const RECT text = placeInParent(textControl);
      const RECT below = placeInParent(check);
      ::MoveWindow(textControl, text.left, text.top, text.right - text.left,
                   below.bottom - text.top, TRUE);
    }
  }
  // Kept for applyButtons, which sets the focus only after the buttons have been shown.
  focusButton_ = focus;
}

void CMsgBoxDialog::applyButtons() {
  for (const Button& button : buttons_) {
    if (button.window == nullptr) continue;
    ::SetWindowTextW(button.window, button.label.c_str());
    ::ShowWindow(button.window, button.show);
    ::SendMessageW(button.window, BM_SETSTYLE,
                   button.isDefault == 1 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    // Reads the current style so that only the tab stop bit changes: shown buttons get it, the
    // others lose it.
    const LONG windowStyle = GetWindowLongW(button.window, GWL_STYLE);
    ::SetWindowLongW(button.window, GWL_STYLE,
                     button.show == SW_SHOW ? (windowStyle | WS_TABSTOP)
                                            : (windowStyle & ~static_cast<LONG>(WS_TABSTOP)));
    if (lockButtons) ::EnableWindow(button.window, FALSE);
  }
  if (focusButton_ != kNoFocus) focusItem(kMsgBoxButton1 + focusButton_);
  if (checkBox) {
    showItem(kMsgBoxCheckBox, true);
    // Up to here the flag asks for the check box to be shown; from here on it holds the tick,
    // which the click handler in onMessage updates. Clearing it makes an untouched box read as
    // unticked.
    checkBox = false;
  }
  if (lockButtons) enableItem(IDCANCEL, false);
}

int CMsgBoxDialog::onEnterKey() {
  // Goes by slot order, so the lowest marked button answers when more than one is default. The
  // return value is 0 when no button took the key.
  for (const Button& button : buttons_) {
    if (button.window != nullptr && button.isDefault == 1) {
      endWith(button.result);
      return 1;
    }
  }
  return 0;
}

// ---- Ends ------------------------------------------------------------------

void CMsgBoxDialog::onScreenLost() {
  // The answer is derived from the style and takes the same way out as a pressed button, so nobody
  // waits for a box that cannot be seen.
  const std::int32_t answer = zelutils::unseenBoxAnswer(style);
  zelutils::logW(u"Nobody sees the box \"%s\": answered %d", caption.c_str(), answer);
  endWith(answer);
}

void CMsgBoxDialog::endWith(std::int32_t result) {
  if (isInModalLoop()) {
    EndDialog(result);
    return;
  }
  // Posted rather than sent, so the window, and with autoDelete_ the object itself, is not
  // destroyed while the calling handler is still running.
  closeResult_ = result;
  PostMessage(WM_CLOSE);
}

void CMsgBoxDialog::onClose() {
  // The modal loop ends only through EndDialog.
  if (isInModalLoop()) return;
  // A result of 0 means still unanswered, so one already set is kept. Without an answer from
  // endWith, closing the box counts as IDCANCEL.
  if (modalResult() == 0) setModalResult(closeResult_ != 0 ? closeResult_ : IDCANCEL);
  DestroyWindow();
}

void CMsgBoxDialog::onTick(WPARAM id) {
  if (id != static_cast<WPARAM>(kMsgBoxAutoCloseTimer)) return;
  // Zeroed so that the WM_DESTROY handler does not stop the timer a second time.
  autoCloseMs = 0;
  kfutils::stopTicTimer(eventSink(), kMsgBoxAutoCloseTimer);
  OnOK();
}

void CMsgBoxDialog::showSecondLine(const char16_t* text) {
  HWND line = ::GetDlgItem(m_hWnd, kMsgBoxSecondLine);
  if (line == nullptr) return;
  if (::IsWindowVisible(line) == FALSE) ::ShowWindow(line, SW_SHOW);
  ::SetWindowTextW(line, text);
  Invalidate();
  // Paints at once, so the new line appears even if the sender goes on working without handling
  // messages.
  UpdateWindow();
}

bool CMsgBoxDialog::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_DESTROY:
      if (autoCloseMs > 0) kfutils::stopTicTimer(eventSink(), kMsgBoxAutoCloseTimer);
      // The loop of a modeless box looks at it after each message: one more
      // wakes it when the box goes without a message of its own (its owner
      // destroyed).
      if (!isInModalLoop()) PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
      break;
    case kfutils::TicTimer::kTimerMessage:
      onTick(wParam);
      result = 0;
      return true;
    case kMessageSecondLine:
      // The pointer is used while the message is handled, so the sender must keep the text alive
      // until then; SendMessage does this by waiting.
      showSecondLine(reinterpret_cast<const char16_t*>(lParam));
      result = 1;
      return true;
    case WM_CLOSE:
      onClose();
      result = 0;
      return true;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // BN_CLICKED is 0, so the IDOK that the dialog manager produces for Enter passes this test
      // as well as real clicks.
      if (HIWORD(wParam) != BN_CLICKED) break;
      if (id >= kMsgBoxButton1 && id < kMsgBoxButton1 + kMsgBoxButtonCount) {
        // A hidden button (Enter on its left-over focus) answers nothing.
        const Button& button = buttons_[id - kMsgBoxButton1];
        if (button.show == SW_SHOW) endWith(button.result);
        result = 0;
        return true;
      }
      if (id == IDOK && std::none_of(buttons_.begin(), buttons_.end(), [](const Button& button) {
            return button.window != nullptr && button.show == SW_SHOW;
          })) {
        // Enter on a box without buttons (the dialog manager's IDOK, as the
        // themed buttons are no push buttons) answers nothing either.
        result = 0;
        return true;
      }
      if (id == kMsgBoxCheckBox) {
        // Copies the tick into the public flag at each click, so the caller can read it without
        // the control.
        checkBox = IsDlgButtonChecked(kMsgBoxCheckBox) == BST_CHECKED;
        result = 0;
        return true;
      }
      // The help command is swallowed here and does not reach the base class.
      if (id == static_cast<int>(kCommandHelp)) {
        result = 0;
        return true;
      }
      break;
    }
    default:
      break;
  }
  return CDlgBase::onMessage(message, wParam, lParam, result);
}

// ---- The modeless box ------------------------------------------------------------------

CModelessMsgBoxDialog::CModelessMsgBoxDialog(CWnd* owner, const zelutils::CowString& text,
                                             const zelutils::CowString& caption,
                                             std::uint32_t style, std::int32_t autoCloseMs,
                                             bool yesToAll, bool noToAll, bool autoDelete)
    : CMsgBoxDialog(owner), autoDelete_(autoDelete) {
  // The fields come before Create, because creating the dialog runs OnInitDialog, which lays out
  // the box from them.
  setText(text.c_str());
  this->caption = caption;
  this->style = style;
  this->autoCloseMs = autoCloseMs;
  this->yesToAll = yesToAll;
  this->noToAll = noToAll;
  keepOffWindowStack();
  created_ = Create(availableTemplateId(kMsgBoxTemplates, AfxGetResourceHandle()), owner);
  // Marks the box as unanswered; onClose replaces a 0 with the final result.
  setModalResult(0);
  // After a failed Create there is no window to raise or show, and created_ stays false.
  if (!created_) return;
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ShowWindow(SW_SHOW);
  UpdateWindow();
}

void CModelessMsgBoxDialog::PostNcDestroy() {
  // Runs as the window's last step, so no member may be touched afterwards. With autoDelete_ the
  // object must come from new, and its owner cannot read a result from it once the box has closed.
  if (autoDelete_) delete this;
}

}  // namespace kfUiUtils
