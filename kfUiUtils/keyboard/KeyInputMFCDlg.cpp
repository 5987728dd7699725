/*
 * Runs the on-screen keyboard as a modal dialog: it takes the text of a target window into its own
 * edit, lets keys change it and writes it back on acceptance. Key presses are caught before
 * dispatch in preTranslateInput and act mainly on release, when the button's click reaches
 * OnCommand; that gap leaves room for a held letter to open the accent picker. Shift and caps
 * state drive the labels through applyKeys, and typing reads those labels back. The target may
 * vanish at any time, so a timer watches it and it is checked again before the results go out.
 * Closing ends in onDestroy, which restores shared settings and tells the owner.
 */
#include "kfUiUtils/keyboard/KeyInputMFCDlg.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "kfUiUtils/controls/AutoDeleteButton.h"
#include "kfUiUtils/dialogs/DlgPainter.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/keyboard/KeySetADlg.h"
#include "kfUiUtils/keyboard/KeyboardSetup.h"
#include "kfutils/SettingsStore.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Threads.h"
#include "shim/mfc/WinThread.h"
#include "zelutils/DbgChk.h"
#include "zelutils/Logger.h"

namespace kfUiUtils {

using keyboard::kKeyBackspace;
using keyboard::kKeyCaps;
using keyboard::kKeyClear;
using keyboard::kKeyEdit;
using keyboard::kKeyEnd;
using keyboard::kKeyHome;
using keyboard::kKeyLeft;
using keyboard::kKeyRight;
using keyboard::kKeyShift;
using keyboard::kKeySpace;
using zelutils::CowString;

namespace {

// On Windows CE a lower number means a higher priority.
constexpr int kKeyboardPriority = 248;
// How often the keyboard looks whether its target is still there.
constexpr UINT_PTR kTimerTargetWatch = 7788;
constexpr UINT kTargetWatchMilliseconds = 500;

// Tells which keys follow caps as well as shift: the 26 consecutive letter ids and a second id
// range.
bool isLetterKey(int id) {
  return (id >= keyboard::kKeyFirstLetter && id <= keyboard::kKeyFirstLetter + 25) ||
         (id >= 5093 && id <= 5131);
}

// A font of the dialog font's face with the height of 8 or 5 tenths of the
// control's client height.
HFONT fontForControl(HWND control, int tenths) {
  LOGFONTW face{};
  GetObjectW(getDialogFont(), sizeof(face), &face);
  RECT client{};
  ::GetClientRect(control, &client);
  // A negative height asks for character height without the internal leading. A control 40 pixels
  // high at 5 tenths gives -20. The caller owns the font and must delete it.
  face.lfHeight = -((client.bottom - client.top) * tenths / 10);
  return CreateFontIndirectW(&face);
}

// The thread's priority raised for a while and put back.
class RaisedPriority {
 public:
  RaisedPriority() : previous_(CeGetThreadPriority(GetCurrentThread())) {
    // If the old priority could not be read, nothing is changed here and nothing is put back in
    // the destructor.
    if (previous_ != THREAD_PRIORITY_ERROR_RETURN) {
      CeSetThreadPriority(GetCurrentThread(), kKeyboardPriority);
    }
  }
  ~RaisedPriority() {
    if (previous_ != THREAD_PRIORITY_ERROR_RETURN) {
      CeSetThreadPriority(GetCurrentThread(), previous_);
    }
  }
  RaisedPriority(const RaisedPriority&) = delete;
  RaisedPriority& operator=(const RaisedPriority&) = delete;

