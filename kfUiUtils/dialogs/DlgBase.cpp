/*
 * Carries a toolkit dialog from template choice to its end: it builds the title bar, filters
 * input, repaints and relays the layout, and closes in step with its child dialogs. OnInitDialog
 * attaches and fills the title bar and starts a timer; when that fires the dialog counts as shown,
 * and presses on buttons begin to act a double-click time later. Input passes PreTranslateMessage
 * first, where early presses are dropped and keys turn into hook calls or posted commands, and the
 * commands then arrive in onMessage or OnCommand. A child dialog reports its start and end to its
 * parent window, whose count holds back OnOK and OnCancel until it is zero.
 */
#include "kfUiUtils/dialogs/DlgBase.h"

#include <algorithm>

#include "kfUiUtils/controls/AutoDeleteButton.h"
#include "kfUiUtils/controls/ZelButton.h"
#include "kfUiUtils/controls/ZelComboBox.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/dialogs/WaitCursor.h"
#include "kfUiUtils/dialogs/WndFuncs.h"
#include "kfUiUtils/keyboard/KeyboardBkgndDlg.h"
#include "kfUiUtils/keyboard/KeyboardSetup.h"
#include "kfUiUtils/msgbox/MsgBoxDisp.h"
#include "kfutils/ProductIdentity.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/kernel/Time.h"
#include "shim/mfc/GdiWrappers.h"
#include "shim/mfc/Menu.h"
#include "shim/mfc/WinThread.h"
#include "zelutils/DbgChk.h"
#include "zelutils/Logger.h"
#include "zelutils/win/WindowTranslation.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace kfUiUtils {
namespace {

// Bit 29 of a key message's lParam is the context code, set while Alt is held down.
constexpr LPARAM kAltContextBit = 1 << 29;

// The title-bar buttons' bitmaps.
constexpr BitmapSet kOkBitmaps{11006, 13007, 11007};
constexpr BitmapSet kOkHomeBitmaps{11012, 13012, 11013};
constexpr BitmapSet kCloseBitmaps{11002, 13003, 11003};
constexpr BitmapSet kHomeBitmaps{11010, 13011, 11011};
constexpr BitmapSet kBackBitmaps{11004, 13005, 11005};
constexpr BitmapSet kExtraButtonBitmaps{13742, 13743, 13744};

// Takes the system form of a key message only with the Alt bit clear, as it comes for F10 or when
// no window has the focus. Alt+Left is therefore no arrow key to this dialog and goes on to the
// base class.
bool isKeyMessage(const MSG& message, UINT plain, UINT system) {
  return message.message == plain ||
         (message.message == system && (message.lParam & kAltContextBit) == 0);
}

// The keys that press a button: Return and Escape wherever the focus is,
// Space and Backspace unless a text field has it (there they type).
bool isPressingKey(WPARAM key, HWND focus) {
  if (key == VK_RETURN || key == VK_ESCAPE) return true;
  if (key != VK_SPACE && key != VK_BACK) return false;
  const std::int32_t kind = classifyWindow(focus);
  if (kind == ControlKindEdit || kind == ControlKindComboBox) return false;
  // The edit field of a combo box is its child.
  HWND parent = focus != nullptr ? ::GetParent(focus) : nullptr;
  // Without a parent there is no combo box the window could belong to, so the key counts as a
  // press.
  return parent == nullptr || classifyWindow(parent) != ControlKindComboBox;
}

}  // namespace

// ---- Construction ------------------------------------------------------------------

CDlgBase::CDlgBase(const TemplateIdSet& templates, CWnd* parent, bool counted)
    : CDialog(availableTemplateId(templates, AfxGetResourceHandle()), parent),
      painter_(std::make_unique<DlgPainter>()),
      counted_(counted),
      templates_(templates),
      screenClass_(getScreenClass()),
      resourceInstance_(AfxGetResourceHandle()) {
  // The parent is told at construction, before this dialog has a window, so its OK or Cancel waits
  // from now on. wParam names the parent itself because childDialogMessage ignores a message that
  // carries another handle. One message with lParam 0 has to follow for this one with 1.
  if (parent != nullptr && parent->m_hWnd != nullptr) {
    parentWindow_ = parent->m_hWnd;
    ::SendMessageW(parentWindow_, kMessageChildDialog, reinterpret_cast<WPARAM>(parentWindow_), 1);
  }
}

CDlgBase::~CDlgBase() {
  // A sink that is still null means OnInitDialog never made one, so no window of this dialog gave
  // the parent its count back in WM_DESTROY. Sending here in the other case too would lower the
  // count twice.
  if (sink_ == nullptr && parentWindow_ != nullptr && ::IsWindow(parentWindow_) != FALSE) {
    ::SendMessageW(parentWindow_, kMessageChildDialog, reinterpret_cast<WPARAM>(parentWindow_), 0);
  }
  // The window goes before the title bar's items and the painter it uses.
  if (m_hWnd != nullptr) DestroyWindow();
  deleteReleasedButtons();
  sink_.reset();
}

// Changes flags that buildTitleButtons reads, so it has an effect only before OnInitDialog.
// closeStyle_ is left alone: with it set, the close button still takes 'Z' and OK stands at 'Y'.
void CDlgBase::showOkButtonOnly() {
  okFlag_ = true;
  okHomeFlag_ = false;
  homeFlag_ = false;
  homeWhenNested_ = false;
  secondOkFlag_ = false;
  backStyle_ = false;
}

