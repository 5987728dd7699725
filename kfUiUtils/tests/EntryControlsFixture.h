// The fixture of the entry controls' tests (check and radio buttons, keyboard
// edit, combo box): the controls' fixture plus one template that holds each of
// these controls, and a toolkit dialog made from it that records the commands
// and toolkit messages it gets.
#pragma once

#include <vector>

#include "kfUiUtils/tests/ControlFixture.h"

namespace entrytest {

inline constexpr UINT kEntryDialog = 950;
// Left column: a check box, an auto radio group of three, an auto radio in a
// group of its own, a group of two plain radios.
inline constexpr int kCheck = 2001;
inline constexpr int kRadioOne = 2002;
inline constexpr int kRadioTwo = 2003;
inline constexpr int kRadioThree = 2004;
inline constexpr int kLoneRadio = 2005;
inline constexpr int kPlainOne = 2006;
inline constexpr int kPlainTwo = 2007;
// Right column: a disabled check box and a disabled radio, a required edit,
// a password edit, a drop-down combo box and a drop-down-list combo box.
inline constexpr int kDisabledCheck = 2008;
inline constexpr int kDisabledRadio = 2009;
inline constexpr int kRequiredEdit = 2010;
inline constexpr int kPasswordEdit = 2011;
inline constexpr int kDropDownCombo = 2012;
inline constexpr int kListCombo = 2013;

inline constexpr kfUiUtils::TemplateIdSet kEntrySet{
    {1, 960}, {1, 961}, {1, kEntryDialog}, {1, 962}};

// A toolkit dialog of kEntryDialog that logs its WM_COMMAND messages and the
// toolkit's messages (0x8000 and above).
class EntryDlg : public kfUiUtils::CDlgBase {
 public:
  explicit EntryDlg(CWnd* parent = nullptr) : CDlgBase(kEntrySet, parent, true) {}

  struct Logged {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Logged> log;
  // The logged messages of that kind.
  std::vector<Logged> logged(UINT message) const;
  // The logged WM_COMMAND notifications of a control.
  int commands(int id, WORD code) const;

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

class EntryControlsTest : public controltest::ControlTest {
 protected:
  EntryControlsTest();

  // The dialog created, shown and painted.
  void open(EntryDlg& dialog);
  HWND item(const EntryDlg& dialog, int id) const { return ::GetDlgItem(dialog.m_hWnd, id); }
  // Runs the queue as the class library's loop does: each message is first
  // offered to the objects of its window and its parents (the dialog's key
  // map, the dialog manager).
  static void pumpWithPreTranslation();
};

}  // namespace entrytest