 private:
  int previous_;
};

}  // namespace

// The template depends on the layout and the current key set, so changing either takes a new
// dialog. Without an explicit owner, the host's window gets the opened and closed messages.
CKeyInputMFCDlg::CKeyInputMFCDlg(CWnd* host, HWND owner, HWND target, std::int32_t layout)
    : CDlgBase(keyboard::keyInputTemplates(layout, uiState().keySet), host, true),
      layout_(layout),
      target_(target),
      owner_(owner != nullptr ? owner : (host != nullptr ? host->m_hWnd : nullptr)) {
  showOkButtonOnly();
  useCloseButton();
  setTapOpensKeyboard(false);
  // Sent, not posted, so the owner has handled it before construction goes on; the keyboard's own
  // window does not exist yet.
  if (owner_ != nullptr) ::SendMessageW(owner_, kMessageKeyboardOpened, 0, 0);
}

CKeyInputMFCDlg::~CKeyInputMFCDlg() {
  // The window goes first, while the members its WM_DESTROY handling uses still exist and before
  // the fonts its controls use are deleted.
  if (m_hWnd != nullptr) DestroyWindow();
  for (Key& key : keys_) {
    if (key.font != nullptr) DeleteObject(key.font);
  }
  if (editFont_ != nullptr) DeleteObject(editFont_);
}

bool CKeyInputMFCDlg::compactKeySet() const { return uiState().keySet == keyboard::kKeySetCompact; }

// Reads the edit while it exists and falls back on the stored copy, so the text can still be
// fetched after the dialog has closed.
CowString CKeyInputMFCDlg::getText() const {
  return edit_.m_hWnd != nullptr && edit_.IsWindow() ? getWindowTextString(edit_.m_hWnd) : text_;
}

INT_PTR CKeyInputMFCDlg::DoModal() {
  // Held for the whole modal run, so it covers the creation of the dialog as well as its closing.
  keyboard::KeyboardResourceScope resources;
  return CDlgBase::DoModal();
}

// ---- Initialisation -------------------------------------------------------------------

void CKeyInputMFCDlg::addTitleButtons() {
  HINSTANCE module = AfxGetResourceHandle();
  Titlebar& bar = getTitleBar();
  const std::int32_t mask = uiState().keySetMask & 0xF;
  // The key set switch is offered only on letter layouts with a real choice: a mask of 5 has two
  // bits set and shows the button, a mask of 4 has one and does not.
  if (!numeric() && std::popcount(static_cast<unsigned>(mask)) > 1) {
    const bool cyrillic = uiState().keySet == keyboard::kKeySetCyrillic;
    bar.addButton('U', nullptr, kCommandNextKeySet,
                  cyrillic ? BitmapSet{15776, 15774, 15774} : BitmapSet{15775, 15773, 15773},
                  module);
  }
  bar.addButton('V', nullptr, kCommandLettersOrNumbers,
                numeric() ? BitmapSet{15771, 15772, 13772} : BitmapSet{15769, 15770, 13771},
                module);
  bar.addButton('W', nullptr, kCommandExtraTitleButton, BitmapSet{13742, 13743, 13744}, module);
  bar.layout(this, getDialogFont(), 0);
}

void CKeyInputMFCDlg::setUpSpecialKeys() {
  HINSTANCE module = AfxGetResourceHandle();
  const bool themed = getThemeNumber() != 0;
  // Wraps one key in a button object. A template without that key gives null, as does a failed
  // subclassing, so users of the stored pointers must check them.
  auto subclass = [&](int id, int kind) -> CZelButton* {
    if (::GetDlgItem(m_hWnd, id) == nullptr) return nullptr;
    auto button = std::make_unique<CZelButton>();
    if (!button->SubclassDlgItem(static_cast<UINT>(id), this)) {
      DBGCHK("A special key cannot be subclassed");
      return nullptr;
    }
    if (kind != 0) {
      button->setKind(kind);
      button->setChecked(false);
    }
    const BitmapSet bitmaps = keyboard::specialKeyBitmap(id, numeric(), themed, false);
    if (bitmaps[0] != 0) button->setBitmap(bitmaps, module, -1);
    // The vector owns the buttons. The raw pointers kept in backspace_, shiftKey_ and capsKey_
    // stay valid as it grows, because only the owning pointers move.
    specialKeys_.push_back(std::move(button));
    return specialKeys_.back().get();
  };
  backspace_ = subclass(kKeyBackspace, 0);
  subclass(kKeySpace, 0);
  subclass(kKeyLeft, 0);
  subclass(kKeyRight, 0);
  // Numeric layouts stop here without shift or caps keys; the compact set gets shift but no caps,
  // Home or End.
  if (numeric()) return;
  shiftKey_ = subclass(kKeyShift, 9);
  if (compactKeySet()) return;
  capsKey_ = subclass(kKeyCaps, 9);
  subclass(kKeyHome, 0);
  subclass(kKeyEnd, 0);
}

// Records the plain and shifted label of each key the template really has. Table entries without a
// control are logged and skipped, so applyKeys can look up its keys without checking.
void CKeyInputMFCDlg::buildKeys() {
  const bool capsWord =
      uiState().keySet == keyboard::kKeySetQwertz && screenClass() == ScreenClassPpcWide;
  for (const keyboard::KeyEntry& entry : keyboard::keyTable(layout_, uiState().keySet)) {
    HWND control = ::GetDlgItem(m_hWnd, entry.id);
    if (control == nullptr) {
      zelutils::logA("Missed keyboard button id=%d", entry.id);
      continue;
    }
    Key key{entry.id, keyboard::keyLabel(entry.plain), keyboard::keyLabel(entry.shifted)};
    // Enter keeps one label (the key tables are not applied to it).
    if (entry.id == keyboard::kKeyEnter) ::SetWindowTextW(control, key.plain.c_str());
    // Both labels are set alike, so the caption stays the same whatever the shift state.
    if (capsWord && entry.id == kKeyCaps) key.plain = key.shifted = keyboard::keyLabel(u"CAP");
    if (numeric() && entry.id != kKeyClear && entry.id != kKeySpace) {
      // The key record holds this font until the destructor deletes it, since the control does not
      // take ownership.
      key.font = fontForControl(control, 5);
      ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(key.font), FALSE);
    }
    keys_.push_back(std::move(key));
  }
}