void CDlgBase::addExtraTitleButton(char letter) {
  titlebar_.addButton(letter, nullptr, kCommandExtraTitleButton, kExtraButtonBitmaps,
                      AfxGetResourceHandle());
  // A new item has no place until the bar is laid out again. Its press comes back as
  // kCommandExtraTitleButton, which OnCommand hands to onCommand50073.
  titlebar_.layout(this, getDialogFont(), 0);
}

// ---- Title-bar menu -------------------------------------------------------------------

int CDlgBase::titleMenuInsertionPoint() {
  // New entries go above Help and above the separator in front of it: with the separator at 4 and
  // Help at 5 the answer is 4. Without Help the answer is -1, the position addHelpEntry also uses
  // to add at the end.
  const int help = titlebar_.findMenuCommand('A', kCommandHelp);
  if (help < 0) return -1;
  // Help stands first, so it gets its separator now and moves to position 1. The new entry goes in
  // at 0, above both.
  if (help == 0) {
    titlebar_.insertMenuSeparator('A', 0);
    return 0;
  }
  HMENU menu = titlebar_.itemMenu('A');
  const bool separatorBefore = (GetMenuState(menu, help - 1, MF_BYPOSITION) & MF_SEPARATOR) != 0;
  return separatorBefore ? help - 1 : help;
}

void CDlgBase::appendTitleMenuItem(const char16_t* text, UINT command) {
  if (!titlebar_.hasItem('A')) return;
  titlebar_.insertMenuString('A', titleMenuInsertionPoint(), text, command);
}

void CDlgBase::appendTitleMenuSeparator() {
  if (!titlebar_.hasItem('A')) return;
  titlebar_.insertMenuSeparator('A', titleMenuInsertionPoint());
}

void CDlgBase::removeTitleMenuItem(int position) { titlebar_.deleteMenuEntry('A', position); }

int CDlgBase::findTitleMenuItem(UINT command) const {
  return titlebar_.findMenuCommand('A', command);
}

bool CDlgBase::checkTitleMenuItem(UINT command, bool check) {
  return titlebar_.checkMenuCommand('A', command, check);
}

// Deletes the entries from position first on, sparing the last keep ones and Help. With six
// entries, the separator at 4, Help at 5, first 1 and keep 0, positions 3, 2 and 1 go, and entry
// 0, the separator and Help remain.
void CDlgBase::trimTitleMenu(int first, int keep) {
  HMENU menu = titlebar_.itemMenu('A');
  if (menu == nullptr) return;
  const int count = GetMenuItemCount(menu);
  const int help = titlebar_.findMenuCommand('A', kCommandHelp);
  // Runs from the end down, because a deletion shifts only the positions behind it. That keeps the
  // remaining positions, and the one found for Help, valid through the loop.
  for (int position = count - 1 - keep; position >= first; --position) {
    if (position == help) continue;
    // The entry before Help is spared only while something may remain above it. With first at 0 it
    // goes too, so that Help does not end up under a leading separator.
    if (first > 0 && help > 0 && position == help - 1) continue;
    DeleteMenu(menu, static_cast<UINT>(position), MF_BYPOSITION);
  }
}

void CDlgBase::setCaption(const char16_t* text) {
  SetWindowText(text);
  if (captionFlag_) titlebar_.setCaptionText(text);
}

void CDlgBase::updateKeyboardIndicator() {
  // The class name is compared as it is spelled here, so it has to agree with the name the
  // window's class is registered under. Without such a window the empty bitmap is chosen.
  HWND keyboard = FindWindowW(u"Keybord Window", nullptr);
  const bool letters = keyboard != nullptr && ::SendMessageW(keyboard, WM_COMMAND, 7, 0) != 0;
  titlebar_.setButtonBitmapName('R', letters ? u"IDB_ALPHAKEY" : u"IDB_TITLEBAR_EMPTY",
                                AfxGetResourceHandle());
}

// ---- Child controls -----------------------------------------------------------------

CWnd* CDlgBase::getDlgItemChecked(int id, bool report) const {
  CWnd* control = GetDlgItem(id);
  if (control == nullptr) {
    CString text;
    GetWindowText(text);
    zelutils::logW(u"GetDlgItem failed for window:'%s' and ID:%u", text.GetString(),
                   static_cast<unsigned>(id));
    // The log line above is written in either case. showItem passes false, so showing or hiding an
    // absent control raises no check.
    if (report) DBGCHK("GetDlgItem failed");
  }
  return control;
}

bool CDlgBase::getItemTextString(int id, zelutils::CowString& text) const {
  CWnd* control = getDlgItemChecked(id, true);
  // On failure the caller's text keeps the value it had.
  if (control == nullptr) return false;
  CString read;
  control->GetWindowText(read);
  text = read.GetString();
  return true;
}

int CDlgBase::getItemText(int id, char16_t* buffer, int size) const {
  CWnd* control = getDlgItemChecked(id, true);
  return control != nullptr ? control->GetWindowText(buffer, size) : 0;
}

// The result is the control's earlier state, not success: true when it was disabled before the
// call. showItem likewise answers whether the control was visible before. An absent control gives
// false in both.
bool CDlgBase::enableItem(int id, bool enable) {
  CWnd* control = getDlgItemChecked(id, true);
  return control != nullptr && control->EnableWindow(enable);
}

