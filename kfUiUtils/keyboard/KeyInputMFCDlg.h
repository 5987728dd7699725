// The on-screen keyboard: a copy of the target edit's text, a grid of keys for
// one layout (a key set's letters or a numeric pad), shift and caps, the
// accent picker behind a held letter, and up to four word suggestions from the
// target's dictionary. Accepting puts the text into the target; the host
// (CKeyboardBkgndDlg) rebuilds it when the user switches key set or between
// letters and numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kfUiUtils/controls/KeyboardEdit.h"
#include "kfUiUtils/controls/ZelButton.h"
#include "kfUiUtils/dialogs/DlgBase.h"
#include "kfUiUtils/keyboard/KeyTables.h"
#include "kfutils/SuggestionDict.h"

namespace kfUiUtils {

// Title-bar commands of the keyboard: switch between letters and numbers,
// switch to the next key set, and keep the text for the owner.
inline constexpr UINT kCommandLettersOrNumbers = 50346;
inline constexpr UINT kCommandNextKeySet = 50347;
inline constexpr UINT kCommandKeepText = 50089;
// The timer of a held letter.
inline constexpr UINT_PTR kTimerHeldKey = 7787;
inline constexpr UINT kHoldMilliseconds = 1500;

class CKeyInputMFCDlg : public CDlgBase {
 public:
  // Why the dialog ended: done, switch to the next key set, switch between
  // letters and numbers.
  enum ExitReason : std::int32_t { kExitDone = 0, kExitNextKeySet = 1, kExitLettersOrNumbers = 2 };

  // The owner hears of the keyboard (null: the host's window).
  CKeyInputMFCDlg(CWnd* host, HWND owner, HWND target, std::int32_t layout);
  ~CKeyInputMFCDlg() override;

  // Before DoModal: the text to edit in place of the target's, and the
  // selection to start with.
  void setText(const zelutils::CowString& text) {
    text_ = text;
    textGiven_ = true;
  }
  void setSelection(int start, int end) {
    selStart_ = start;
    selEnd_ = end;
  }
  void getSelection(int& start, int& end) const {
    start = selStart_;
    end = selEnd_;
  }
  // The current text (the edit's while it exists).
  virtual zelutils::CowString getText() const;

  std::int32_t layout() const { return layout_; }
  std::int32_t exitReason() const { return exitReason_; }
  bool shiftOn() const { return shift_; }
  bool capsOn() const { return caps_; }

  // Runs with the keyboard's resource module as the current one.
  INT_PTR DoModal() override;
  bool OnInitDialog() override;
  void OnOK() override { accept(); }
  void OnCancel() override { cancel(); }
  int onEnterKey() override { return 1; }
  int onEscapeKey() override { return 1; }
  bool preTranslateInput(MSG* message) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "CKeyInputMFCDlg"; }

 private:
  struct Key {
    int id;
    zelutils::CowString plain;
    zelutils::CowString shifted;
    HFONT font = nullptr;  // owned, or none
  };

  bool numeric() const { return keyboard::isNumericLayout(layout_); }
  bool compactKeySet() const;
  HWND edit() const { return edit_.m_hWnd; }
  void addTitleButtons();
  void setUpSpecialKeys();
  void buildKeys();
  void applyKeys();
  void setBackspaceBitmap();
  bool isKey(int id) const;
  void onKeyPressed(int id);
  void onKeyReleased(int id);
  void onHoldTimer();
  void typeText(const zelutils::CowString& text);
  void typeKey(int id);
  void shiftOffAfterTyping();
  void moveCaret(int delta);
  void deleteBackward();
  void deleteForward();
  void toggleSign();
  void showSuggestions();
  void useSuggestion(int index);
  void accept();
  void cancel();
  void endWithSwitch(std::int32_t reason);
  void rememberSelection();
  bool targetAlive();
  void onDestroy();

  std::int32_t layout_;
  std::int32_t exitReason_ = kExitDone;
  bool deliverText_ = false;
  HWND target_;
  HWND owner_;
  kfutils::SuggestionDict* dictionary_ = nullptr;
  CKeyboardEdit edit_;
  zelutils::CowString text_;
  zelutils::CowString startText_;
  bool textGiven_ = false;
  // Caps, Shift, Backspace, Home, End, Left, Right, Space.
  std::vector<std::unique_ptr<CZelButton>> specialKeys_;
  CZelButton* backspace_ = nullptr;
  CZelButton* shiftKey_ = nullptr;
  CZelButton* capsKey_ = nullptr;
  bool savedBoldFont_ = true;
  int selStart_ = 0;
  int selEnd_ = -1;
  zelutils::CowString forbidden_;
  bool shift_ = false;
  bool caps_ = false;
  std::vector<Key> keys_;
  HFONT editFont_ = nullptr;
  int heldKey_ = 0;
  // The held key opened the picker: its release types nothing.
  bool holdUsed_ = false;
  // The toggle key whose press acted already (its release only shows it).
  int pressedToggle_ = 0;
  std::vector<zelutils::CowString> suggestions_;
};

}  // namespace kfUiUtils