// Prepares the edit, the keys and the target's data before showing the window. The order matters:
// the special keys are subclassed before the remaining child buttons are wrapped, and the labels
// are applied only after the key records and the forbidden characters are in place.
bool CKeyInputMFCDlg::OnInitDialog() {
  RaisedPriority priority;
  savedBoldFont_ = isBoldDialogFont();
  // Switched on before the base initialises and before fonts are derived from the dialog font; the
  // saved value is put back in onDestroy.
  setBoldDialogFont(true);
  CDlgBase::OnInitDialog();
  addTitleButtons();
  if (!edit_.SubclassDlgItem(kKeyEdit, this)) DBGCHK("The keyboard has no edit");
  setUpSpecialKeys();
  wrapChildButtons(m_hWnd);
  if (target_ != nullptr && ::IsWindow(target_) == FALSE) {
    // The target went before the keyboard could show it.
    target_ = nullptr;
    // Posted, so the dialog closes from its message loop and not in the middle of its own
    // initialisation.
    PostMessage(WM_COMMAND, IDCANCEL, 0);
  }
  if (target_ != nullptr) {
    // The target lends its dictionary through a message. A window that does not know the message
    // normally answers 0, which leaves the keyboard without suggestions.
    dictionary_ = reinterpret_cast<kfutils::SuggestionDict*>(
        ::SendMessageW(target_, kMessageSuggestionDict, 0, 0));
  }
  if (!compactKeySet()) {
    std::int32_t stored = 0;
    if (numeric()) {
      // Numeric layouts start with caps on without reading the setting; onDestroy does not write
      // it for them either, so the user's choice for letters is kept.
      stored = 1;
    } else {
      keyboard::keyboardSettings().getInt(keyboard::kSettingKeyboardCapslock, stored, 0);
    }
    caps_ = stored == 1;
  }
  if (target_ != nullptr) startText_ = getWindowTextString(target_);
  // Text given beforehand wins over the target's. startText_ still holds the target's own text, so
  // accept sees the difference as a change.
  if (!textGiven_) text_ = startText_;
  if (edit_.m_hWnd != nullptr) {
    // Takes over the target's limit so that typing stops at the same length; an answer of 0 leaves
    // the edit's own limit.
    const LRESULT limit = target_ != nullptr ? ::SendMessageW(target_, EM_GETLIMITTEXT, 0, 0) : 0;
    if (limit != 0) edit_.SetLimitText(static_cast<UINT>(limit));
    edit_.SetWindowText(text_.c_str());
    editFont_ = fontForControl(edit_.m_hWnd, 8);
    edit_.SetFont(editFont_, false);
  }
  forbidden_ = keyboard::forbiddenCharacters(layout_);
  buildKeys();
  applyKeys();
  if (shiftKey_ != nullptr) shiftKey_->setChecked(shift_);
  if (capsKey_ != nullptr) capsKey_->setChecked(caps_);
  if (target_ != nullptr && edit_.m_hWnd != nullptr) {
    const LRESULT password = ::SendMessageW(target_, EM_GETPASSWORDCHAR, 0, 0);
    // The keyboard's edit masks its text just as the target does, so a password is not shown in
    // clear.
    if (password != 0) edit_.SetPasswordChar(static_cast<char16_t>(password));
  }
  Invalidate(true);
  ShowWindow(SW_SHOW);
  if (edit_.m_hWnd != nullptr) {
    edit_.SetFocus();
    edit_.SetSel(selStart_, selEnd_);
  }
  showSuggestions();
  SetTimer(kTimerTargetWatch, kTargetWatchMilliseconds);
  // False tells the dialog manager that the focus has already been set; true would let it move the
  // focus to a control of its choice.
  return false;
}