bool CDlgBase::showItem(int id, bool show) {
  CWnd* control = getDlgItemChecked(id, false);
  return control != nullptr && control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

int CDlgBase::sendGetCheck(int id) const {
  CWnd* control = getDlgItemChecked(id, true);
  return control != nullptr ? static_cast<int>(control->SendMessage(BM_GETCHECK)) : 0;
}

bool CDlgBase::focusItem(int id) {
  CWnd* control = getDlgItemChecked(id, true);
  // With lParam 1, WM_NEXTDLGCTL takes a window handle in wParam and moves the default-button mark
  // along with the focus, which a bare SetFocus would not do. It is posted, so the focus moves
  // after the current message is done.
  return control != nullptr &&
         PostMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), 1);
}

void CDlgBase::setItemTextQuiet(int id, const char16_t* text) {
  if (HWND control = ::GetDlgItem(m_hWnd, id)) ::SetWindowTextW(control, text);
}

bool CDlgBase::hideItems(const int* ids, int count) {
  return applyToItems(m_hWnd, ids, count, static_cast<int>(ItemsMode::Hide));
}

void CDlgBase::ddxTextCopy(CDataExchange* exchange, int id, const zelutils::CowString& text) {
  // DDX_Text needs a string it may write to. When the exchange saves, the control's text lands in
  // this local copy and is dropped, so the pair only ever fills the control.
  CString copy(text.c_str());
  DDX_Text(exchange, id, copy);
}

std::int32_t CDlgBase::messageBox(const zelutils::CowString& text,
                                  const zelutils::CowString& caption, std::uint32_t style,
                                  const MessageBoxOptions& options) {
  return messageBoxWithOptions(m_hWnd, text, caption, style, options);
}

// ---- Initialisation ------------------------------------------------------------------

void CDlgBase::createEventSink() { sink_ = std::make_shared<kfutils::WindowsEventSink>(m_hWnd); }

bool CDlgBase::hasDialogParent() {
  // Asks the ancestors from the nearest up until one gives an answer of zero or more; a negative
  // answer passes the question to the next one. The walk ends with false at the first window that
  // has no permanent object in this program.
  for (HWND ancestor = ::GetParent(m_hWnd); ancestor != nullptr; ancestor = ::GetParent(ancestor)) {
    if (CWnd::FromHandlePermanent(ancestor) == nullptr) break;
    const LRESULT answer = ::SendMessageW(ancestor, kMessageIsToolkitDialog, 0, 0);
    if (answer >= 0) return answer != 0;
  }
  return false;
}

void CDlgBase::buildTitleButtons() {
  HINSTANCE instance = AfxGetResourceHandle();
  // 'Z' is kept free for the close or back button when either style is set, and the OK buttons
  // then take 'Y'.
  const char inner = closeStyle_ || backStyle_ ? 'Y' : 'Z';
  if (okFlag_) titlebar_.addButton(inner, nullptr, IDOK, kOkBitmaps, instance);
  if (okHomeFlag_) titlebar_.addButton(inner, nullptr, kCommandOkHome, kOkHomeBitmaps, instance);
  if (secondOkFlag_) titlebar_.addButton(inner, nullptr, IDOK, kOkBitmaps, instance);
  if (closeStyle_) {
    titlebar_.addButton('Z', nullptr, IDCANCEL, kCloseBitmaps, instance);
  } else {
    // Home yields to an OK button that already stands at 'Z'.
    if ((homeFlag_ || homeWhenNested_) && !titlebar_.hasItem('Z')) {
      titlebar_.addButton('Z', nullptr, kCommandHome, kHomeBitmaps, instance);
    }
    // Back appears only from the third open dialog on. It takes 'Z' unless Home got there first,
    // in which case it goes to 'Y'.
    if (backStyle_ && depthAtInit_ > 2) {
      titlebar_.addButton(titlebar_.hasItem('Z') ? 'Y' : 'Z', nullptr, IDCANCEL, kBackBitmaps,
                          instance);
    }
  }
  // No flag produced a button, so a back button is added as the way out. It sends IDCANCEL, which
  // also gives onEscapeKey a command to find.
  if (!titlebar_.hasItem('Y') && !titlebar_.hasItem('Z')) {
    titlebar_.addButton('Z', nullptr, IDCANCEL, kBackBitmaps, instance);
  }
  if (menuFlag_) {
    if (kfutils::AppResourceProvider* provider = kfutils::getTitleBarProvider()) {
      BitmapSet logo{};
      HINSTANCE logoInstance = provider->getTitleLogo(1, logo);
      // Without a logo there is no item 'A'. The title menu methods and addHelpEntry then find no
      // menu and do nothing.
      if (logo[0] != 0)
        titlebar_.addMenuButton('A', kCommandTitleMenu, nullptr, logo, logoInstance);
    }
  }
  if (captionFlag_) {
    CString text;
    GetWindowText(text);
    titlebar_.setCaptionItem('B', text.GetString());
  }
}

bool CDlgBase::OnInitDialog() {
  zelutils::logA("Dialog %u@%p", static_cast<unsigned>(templateId()),
                 static_cast<const void*>(resourceInstance_));
  // Counted before the title buttons are built, since the back button depends on the depth.
  // WM_DESTROY takes the count back when depthAtInit_ is above zero.
  if (counted_) depthAtInit_ = changeDialogDepth(true);
  ::PostMessageW(HWND_BROADCAST, WM_CANCELMODE, 0, 0);
  CDialog::OnInitDialog();
  createEventSink();
  // A value set beforehand is kept; only false leads to the search.
  if (!hasDialogParent_) hasDialogParent_ = hasDialogParent();
  // Home belongs to the outermost dialog. homeWhenNested_ is not touched here and still brings the
  // button to a nested one.
  if (hasDialogParent_) homeFlag_ = false;
  titlebar_.attach(this, false);
  if (!offStack_) pushOnWindowStack(m_hWnd);
  // Has to come before buildTitleButtons, which copies the window text into the caption item:
  // translated later, the caption would keep the old words.
  zelutils::translateWindow(m_hWnd);
  buildTitleButtons();
  titlebar_.layout(this, getDialogFont(), 0);
  applyDialogFont(m_hWnd, uiState().boldFont);
  scaleTemplatePictures(m_hWnd);
  // Until this timer fires shown_ stays false, and pressActsAt refuses every press.
  startShownTimer();
  return true;
}

void CDlgBase::addHelpEntry() {
  // Only a dialog with a title-bar menu has somewhere to put it.
  HMENU menu = titlebar_.itemMenu('A');
  if (!menuFlag_ || menu == nullptr) return;
  const int count = GetMenuItemCount(menu);
  // Puts a separator before Help unless the menu is empty or already ends with one.
  if (count > 0 && (GetMenuState(menu, count - 1, MF_BYPOSITION) & MF_SEPARATOR) == 0) {
    titlebar_.insertMenuSeparator('A', -1);
  }
  titlebar_.insertMenuString('A', -1, zelutils::translate(u"Help").c_str(), kCommandHelp);
}

INT_PTR CDlgBase::DoModal() {
  // The screen class or the resource module may have changed since construction, so the template
  // is chosen again. resourceInstance_ has to follow it, because a later relayout loads the
  // template from that module.
  setTemplateId(availableTemplateId(templates_, AfxGetResourceHandle()));
  resourceInstance_ = AfxGetResourceHandle();
  HWND focus = m_pParentWnd != nullptr ? ::GetFocus() : nullptr;
  const INT_PTR result = CDialog::DoModal();
  // The control that had the focus, or the parent itself, may have been destroyed while the dialog
  // ran, so both are checked before the focus is handed back.
  if (focus != nullptr && ::IsWindow(focus) != FALSE && m_pParentWnd != nullptr &&
      m_pParentWnd->IsWindow()) {
    m_pParentWnd->PostMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), 1);
  }
  return result;
}

// ---- Ends, children, Home ------------------------------------------------------------------

void CDlgBase::OnOK() {
  resultCode_ = 4;
  // With a child dialog still open the end is only noted and the window hidden. childDialogMessage
  // completes it when the last child reports its end.
  if (openChildren_ > 0) {
    pendingEnd_ = 1;
    ShowWindow(SW_HIDE);
    return;
  }
  CDialog::OnOK();
}

void CDlgBase::OnCancel() {
  resultCode_ = 1;
  if (openChildren_ > 0) {
    // Held back like OK, but the window stays visible. If both are pressed while children are
    // open, the later one counts, since there is one field for the pending end.
    pendingEnd_ = 2;
    return;
  }
  CDialog::OnCancel();
}

void CDlgBase::childDialogMessage(WPARAM wParam, LPARAM lParam) {
  HWND named = reinterpret_cast<HWND>(wParam);
  // Both the handle in the message and the permanent object behind it must be this dialog;
  // anything else leaves the count alone.
  if (named != m_hWnd || CWnd::FromHandlePermanent(named) != this) return;
  if (lParam > 0) {
    ++openChildren_;
    return;
  }
  // Never goes below zero, so a surplus end report is harmless to the count. With two children
  // open the first report leaves 1 and nothing ends; the second leaves 0 and a pending end is
  // carried out.
  if (openChildren_ > 0) --openChildren_;
  if (openChildren_ > 0) return;
  // The pending end is moved into a local and cleared first, because the calls below can finish
  // the dialog. They name the base class, since the overrides already ran when the button was
  // pressed.
  const int end = pendingEnd_;
  pendingEnd_ = 0;
  if (end == 1) CDialog::OnOK();
  if (end == 2) CDialog::OnCancel();
}

HWND CDlgBase::homeReceiver() const {
  // Looks for the nearest ancestor that has a permanent object. Windows without one are skipped
  // here, whereas hasDialogParent stops at them.
  for (HWND ancestor = ::GetParent(m_hWnd); ancestor != nullptr; ancestor = ::GetParent(ancestor)) {
    if (CWnd::FromHandlePermanent(ancestor) != nullptr) return ancestor;
  }
  return nullptr;
}

void CDlgBase::passHomeOn(HWND receiver) {
  // Posted, so that this dialog can unwind before the receiver handles its own Home; in this way
  // Home climbs dialog by dialog. Without a receiver it ends here.
  if (receiver != nullptr) {
    ::PostMessageW(receiver, WM_COMMAND, kCommandHome, reinterpret_cast<LPARAM>(receiver));
  }
}