// ---- Keys and their labels -------------------------------------------------------------

void CKeyInputMFCDlg::setBackspaceBitmap() {
  if (backspace_ == nullptr) return;
  backspace_->setBitmap(
      keyboard::specialKeyBitmap(kKeyBackspace, numeric(), getThemeNumber() != 0, shift_),
      AfxGetResourceHandle(), -1);
}

// Relabels the keys for the current shift and caps state and sets their visibility and enabling
// anew, so a key disabled for one label comes back when the other is allowed.
void CKeyInputMFCDlg::applyKeys() {
  for (const Key& key : keys_) {
    if (key.id == keyboard::kKeyEnter) continue;
    HWND control = ::GetDlgItem(m_hWnd, key.id);
    // Letters take their case from shift and caps together; the other keys
    // from shift.
    const bool upper = isLetterKey(key.id) ? shift_ != caps_ : shift_;
    // A single ampersand in a button caption marks an access key and would not be drawn, so it is
    // doubled; typeKey undoes this.
    const CowString& label = upper ? key.shifted : key.plain;
    ::SetWindowTextW(control, label == u"&" ? u"&&" : label.c_str());
    bool show = true;
    bool enable = true;
    // On layouts 1 to 9 a key is disabled when its whole current label occurs in the forbidden
    // characters. An empty label is left out because a search for it would always succeed.
    if (layout_ >= 1 && layout_ <= 9 && !label.isEmpty() &&
        forbidden_.view().find(label.view()) != std::u16string_view::npos) {
      enable = false;
    } else if (numeric() && keyboard::isHiddenKey(layout_, key.id)) {
      show = false;
    }
    ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
    ::EnableWindow(control, enable ? TRUE : FALSE);
  }
  setBackspaceBitmap();
}

// The three ids tested first count as keys even when the key table did not supply them.
bool CKeyInputMFCDlg::isKey(int id) const {
  if (id == keyboard::kKeyDelete || id == keyboard::kKeyEnter2 || id == keyboard::kKeySign) {
    return true;
  }
  return std::any_of(keys_.begin(), keys_.end(), [id](const Key& key) { return key.id == id; });
}

// Handles the moment a key goes down. Shift and caps switch at once; a letter with accents only
// starts the hold timer, and its typing waits for the release.
void CKeyInputMFCDlg::onKeyPressed(int id) {
  if (id == kKeyShift || id == kKeyCaps) {
    bool& state = id == kKeyShift ? shift_ : caps_;
    state = !state;
    // Tells the release that this toggle has already been made, so that it does not switch the
    // state back.
    pressedToggle_ = id;
    applyKeys();
    return;
  }
  if (keyboard::accentLetterIndex(id) != 0) {
    heldKey_ = id;
    holdUsed_ = false;
    SetTimer(kTimerHeldKey, kHoldMilliseconds);
  }
}