// The Cancel or OK that Home and OK+Home send may destroy the window (its
// handle then gone from the object) or delete the dialog: where Home goes is
// found before, and the object is touched afterwards only while it lives.
void CDlgBase::onHomeButton() {
  resultCode_ = 4;
  HWND self = m_hWnd;
  HWND receiver = homeReceiver();
  const std::weak_ptr<const int> alive = lifetime_;
  // 0x10002 is IDCANCEL (2) in the low word with notification code 1 in the high word. It is sent,
  // not posted, because the lines below judge what the Cancel did.
  SendMessage(WM_COMMAND, 0x10002, 0);
  if (alive.expired()) {
    passHomeOn(receiver);
    return;
  }
  // Ended means that the window is gone or the modal loop has been told to stop. A Cancel held
  // back by an open child does neither, and Home then stays unfinished.
  const bool ended = ::IsWindow(self) == FALSE || (isInModalLoop() && !ContinueModal());
  if (!ended) return;
  // Set again because OnCancel has put 1 there in the meantime.
  resultCode_ = 4;
  passHomeOn(receiver);
}

void CDlgBase::okAndHome() {
  HWND receiver = homeReceiver();
  // Copied now because the OK sent below, 0x10001 with IDOK (1) in the low word, may delete the
  // object that holds the flag.
  const bool goesHome = okHomeGoesHome_;
  const std::weak_ptr<const int> alive = lifetime_;
  SendMessage(WM_COMMAND, 0x10001, 0);
  if (!goesHome) return;
  if (!alive.expired()) {
    resultCode_ = 4;
    setModalResult(IDOK);
  }
  passHomeOn(receiver);
}

void CDlgBase::onTitleMenuButton() { titlebar_.openItemMenu('A', 0, false); }

// ---- Keys ---------------------------------------------------------------------------------

int CDlgBase::onEnterKey() {
  if (closeDroppedCombo()) return 1;
  // The first of these controls that exists gets the command, so OK wins over OK+Home, and that
  // over Home. Return is eaten on every path, even when none exists and a bare IDOK is posted, so
  // the base class never sees it.
  for (UINT command : {static_cast<UINT>(IDOK), kCommandOkHome, kCommandHome}) {
    if (HWND control = ::GetDlgItem(m_hWnd, static_cast<int>(command))) {
      PostMessage(WM_COMMAND, command, reinterpret_cast<LPARAM>(control));
      return 1;
    }
  }
  PostMessage(WM_COMMAND, IDOK, 0);
  return 1;
}

int CDlgBase::onEscapeKey() {
  // Cancel is tried before OK, so Escape answers IDOK in a dialog whose title bar offers only
  // that. The first command found settles the matter, even if its button is disabled. With
  // neither, 0 lets the key go on to the base class.
  for (const int command : {IDCANCEL, IDOK}) {
    if (!titlebar_.hasCommand(command)) continue;
    // A locked button (a box that must be answered) keeps the dialog open.
    HWND button = ::GetDlgItem(m_hWnd, command);
    if (button == nullptr || ::IsWindowEnabled(button) != FALSE) {
      PostMessage(WM_COMMAND, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(button));
    }
    return 1;
  }
  return 0;
}

int CDlgBase::onCtrlUpKey() {
  // Forgets the held Ctrl, so until Ctrl goes down again the arrows count as plain ones. The 0
  // lets the key travel on.
  ctrlHeld_ = false;
  return 0;
}

int CDlgBase::onCtrlDownKey() {
  ctrlHeld_ = false;
  return 0;
}

// ---- The guard of presses ----------------------------------------------------------------

bool CDlgBase::pressActsAt(DWORD pressTime) const {
  // Signed: a press from before the dialog was shown counts as early.
  return shown_ && static_cast<std::int32_t>(pressTime - shownAt_) >=
                       static_cast<std::int32_t>(GetDoubleClickTime());
}