void CKeyInputMFCDlg::onKeyReleased(int id) {
  KillTimer(kTimerHeldKey);
  // Once the picker has opened for this key, its release types nothing, whether or not an accent
  // was picked.
  const bool pickerChose = holdUsed_ && id == heldKey_;
  heldKey_ = 0;
  holdUsed_ = false;
  if (pickerChose) {
    edit_.SetFocus();
    return;
  }
  switch (id) {
    case kKeyLeft:
      moveCaret(-1);
      break;
    case kKeyRight:
      moveCaret(1);
      break;
    case kKeyBackspace:
      // With shift on, the backspace key deletes ahead of the caret, which is why its bitmap
      // follows the shift state.
      shift_ ? deleteForward() : deleteBackward();
      break;
    case keyboard::kKeyDelete:
      deleteForward();
      break;
    case kKeyHome:
      edit_.SetSel(0, 0);
      break;
    case kKeyEnd: {
      const int end = edit_.GetWindowTextLength();
      edit_.SetSel(end, end);
      break;
    }
    case kKeyClear:
      edit_.SetSel(0, -1);
      edit_.ReplaceSel(u"");
      break;
    case keyboard::kKeySign:
      toggleSign();
      break;
    case keyboard::kKeyEnter:
    case keyboard::kKeyEnter2:
      // Returns at once, skipping the focus call below, as the dialog is already ending.
      accept();
      return;
    case keyboard::kKeyCal:
      cancel();
      return;
    case kKeyShift:
    case kKeyCaps: {
      // The press acted; a click whose press went unseen acts now.
      bool& state = id == kKeyShift ? shift_ : caps_;
      if (pressedToggle_ != id) {
        state = !state;
        applyKeys();
      }
      pressedToggle_ = 0;
      CZelButton* button = id == kKeyShift ? shiftKey_ : capsKey_;
      if (button != nullptr) button->setChecked(state);
      break;
    }
    default:
      typeKey(id);
      break;
  }
  // The button took the focus when it was pressed; the edit needs it back to show the caret.
  if (edit_.m_hWnd != nullptr && edit_.IsWindow()) edit_.SetFocus();
}

// Replaces the selection, or inserts at the caret when nothing is selected.
void CKeyInputMFCDlg::typeText(const CowString& text) {
  if (edit_.m_hWnd == nullptr) return;
  edit_.ReplaceSel(text.c_str());
}

// Types what the key currently shows, so the case was already settled by applyKeys. Space is the
// exception and does not depend on a caption.
void CKeyInputMFCDlg::typeKey(int id) {
  CowString text =
      id == kKeySpace ? CowString(u" ") : getWindowTextString(::GetDlgItem(m_hWnd, id));
  if (text == u"&&") text = u"&";
  typeText(text);
  shiftOffAfterTyping();
}

// Shift lasts for one typed character, after which the labels go back. In the compact set it stays
// on until it is pressed again.
void CKeyInputMFCDlg::shiftOffAfterTyping() {
  if (compactKeySet()) return;
  if (!shift_) return;
  shift_ = false;
  if (shiftKey_ != nullptr) shiftKey_->setChecked(false);
  applyKeys();
}

void CKeyInputMFCDlg::moveCaret(int delta) {
  int start = 0;
  int end = 0;
  edit_.GetSel(start, end);
  const int length = edit_.GetWindowTextLength();
  // A selection collapses from the side the caret moves towards: with 2 to 5 selected, left goes
  // to 1 and right to 6.
  const int from = delta < 0 ? std::min(start, end) : std::max(start, end);
  const int to = from + delta;
  // Moving past either end beeps and leaves the selection as it was.
  if (to < 0 || to > length) {
    MessageBeep(static_cast<UINT>(-1));
    return;
  }
  edit_.SetSel(to, to);
}

void CKeyInputMFCDlg::deleteBackward() {
  int start = 0;
  int end = 0;
  edit_.GetSel(start, end);
  if (start == end) {
    if (start == 0) {
      MessageBeep(static_cast<UINT>(-1));
      return;
    }
    // Without a selection the character before the caret is selected first, so one replacement
    // serves both cases. With the caret at 3, positions 2 to 3 are removed.
    edit_.SetSel(start - 1, start);
  }
  edit_.ReplaceSel(u"");
}

void CKeyInputMFCDlg::deleteForward() {
  int start = 0;
  int end = 0;
  edit_.GetSel(start, end);
  // At the end of the text there is nothing to select, so the replacement changes nothing; unlike
  // backspace at the start, it does not beep.
  if (start == end) edit_.SetSel(start, start + 1);
  edit_.ReplaceSel(u"");
}

// Turns "12" into "-12", "-12" into "12" and "+12" into "-12"; an empty text stays empty. The
// caret ends up after the last character.
void CKeyInputMFCDlg::toggleSign() {
  CowString text = getWindowTextString(edit_.m_hWnd);
  if (text.isEmpty()) return;
  if (text[0] == u'-') {
    text.erase(0, 1);
  } else {
    if (text[0] == u'+') text.erase(0, 1);
    text.insert(0, u'-');
  }
  edit_.SetWindowText(text.c_str());
  edit_.SetSel(text.length(), text.length());
}

// ---- The held letter --------------------------------------------------------------------

void CKeyInputMFCDlg::onHoldTimer() {
  // A window timer repeats until it is killed, and one hold must open the picker once.
  KillTimer(kTimerHeldKey);
  const int letterIndex = keyboard::accentLetterIndex(heldKey_);
  HWND key = ::GetDlgItem(m_hWnd, heldKey_);
  if (letterIndex == 0 || key == nullptr) return;
  // Set before the picker runs, because the release of the key checks it to decide whether to type
  // the letter.
  holdUsed_ = true;
  // The picker takes the stylus from here.
  ::ReleaseCapture();
  RECT keyRect{};
  ::GetWindowRect(key, &keyRect);
  RECT area{};
  GetWindowRect(&area);
  HWND above = ::GetDlgItem(m_hWnd, kKeyClear);
  if (above == nullptr) above = edit_.m_hWnd;
  if (above != nullptr) {
    RECT aboveRect{};
    ::GetWindowRect(above, &aboveRect);
    // The picker's area begins below the Clear key or, without one, below the edit, so the text
    // being typed stays visible.
    area.top = aboveRect.bottom;
  }
  CKeySetADlg picker(this, letterIndex, keyRect, area, !shift_ && !caps_);
  // Runs its own modal loop. The chosen accent comes back as kMessageAccentChosen, which uses the
  // same case rule as the last argument above.
  picker.DoModal();
}

// ---- Suggestions ---------------------------------------------------------------------------

void CKeyInputMFCDlg::showSuggestions() {
  suggestions_.clear();
  if (dictionary_ != nullptr && !numeric()) {
    std::vector<kfutils::SuggestionWord> words;
    dictionary_->suggest(getText(), words, keyboard::kSuggestionCount);
    for (const kfutils::SuggestionWord& word : words) {
      if (suggestions_.size() < static_cast<std::size_t>(keyboard::kSuggestionCount)) {
        suggestions_.push_back(word.text);
      }
    }
  }
  for (int index = 0; index < keyboard::kSuggestionCount; ++index) {
    HWND button = ::GetDlgItem(m_hWnd, keyboard::kFirstSuggestion + index);
    if (button == nullptr) continue;
    const bool shown = static_cast<std::size_t>(index) < suggestions_.size();
    ::SetWindowTextW(button, shown ? suggestions_[static_cast<std::size_t>(index)].c_str() : u"");
    ::ShowWindow(button, shown ? SW_SHOW : SW_HIDE);
  }
}

void CKeyInputMFCDlg::useSuggestion(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= suggestions_.size()) return;
  // A copy is needed: setting the edit's text can raise EN_CHANGE, and showSuggestions then clears
  // the list this entry lives in.
  const CowString chosen = suggestions_[static_cast<std::size_t>(index)];
  edit_.SetWindowText(chosen.c_str());
  accept();
}