// The bound of pressActsAt, told as time left. Shown at 10000 with a double-click time of 500, it
// gives 300 at 10200 and 0 from 10500 on. Before the dialog counts as shown it gives the full
// time, since the wait has not begun.
std::uint32_t CDlgBase::millisecondsBeforePressesAct() const {
  if (!shown_) return GetDoubleClickTime();
  const auto left = static_cast<std::int32_t>(shownAt_ + GetDoubleClickTime() - GetTickCount());
  return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

// Only buttons that are direct children of this dialog are guarded; taps on lists or text fields
// act at once. A CZelButton is known by its object, other buttons by the kind of their window.
bool CDlgBase::isGuardedButton(HWND window) const {
  if (window == nullptr || ::GetParent(window) != m_hWnd) return false;
  if (dynamic_cast<CZelButton*>(CWnd::FromHandlePermanent(window)) != nullptr) return true;
  const std::int32_t kind = classifyWindow(window);
  return kind == ControlKindPushButton || kind == ControlKindOwnerDrawn;
}

bool CDlgBase::dropsEarlyPress(const MSG& message) {
  if (message.message == WM_LBUTTONDOWN || message.message == WM_LBUTTONDBLCLK) {
    if (!isGuardedButton(message.hwnd) || pressActsAt(message.time)) return false;
    zelutils::logW(u"A tap on a button too soon after its dialog was shown is dropped");
    return true;
  }
  const bool down = isKeyMessage(message, WM_KEYDOWN, WM_SYSKEYDOWN);
  if (!down && !isKeyMessage(message, WM_KEYUP, WM_SYSKEYUP)) return false;
  if (!isPressingKey(message.wParam, message.hwnd)) return false;
  const auto eaten = std::find(eatenKeys_.begin(), eatenKeys_.end(), message.wParam);
  // The release of a dropped press is dropped as well, even when the waiting time is over by then.
  // Otherwise a control would get a key-up without its key-down.
  if (!down && eaten != eatenKeys_.end()) {
    eatenKeys_.erase(eaten);
    return true;
  }
  // Also reached by an early release whose press this dialog never saw, for instance one made in
  // the window before it. It is dropped too, but not remembered.
  if (pressActsAt(message.time)) return false;
  // A key held down repeats its key-down; it is remembered and logged only the first time.
  if (down && eaten == eatenKeys_.end()) {
    eatenKeys_.push_back(message.wParam);
    zelutils::logW(u"A key pressed too soon after its dialog was shown is dropped");
  }
  return true;
}

std::uint32_t millisecondsBeforePressesAct(HWND window) {
  for (HWND judge = window; judge != nullptr; judge = ::GetParent(judge)) {
    if (const auto* dialog = dynamic_cast<const CDlgBase*>(CWnd::FromHandlePermanent(judge))) {
      return dialog->millisecondsBeforePressesAct();
    }
    // For a window that is no child GetParent gives the owner, often another dialog with its own
    // shown time, so the search ends here.
    if ((GetWindowLongW(judge, GWL_STYLE) & WS_CHILD) == 0) break;
  }
  return 0;
}

// ---- The screen nobody sees ----------------------------------------------------------------

void loseScreen() {
  // The exchange lets only the first call broadcast, even with several threads calling.
  if (uiState().screenLost.exchange(true)) return;
  zelutils::logA("Nobody sees the screen any more: the open dialogs end as their close would");
  ::PostMessageW(HWND_BROADCAST, kMessageScreenLost, 0, 0);
}

// Posted as a click on Cancel would be, so OnCancel and its wait for open children apply as usual.
void CDlgBase::onScreenLost() { PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

// ---- Input --------------------------------------------------------------------------------

bool CDlgBase::PreTranslateMessage(MSG* message) {
  // The wait cursor's hook sees each message, dropped ones included. The guard comes next, so that
  // an early Return or Escape never reaches onEnterKey or onEscapeKey.
  waitCursorMessageHook(*message);
  if (dropsEarlyPress(*message)) return true;
  return preTranslateInput(message);
}

bool CDlgBase::preTranslateInput(MSG* message) {
  // An open combo list takes the keys itself.
  if (isComboListOpen()) return false;
  int eaten = 0;
  if (isKeyMessage(*message, WM_KEYUP, WM_SYSKEYUP)) {
    switch (message->wParam) {
      case VK_CONTROL:
        ctrlHeld_ = false;
        break;
      case VK_LEFT:
        eaten = onLeftKeyUp();
        break;
      case VK_UP:
        eaten = onUpKeyUp();
        break;
      case VK_RIGHT:
        eaten = onRightKeyUp();
        break;
      case VK_DOWN:
        eaten = onDownKeyUp();
        break;
      case VK_ADD:
        eaten = ctrlHeld_ ? onCtrlAddKeyUp() : 0;
        break;
      case VK_SUBTRACT:
        eaten = ctrlHeld_ ? onCtrlSubtractKeyUp() : 0;
        break;
      default:
        break;
    }
    if (eaten != 0) return true;
  } else if (isKeyMessage(*message, WM_KEYDOWN, WM_SYSKEYDOWN)) {
    const WPARAM key = message->wParam;
    if (key == VK_CONTROL) {
      // The press of Ctrl is eaten, while its release goes on to the base class. The flag is what
      // sends the arrows and the numeric plus and minus to their Ctrl hooks.
      ctrlHeld_ = true;
      return true;
    }
    if (key == VK_RETURN) eaten = onEnterKey();
    if (key == VK_ESCAPE) eaten = onEscapeKey();
    if (key == VK_LEFT) eaten = onLeftKey();
    if (key == VK_UP) eaten = ctrlHeld_ ? onCtrlUpKey() : onUpKey();
    if (key == VK_RIGHT) eaten = onRightKey();
    if (key == VK_DOWN) eaten = ctrlHeld_ ? onCtrlDownKey() : onDownKey();
    if (key >= VK_F1 && key <= VK_F9) {
      using FunctionKey = int (CDlgBase::*)();
      // Indexed by distance from VK_F1: VK_F3 gives 2 and so onF3Key. The order of the entries and
      // the range test above have to change together.
      static constexpr FunctionKey kFunctionKeys[] = {
          &CDlgBase::onF1Key, &CDlgBase::onF2Key, &CDlgBase::onF3Key,
          &CDlgBase::onF4Key, &CDlgBase::onF5Key, &CDlgBase::onF6Key,
          &CDlgBase::onF7Key, &CDlgBase::onF8Key, &CDlgBase::onF9Key};
      eaten = (this->*kFunctionKeys[key - VK_F1])();
    }
    if (eaten != 0) return true;
  }
  const bool result = CDialog::PreTranslateMessage(message);
  if (tapOpensKeyboard_ && isKeyboardTap(*message)) {
    // Posted, so the tap itself is delivered to the control before the keyboard's modal loop
    // starts.
    PostMessage(kMessageOpenKeyboard, 0, reinterpret_cast<LPARAM>(message->hwnd));
  }
  return result;
}

void CDlgBase::openKeyboardFor(HWND control) {
  // The request was posted, so the control may have been destroyed before it arrived.
  if (!IsWindow() || ::IsWindow(control) == FALSE) return;
  if (keyboard::keyboardResourceModule() == nullptr) {
    zelutils::logA("No soft keyboard: its resources are not registered");
    return;
  }
  // The dialog waits for the person again afterwards: the cursor gets back
  // the state it had (a dialog that keeps it off, such as the file dialog,
  // must not find a spinner over it a few seconds later).
  const bool cursorEnabled = isWaitCursorEnabled();
  setEnabled(false, true);
  hideWaitNow();
  CKeyboardBkgndDlg keyboard(this, m_hWnd, control, nullptr);
  keyboard.DoModal();
  setEnabled(cursorEnabled, true);
}

// ---- Screen class, size, the shown timer -------------------------------------------------

SIZE CDlgBase::getRequiredSize() { return getRequiredDialogSize(getScreenClass(), false); }

void CDlgBase::checkDialogSize() {
  const SIZE required = getRequiredSize();
  reportDialogSize(resourceInstance_, templateId(), required.cx, required.cy);
}

bool CDlgBase::templateFitsItsPlace(UINT id) const {
  // A top-level dialog fills the screen; a page, the place its parent gave it.
  const bool child = (GetStyle() & WS_CHILD) != 0;
  const RECT screen = getScreenRect();
  SIZE place{screen.right, screen.bottom};
  if (child) {
    RECT own{};
    GetWindowRect(&own);
    place = SIZE{own.right - own.left, own.bottom - own.top};
  }
  return templateFits(getTemplatePixelSize(resourceInstance_, id, m_hWnd), place);
}

bool CDlgBase::laysTemplateOutForScreen() const {
  return isNonStandardScreen() || !templateFitsItsPlace(templateId());
}

void CDlgBase::relayoutForClass(bool stretch) {
  HINSTANCE previous = AfxGetResourceHandle();
  // The template has to come from the module this dialog was made from, which need not be the
  // current one. The previous handle is put back after the relayout.
  AfxSetResourceHandle(resourceInstance_);
  const UINT id = availableTemplateId(templates_, resourceInstance_);
  {
    // The block ends this object's life right after the relayout, while the dialog's own resource
    // handle is still set.
    ColumnWidthKeeper columns(m_hWnd);
    relayoutFromTemplate(
        *this, id, stretch, false, [this](int command) { return titlebar_.hasCommand(command); },
        !templateFitsItsPlace(id));
  }
  AfxSetResourceHandle(previous);
  // Stored after the relayout, so that templateId() names the template now in use when checks such
  // as laysTemplateOutForScreen ask for it.
  setTemplateId(id);
  painter_->forgetControlBrushes();
}

void CDlgBase::onScreenClassChanged() {
  reloadBackground(true);
  relayoutForClass(stretchOnOddScreen());
  Titlebar::reloadTitleBarBackground();
  titlebar_.layout(this, getDialogFont(), 0);
  Invalidate(true);
}

void CDlgBase::onScreenSettingsChanged(bool storeGlobal) {
  const std::int32_t now = getScreenClass();
  // Stored even when this dialog already has the class. WM_SETTINGCHANGE asks for this;
  // kMessageScreenClassCheck only brings the dialog itself up to date.
  if (storeGlobal) setCurrentScreenClass(now);
  if (now == screenClass_) return;
  // Set before the relayout, so that another check arriving meanwhile finds the class equal and
  // does not start a second one.
  screenClass_ = now;
  onScreenClassChanged();
}

// ---- Messages ----------------------------------------------------------------------------------

void CDlgBase::paintTitlebar() {
  // CPaintDC also validates the update region; without it WM_PAINT would keep coming.
  CPaintDC dc(this);
  titlebar_.paint(dc.m_hDC);
}

bool CDlgBase::eraseBackground(HDC dc) {
  if (m_hWnd == nullptr || dc == nullptr) {
    DBGCHK("Erase without a window or a device context");
    return false;
  }
  return painter_->eraseBackground(dc, m_hWnd);
}

bool CDlgBase::measureComboItem(LPARAM lParam) {
  auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
  // An itemID of -1 stands for the selection field of a combo box. Other measure requests are left
  // to the base class.
  if (item == nullptr || item->CtlType != ODT_COMBOBOX || item->CtlID == 0 ||
      item->itemID != static_cast<UINT>(-1)) {
    return false;
  }
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = SelectObject(dc, getDialogFont());
  const SIZE size = measureText(dc, u"WMWM", 4);
  SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  // The selection field is two pixels taller than the text: a text height of 14 gives 16. For a
  // fixed owner-drawn combo box the message posted below sets the list rows, meant by index 0, to
  // the bare 14.
  item->itemHeight = static_cast<UINT>(size.cy + 2);
  HWND combo = ::GetDlgItem(m_hWnd, static_cast<int>(item->CtlID));
  if (combo != nullptr && (GetWindowLongW(combo, GWL_STYLE) & CBS_OWNERDRAWFIXED) != 0) {
    ::PostMessageW(combo, CB_SETITEMHEIGHT, 0, size.cy);
  }
  return true;
}

LRESULT CDlgBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MEASUREITEM && measureComboItem(lParam)) return 1;
  return CDialog::WindowProc(message, wParam, lParam);
}