// ---- Ends -----------------------------------------------------------------------------------

bool CKeyInputMFCDlg::targetAlive() {
  if (target_ != nullptr && ::IsWindow(target_) == FALSE) target_ = nullptr;
  return target_ != nullptr;
}

// Must run before the dialog ends, while the edit can still be asked for its caret; a later
// opening can then start with the same selection.
void CKeyInputMFCDlg::rememberSelection() {
  if (edit_.m_hWnd != nullptr && edit_.IsWindow()) edit_.GetSel(selStart_, selEnd_);
  text_ = getText();
}

void CKeyInputMFCDlg::accept() {
  rememberSelection();
  const CowString text = text_;
  // The dictionary was lent by the target, so it is touched only while the target still exists.
  if (dictionary_ != nullptr && targetAlive()) {
    dictionary_->recordUse(text);
    dictionary_->reorderFor(text);
  }
  if (targetAlive()) {
    ::SetWindowTextW(target_, text.c_str());
    ::PostMessageW(target_, EM_SETSEL, 0, -1);
    const bool changed = text != startText_;
    // Setting the text of an edit control clears its modified flag, so the flag is set again when
    // the text differs from what the keyboard started with.
    if (changed) ::PostMessageW(target_, EM_SETMODIFY, TRUE, 0);
    if (HWND parent = ::GetParent(target_)) {
      ::PostMessageW(parent, kMessageKeyboardAccepted, changed ? 1 : 0, 0);
    }
  }
  EndDialog(IDOK);
}

// Leaves the target's text alone and only tells its parent. The text typed so far is still
// remembered in this object.
void CKeyInputMFCDlg::cancel() {
  rememberSelection();
  if (targetAlive()) {
    if (HWND parent = ::GetParent(target_)) ::PostMessageW(parent, kMessageKeyboardCancelled, 0, 0);
  }
  EndDialog(IDCANCEL);
}

// Closes the keyboard so that the caller can open another one. The reason and the text are kept
// for that, and the target's parent gets neither the accepted nor the cancelled message.
void CKeyInputMFCDlg::endWithSwitch(std::int32_t reason) {
  exitReason_ = reason;
  rememberSelection();
  if (CWnd* parent = GetParent()) parent->Invalidate(true);
  EndDialog(IDCANCEL);
}

// Runs on WM_DESTROY, which reaches a window before its children are destroyed, so the edit can
// still be read.
void CKeyInputMFCDlg::onDestroy() {
  ShowWindow(SW_HIDE);
  text_ = getText();
  setBoldDialogFont(savedBoldFont_);
  // Caps is saved under the same conditions under which it was loaded from the settings.
  if (!compactKeySet() && !numeric()) {
    keyboard::keyboardSettings().setInt(keyboard::kSettingKeyboardCapslock, caps_ ? 1 : 0, true);
  }
  if (owner_ != nullptr && ::IsWindow(owner_) != FALSE) {
    // The owner gets the text if the keep-text command asked for it, a bare closed message on a
    // normal end, and nothing when the keyboard closes for a switch to another layout or key set.
    if (deliverText_) {
      ::SendMessageW(owner_, kMessageKeyboardClosed, reinterpret_cast<WPARAM>(target_),
                     reinterpret_cast<LPARAM>(text_.c_str()));
    } else if (exitReason_ == kExitDone) {
      ::SendMessageW(owner_, kMessageKeyboardClosed, 0, 0);
    }
  }
}

// ---- Messages --------------------------------------------------------------------------------

bool CKeyInputMFCDlg::preTranslateInput(MSG* message) {
  const UINT kind = message->message;
  // Enter and Escape act on release, and key releases go no further than this point.
  if (kind == WM_KEYUP || kind == WM_SYSKEYUP) {
    if (message->wParam == VK_RETURN) accept();
    if (message->wParam == VK_ESCAPE) cancel();
    return true;
  }
  if (kind == WM_KEYDOWN) {
    switch (message->wParam) {
      case VK_LEFT:
        moveCaret(-1);
        return true;
      case VK_RIGHT:
        moveCaret(1);
        return true;
      case VK_UP:
      // Swallowed, since the dialog's own navigation would otherwise move the focus away from the
      // edit.
      case VK_DOWN:
        return true;
      default:
        break;
    }
  }
  // A button reports a click only after the release, so the press has to be caught here. The
  // message still goes on to the base, so the button itself works as usual.
  if (kind == WM_LBUTTONDOWN && message->hwnd != nullptr && ::GetParent(message->hwnd) == m_hWnd) {
    const int id = ::GetDlgCtrlID(message->hwnd);
    if (isKey(id) && ::IsWindowEnabled(message->hwnd) != FALSE) onKeyPressed(id);
  }
  return CDlgBase::preTranslateInput(message);
}

bool CKeyInputMFCDlg::OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  result = 0;
  if (id == kKeyEdit) {
    if (code == EN_CHANGE) showSuggestions();
    // The edit gets the focus back after every key: it keeps its caret and
    // selection (the base would select everything).
    if (code == EN_SETFOCUS) return true;
    return CDlgBase::OnCommand(wParam, lParam, result);
  }
  switch (id) {
    case kCommandLettersOrNumbers:
      endWithSwitch(kExitLettersOrNumbers);
      return true;
    case kCommandNextKeySet:
      endWithSwitch(kExitNextKeySet);
      return true;
    case kCommandKeepText:
      // Makes onDestroy send the text to the owner with the closed message; the target itself is
      // not written.
      deliverText_ = true;
      rememberSelection();
      EndDialog(IDCANCEL);
      return true;
    default:
      break;
  }
  // BN_CLICKED is 0, the same code a menu command carries; a non-zero lParam shows that a control
  // sent it.
  if (code == BN_CLICKED && lParam != 0) {
    if (id >= keyboard::kFirstSuggestion &&
        id < keyboard::kFirstSuggestion + keyboard::kSuggestionCount) {
      useSuggestion(id - keyboard::kFirstSuggestion);
      return true;
    }
    if (isKey(id)) {
      onKeyReleased(id);
      return true;
    }
  }
  return CDlgBase::OnCommand(wParam, lParam, result);
}

bool CKeyInputMFCDlg::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kTimerHeldKey) {
        onHoldTimer();
        result = 0;
        return true;
      }
      if (wParam == kTimerTargetWatch) {
        // A keyboard opened without a target is not closed by the watch. When the target is gone,
        // targetAlive clears it, so a later tick does not cancel again.
        if (target_ != nullptr && !targetAlive()) cancel();
        result = 0;
        return true;
      }
      break;
    case WM_ACTIVATE:
      CDlgBase::onMessage(message, wParam, lParam, result);
      // After the base has handled activation, the focus goes back to the edit, for instance when
      // the accent picker closes.
      if (LOWORD(wParam) != WA_INACTIVE && edit_.m_hWnd != nullptr) edit_.SetFocus();
      return true;
    case WM_DESTROY:
      // The timers are stopped before the clean-up, and the message then goes on to the base.
      KillTimer(kTimerHeldKey);
      KillTimer(kTimerTargetWatch);
      onDestroy();
      break;
    case kMessageScreenClassCheck:
      CDlgBase::onMessage(message, wParam, lParam, result);
      // The base may react to the check, but the sender is answered with 0 whatever it returned.
      result = 0;
      return true;
    case kMessageAccentChosen: {
      const char16_t character = keyboard::accentCharacter(
          static_cast<int>(wParam), static_cast<int>(lParam), !shift_ && !caps_);
      // A zero character means the picked position holds no accent; nothing is typed and shift
      // stays as it is.
      if (character != 0) {
        typeText(CowString(&character, 1));
        shiftOffAfterTyping();
      }
      result = 0;
      return true;
    }
    default:
      break;
  }
  return CDlgBase::onMessage(message, wParam, lParam, result);
}

}  // namespace kfUiUtils