bool CDlgBase::OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // Selects the whole text of an edit field that gets the focus. Posted, because the click that
  // brought the focus would otherwise place the caret afterwards and undo the selection.
  if (HIWORD(wParam) == EN_SETFOCUS && lParam != 0) {
    ::PostMessageW(reinterpret_cast<HWND>(lParam), EM_SETSEL, 0, -1);
  }
  if (LOWORD(wParam) == kCommandExtraTitleButton) {
    onCommand50073();
    result = 0;
    return true;
  }
  return CDialog::OnCommand(wParam, lParam, result);
}

bool CDlgBase::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // The WM_CTLCOLOR messages are consecutive, so their distance from the first, 0 to 6, serves as
  // the control kind. The brush is returned as the message's result.
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    result = reinterpret_cast<LRESULT>(painter_->controlColour(
        m_hWnd, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam),
        static_cast<int>(message - WM_CTLCOLORMSGBOX)));
    return true;
  }
  switch (message) {
    case WM_PAINT:
      paintTitlebar();
      result = 0;
      return true;
    case WM_ERASEBKGND:
      result = eraseBackground(reinterpret_cast<HDC>(wParam)) ? 1 : 0;
      return true;
    case WM_SIZE: {
      const SIZE size{LOWORD(lParam), HIWORD(lParam)};
      result = 0;
      // A repeat of the last size stops here and never reaches the default handling. The new size
      // is stored before Default, so a nested message with the same size stops too.
      if (size.cx == lastSize_.cx && size.cy == lastSize_.cy) return true;
      lastSize_ = size;
      result = Default();
      return true;
    }
    case WM_ACTIVATE:
      result = Default();
      titlebar_.onActivate(LOWORD(wParam));
      if (LOWORD(wParam) != WA_INACTIVE) sendTo3DWindow(kMessage3DActivated, 0, 0);
      return true;
    case WM_DESTROY:
      // Gives back the count taken at construction. The parent may carry out its pending OK or
      // Cancel inside this very send.
      if (parentWindow_ != nullptr && ::IsWindow(parentWindow_) != FALSE) {
        ::SendMessageW(parentWindow_, kMessageChildDialog, reinterpret_cast<WPARAM>(parentWindow_),
                       0);
      }
      titlebar_.destroyItems();
      if (!offStack_) removeFromWindowStack(m_hWnd);
      if (counted_ && depthAtInit_ > 0) changeDialogDepth(false);
      result = Default();
      return true;
    case WM_TIMER:
      if (wParam == kTimerDialogShown) {
        // Makes the timer fire once. The guard's time starts here, when the dialog is already
        // handling messages, and not at its creation.
        KillTimer(kTimerDialogShown);
        shownAt_ = GetTickCount();
        shown_ = true;
        checkDialogSize();
        // A dialog opened after the broadcast of loseScreen missed it and tells itself here.
        if (uiState().screenLost) PostMessage(kMessageScreenLost);
      }
      result = Default();
      return true;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCommandTitleMenu:
          onTitleMenuButton();
          result = 0;
          return true;
        case kCommandHome:
          onHomeButton();
          result = 0;
          return true;
        case kCommandOkHome:
          okAndHome();
          result = 0;
          return true;
        case kCommandCaptionMenu:
          titlebar_.openItemMenu('B', 2, false);
          result = 0;
          return true;
        default:
          break;
      }
      break;
    case WM_SETTINGCHANGE:
      if (wParam != 0x3002) break;
      onScreenSettingsChanged(true);
      result = 0;
      return true;
    case kMessageScreenClassCheck:
      onScreenSettingsChanged(false);
      result = 0;
      return true;
    case kMessageDialogStretched:
      onMessage41833(wParam, lParam);
      result = 0;
      return true;
    case kMessageKeyboardClosed:
    case kMessageReserved41916:
      result = 0;
      return true;
    case kMessageOpenKeyboard:
      openKeyboardFor(reinterpret_cast<HWND>(lParam));
      result = 0;
      return true;
    case WM_INITDIALOG:
      CDialog::onMessage(message, wParam, lParam, result);
      // Done after the base class has handled the message, with onControlsWrapped following both
      // calls so that it finds the wrapped controls.
      wrapChildButtons(m_hWnd);
      wrapChildControls(*this);
      onControlsWrapped();
      // Comes late, so that entries added to the title menu before this point stand above Help.
      addHelpEntry();
      return true;
    case WM_HELP:
      PostMessage(WM_COMMAND, kCommandHelp, 0);
      result = 0;
      return true;
    case kMessageIsToolkitDialog:
      // This answer is what makes hasDialogParent true for a dialog opened below this one.
      result = 1;
      return true;
    case kMessageDialogKind:
      result = getDialogKind();
      return true;
    case kMessageKeyboardEditFocus:
      // A wParam of zero changes nothing, so the last edit field stays remembered.
      if (wParam != 0) lastKeyboardEdit_ = reinterpret_cast<HWND>(lParam);
      result = 0;
      return true;
    case kMessageChildDialog:
      childDialogMessage(wParam, lParam);
      result = 0;
      return true;
    case kMessageScreenLost:
      // The message can come from the broadcast and again from the shown timer; onScreenLost runs
      // only for the first.
      if (!toldScreenLost_) {
        toldScreenLost_ = true;
        onScreenLost();
      }
      result = 0;
      return true;
    default:
      break;
  }
  return CDialog::onMessage(message, wParam, lParam, result);
}

}  // namespace kfUiUtils
