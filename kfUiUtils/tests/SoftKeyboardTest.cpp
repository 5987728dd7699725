// The soft keyboard on the headless screen: its grids, the keys, shift and
// caps, the accent picker, suggestions, what reaches the target edit, and the
// host's switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "kfUiUtils/controls/ComboEdit.h"
#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/controls/ZelComboBox.h"
#include "kfUiUtils/dialogs/DlgPainter.h"
#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/dialogs/WaitCursor.h"
#include "kfUiUtils/keyboard/KeyInputMFCDlg.h"
#include "kfUiUtils/keyboard/KeyTables.h"
#include "kfUiUtils/keyboard/KeyboardSetup.h"
#include "kfUiUtils/tests/SoftKeyboardFixture.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/user/Answers.h"
#include "shim/user/Dialogs.h"
#include "shim/user/Resources.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScreenChecks.h"

namespace keyboardtest {
namespace {

using entrytest::EntryDlg;
using entrytest::kDropDownCombo;
using entrytest::kRequiredEdit;
using kfUiUtils::CKeyInputMFCDlg;
using kfUiUtils::uiState;
namespace kb = kfUiUtils::keyboard;

std::u16string windowText(HWND window) {
  char16_t buffer[256] = {};
  GetWindowTextW(window, buffer, 256);
  return buffer;
}

// The text may stand anywhere in a line, so a caller gives just the fixed part of a message.
bool hasLine(const testsupport::LogCapture& log, std::u16string_view text) {
  for (const std::u16string& line : log.lines()) {
    if (line.find(text) != std::u16string::npos) return true;
  }
  return false;
}

// ---- Every grid -------------------------------------------------------------------

struct Grid {
  std::int32_t keySet;
  std::int32_t layout;
  // The id of the QVGA member of the grid's set, which is what keyboardTemplate() returns.
  int templateId;
};

class KeyboardGridTest : public SoftKeyboardTest, public testing::WithParamInterface<Grid> {};

TEST_P(KeyboardGridTest, OpensWithEveryKeyOfItsTables) {
  const Grid grid = GetParam();
  EntryDlg dialog;
  open(dialog);
  // Stored before the key-input dialog is made: its constructor gets the layout but not the key
  // set, which is shared state.
  uiState().keySet = grid.keySet;
  testsupport::LogCapture log;
  CKeyInputMFCDlg keys(&dialog, nullptr, item(dialog, kRequiredEdit), grid.layout);
  std::vector<int> missing;
  // Installed before DoModal, which does not return until the step has posted the cancel. The
  // locals the step refers to outlive the loop.
  auto hook = drive({[&] {
    EXPECT_EQ(keyboardTemplate(), grid.templateId);
    for (const kb::KeyEntry& key : kb::keyTable(grid.layout, grid.keySet)) {
      if (GetDlgItem(keyboard(), key.id) == nullptr) missing.push_back(key.id);
    }
    RECT window{};
    GetWindowRect(keyboard(), &window);
    EXPECT_EQ(window.right - window.left, 320);
    EXPECT_EQ(window.bottom - window.top, 240);
    PostMessageW(keyboard(), WM_COMMAND, IDCANCEL, 0);
  }});
  EXPECT_EQ(keys.DoModal(), IDCANCEL);
  // The list of missing keys is also empty when the step never ran; this count proves that the
  // keys were looked for.
  EXPECT_EQ(stepsRun(), 1);
  EXPECT_TRUE(missing.empty());
  EXPECT_FALSE(hasLine(log, u"Missed keyboard button"));
  EXPECT_EQ(checks(), 0);
  dialog.DestroyWindow();
}

// Each grid is key set, layout, template. Layouts 0 and 3 open the letters of the key set: 102 for
// set 1, 106 for 2, 109 for 4 and 126 for 8. Layouts 12, 15 and 30 open the numeric pads 111, 116
// and 120, although the key set stays 2.
INSTANTIATE_TEST_SUITE_P(EveryQvgaGrid, KeyboardGridTest,
                         testing::Values(Grid{1, 0, 102}, Grid{2, 0, 106}, Grid{4, 3, 109},
                                         Grid{8, 0, 126}, Grid{2, 12, 111}, Grid{2, 15, 116},
                                         Grid{2, 30, 120}));

// ---- Opening the key-input dialog directly ----------------------------------------------

// Runs a key-input dialog of the key set and layout over the dialog's edit,
// the steps inside it; the dialog's result.
class KeysTest : public SoftKeyboardTest {
 protected:
  // The last step has to close the dialog, or DoModal does not return. Steps may refer to the
  // caller's locals, since they run before this method is left.
  INT_PTR run(EntryDlg& dialog, std::int32_t keySet, std::int32_t layout, std::vector<Step> steps) {
    uiState().keySet = keySet;
    CKeyInputMFCDlg keys(&dialog, nullptr, item(dialog, kRequiredEdit), layout);
    auto hook = drive(steps);
    const INT_PTR result = keys.DoModal();
    // A dialog that closes too early leaves steps, and the checks in them, unrun. drive received a
    // copy of the list, so its length is still at hand here.
    EXPECT_EQ(stepsRun(), static_cast<int>(steps.size()));
    return result;
  }
  // Posted and not sent: the calling step runs to its end before the dialog handles the command.
  void cancelKeys() const { PostMessageW(keyboard(), WM_COMMAND, IDCANCEL, 0); }
  // Every shown key inside the screen, none over another.
  void expectTidyGrid() const {
    std::vector<RECT> shown;
    for (HWND child = GetWindow(keyboard(), GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      // Hidden keys are left out, since a key that a layout does not use may lie where a shown one
      // is.
      if (IsWindowVisible(child) == FALSE) continue;
      RECT place{};
      GetWindowRect(child, &place);
      EXPECT_GE(place.left, 0);
      EXPECT_GE(place.top, 0);
      EXPECT_LE(place.right, 320);
      EXPECT_LE(place.bottom, 240);
      for (const RECT& other : shown) {
        // Right and bottom edges lie just outside a rectangle, so keys that touch count as apart:
        // one from 0 to 32 and one from 32 to 64 pass, because 32 <= 32. Each key is compared with
        // those before it, which covers each pair once.
        const bool apart = place.right <= other.left || other.right <= place.left ||
                           place.bottom <= other.top || other.bottom <= place.top;
        EXPECT_TRUE(apart) << GetDlgCtrlID(child);
      }
      shown.push_back(place);
    }
  }
  // The pixels of a key as painted, as one number.
  static std::uint64_t keyPixels(HWND key) {
    HDC dc = GetDC(key);
    RECT client{};
    GetClientRect(key, &client);
    std::uint64_t sum = 0;
    for (int y = 0; y < client.bottom; ++y) {
      // The order of the pixels counts: values 1 then 2 give 33, 2 then 1 give 63. The sum wraps
      // around at 64 bits, so different numbers prove different pictures, while equal ones do not
      // strictly prove equal pictures. The mask keeps the three colour bytes.
      for (int x = 0; x < client.right; ++x) sum = sum * 31 + (GetPixel(dc, x, y) & 0xFFFFFF);
    }
    ReleaseDC(key, dc);
    return sum;
  }
};

TEST_F(KeysTest, SnapshotsOfTheGridsAndTheAccentPicker) {
  struct Shot {
    std::int32_t keySet;
    std::int32_t layout;
    bool caps;
    const char* name;
  };
  // The plain shot of set 2 has to stay before the one with caps: it fills plainA, which the caps
  // shot is compared with. The other way round the comparison would be with 0.
  const Shot shots[] = {
      {2, 0, false, "keyboard-set2.png"},      {2, 0, true, "keyboard-set2-caps.png"},
      {1, 0, false, "keyboard-set1.png"},      {8, 0, false, "keyboard-set8.png"},
      {2, 13, false, "keyboard-layout13.png"}, {2, 15, false, "keyboard-layout15.png"},
      {2, 30, false, "keyboard-layout30.png"},
  };
  std::uint64_t plainA = 0;
  for (const Shot& shot : shots) {
    EntryDlg dialog;
    open(dialog);
    run(dialog, shot.keySet, shot.layout,
        {[&] {
           // Caps is tapped in a step of its own, so the tap has been handled and the keys
           // repainted before the next step takes the picture. Without caps the step does nothing,
           // which keeps the number of steps the same.
           if (shot.caps) tapKey(kb::kKeyCaps);
         },
         [&] {
           saveSnapshot(keyboard(), shot.name);
           expectTidyGrid();
           if (shot.keySet == 2 && shot.layout == 0) {
             // The key of "a". The letters' ids follow the alphabet from 5009 to 5034, so 5013 is
             // "e", 5023 is "o" and 5024 is "p".
             const std::uint64_t a = keyPixels(GetDlgItem(keyboard(), 5009));
             if (shot.caps) {
               EXPECT_NE(a, plainA);
             } else {
               plainA = a;
             }
           }
           cancelKeys();
         }});
    EXPECT_TRUE(std::filesystem::exists(snapshotFile(shot.name)));
    dialog.DestroyWindow();
  }

  // The picker of "o": six buttons over the key, four and two.
  EntryDlg dialog;
  open(dialog);
  RECT keyRect{};
  std::vector<RECT> buttons;
  run(dialog, 2, 0,
      {[&] {
         HWND key = GetDlgItem(keyboard(), 5023);
         GetWindowRect(key, &keyRect);
         // Pressed and not released: the key has to stay down while the next step moves the clock
         // on by the hold time, which opens the picker.
         shim::ui::press(key, POINT{5, 5});
       },
       [&] { shim::ui::advanceClock(kfUiUtils::kHoldMilliseconds); },
       [&] {
         HWND shown = picker(8);
         ASSERT_NE(shown, nullptr);
         saveSnapshot(keyboard(), "keyboard-picker-o.png");
         for (const kb::AccentEntry& accent : kb::accentsOf(8)) {
           RECT place{};
           GetWindowRect(GetDlgItem(shown, accent.id), &place);
           buttons.push_back(place);
         }
         RECT pickerRect{};
         GetWindowRect(shown, &pickerRect);
         // The second row starts half a key further in than the first, as checked at the end, so
         // the picker's lower left corner is free of buttons. A tap there closes the picker
         // without choosing an accent.
         shim::ui::tap(shown, POINT{2, pickerRect.bottom - pickerRect.top - 2});
       },
       [&] {
         EXPECT_EQ(picker(8), nullptr);
         shim::ui::release(GetDlgItem(keyboard(), 5023), POINT{5, 5});
       },
       [&] {
         // The release of the held key, after its picker has closed, must not type the "o" either.
         EXPECT_EQ(editText(), u"");
         cancelKeys();
       }});
  // A failed ASSERT inside a step leaves only that step. The count is therefore checked out here,
  // before buttons[1] and buttons[4] are read.
  ASSERT_EQ(buttons.size(), 6u);
  for (const RECT& button : buttons) {
    EXPECT_EQ(button.right - button.left, keyRect.right - keyRect.left);
    EXPECT_EQ(button.bottom - button.top, keyRect.bottom - keyRect.top);
  }
  // Neighbours in a row are a key's width and a gap of 3 apart, and the second row is shifted by
  // half a key: a key 28 wide would give 31 and 14. Both rows begin above the held key.
  EXPECT_EQ(buttons[1].left - buttons[0].left, keyRect.right - keyRect.left + 3);
  EXPECT_EQ(buttons[4].left - buttons[0].left, (keyRect.right - keyRect.left) / 2);
  EXPECT_GT(buttons[4].top, buttons[0].top);
  EXPECT_LT(buttons[4].top, keyRect.top);
  dialog.DestroyWindow();
}

TEST_F(KeysTest, ShiftActsOnceCapsStaysAndTheCompactSetKeepsItsCase) {
  EntryDlg dialog;
  open(dialog);
  // Starts with caps off, as the lower and upper case expected below depend on it, and gives the
  // file a known value to compare with after the close.
  useSettings("[Settings]\r\nKeyboardCapslock=0\r\n");
  run(dialog, 2, 0,
      {[&] { tapKey(kb::kKeyShift); },
       [&] {
         // Shift changes the digit keys as well as the letters, which sets it apart from caps in
         // the steps below.
         EXPECT_EQ(keyText(5009), u"A");
         EXPECT_EQ(keyText(5036), u"!");
         tapKey(5009);
       },
       [&] {
         EXPECT_EQ(editText(), u"A");
         EXPECT_EQ(keyText(5009), u"a");  // shift is off again
         tapKey(kb::kKeyCaps);
       },
       [&] {
         EXPECT_EQ(keyText(5009), u"A");
         EXPECT_EQ(keyText(5036), u"1");  // caps changes letters only
         tapKey(kb::kKeyShift);
       },
       [&] {
         EXPECT_EQ(keyText(5009), u"a");  // shift with caps: lower case
         EXPECT_EQ(keyText(5036), u"!");
         tapKey(5010);
       },
       [&] {
         // The "b" is small because shift reversed caps for that one key. With shift used up, caps
         // alone holds again and the first letter key is back to "A".
         EXPECT_EQ(editText(), u"Ab");
         EXPECT_EQ(keyText(5009), u"A");
         // Nothing is stored before the keyboard closes.
         EXPECT_EQ(settingsFile().find("KeyboardCapslock=1"), std::string::npos);
         cancelKeys();
       }});
  // Caps on at the close is written at once.
  EXPECT_NE(settingsFile().find("KeyboardCapslock=1"), std::string::npos);

  // The compact set: its "abc" key stays in effect and nothing is stored.
  useSettings("[Settings]\r\nKeyboardCapslock=0\r\n");
  const std::string before = settingsFile();
  run(dialog, 1, 0,
      {[&] { tapKey(kb::kKeyShift); },
       [&] {
         // In this set the tapped key reads "ABC" and both letters that follow come out as
         // capitals: typing one does not use the shift up as it does in set 2.
         EXPECT_EQ(keyText(kb::kKeyShift), u"ABC");
         tapKey(5009);
       },
       [&] { tapKey(5010); },
       [&] {
         EXPECT_EQ(editText(), u"AB");
         cancelKeys();
       }});
  // The whole file is compared, so a change to any other setting would show as well.
  EXPECT_EQ(settingsFile(), before);
  dialog.DestroyWindow();
}

TEST_F(KeysTest, LayoutsDisableForbiddenKeysAndHideTheirUnusedOnes) {
  EntryDlg dialog;
  open(dialog);
  // Layout 1 (input kind 2): names of kind 1.
  run(dialog, 2, kfUiUtils::keyboard::layoutForInputKind(2), {[&] {
        for (int id : {5063, 5083, 5057}) {
          // Forbidden keys stay in sight but disabled, whereas the layouts below take keys they do
          // not use out of sight.
          EXPECT_TRUE(keyShown(id)) << id;
          EXPECT_FALSE(keyEnabled(id)) << id;
        }
        for (int id = 5009; id <= 5034; ++id) EXPECT_TRUE(keyEnabled(id)) << id;
        EXPECT_TRUE(keyEnabled(5036));
        cancelKeys();
      }});
  // Layouts 13 and 30 differ in the unit keys they offer: 13 shows degree and minute but not
  // second, 30 shows second but not degree and has the keys 5089 to 5092 besides.
  run(dialog, 2, 13, {[&] {
        EXPECT_FALSE(keyShown(kb::kKeySecond));
        EXPECT_TRUE(keyShown(kb::kKeyDegree));
        EXPECT_TRUE(keyShown(kb::kKeyMinute));
        cancelKeys();
      }});
  run(dialog, 2, 30, {[&] {
        for (int id = 5089; id <= 5092; ++id) EXPECT_TRUE(keyShown(id)) << id;
        EXPECT_FALSE(keyShown(kb::kKeyDegree));
        EXPECT_TRUE(keyShown(kb::kKeySecond));
        cancelKeys();
      }});
  dialog.DestroyWindow();
}

TEST_F(KeysTest, EditingKeysChangeTextAndCaretOrBeep) {
  struct Case {
    const char* what;
    std::int32_t layout;
    std::u16string text;
    int start, end;
    // Whether shift is tapped first. It makes backspace delete forwards: with "abc" and the caret
    // at 1 the result is "ac", where plain backspace would leave "bc".
    bool shift;
    int key;
    std::u16string expected;
    std::pair<int, int> selection;  // {-1, -1}: not checked
    bool beeps;
  };
  // A key that cannot do anything at its end of the text beeps and leaves text and caret alone.
  // The sign key swaps "5" and "-5", turns "+5" into "-5" and leaves an empty text empty, without
  // a beep.
  const Case cases[] = {
      {"backspace at the start", 0, u"ab", 0, 0, false, kb::kKeyBackspace, u"ab", {0, 0}, true},
      {"backspace", 0, u"abc", 2, 2, false, kb::kKeyBackspace, u"ac", {1, 1}, false},
      {"backspace over a selection",
       0,
       u"abcd",
       1,
       3,
       false,
       kb::kKeyBackspace,
       u"ad",
       {1, 1},
       false},
      {"backspace with shift", 0, u"abc", 1, 1, true, kb::kKeyBackspace, u"ac", {1, 1}, false},
      {"left at the start", 0, u"ab", 0, 0, false, kb::kKeyLeft, u"ab", {0, 0}, true},
      {"left", 0, u"ab", 2, 2, false, kb::kKeyLeft, u"ab", {1, 1}, false},
      {"right at the end", 0, u"ab", 2, 2, false, kb::kKeyRight, u"ab", {2, 2}, true},
      {"home", 0, u"abc", 2, 2, false, kb::kKeyHome, u"abc", {0, 0}, false},
      {"end", 0, u"abc", 0, 0, false, kb::kKeyEnd, u"abc", {3, 3}, false},
      {"clear", 0, u"abc", 1, 1, false, kb::kKeyClear, u"", {0, 0}, false},
      {"space", 0, u"ab", 2, 2, false, kb::kKeySpace, u"ab ", {3, 3}, false},
      {"ampersand", 0, u"a", 1, 1, true, 5042, u"a&", {2, 2}, false},
      {"sign of 5", 12, u"5", 1, 1, false, kb::kKeySign, u"-5", {-1, -1}, false},
      {"sign of -5", 12, u"-5", 2, 2, false, kb::kKeySign, u"5", {-1, -1}, false},
      {"sign of +5", 12, u"+5", 2, 2, false, kb::kKeySign, u"-5", {-1, -1}, false},
      {"sign of nothing", 12, u"", 0, 0, false, kb::kKeySign, u"", {-1, -1}, false},
  };
  EntryDlg dialog;
  open(dialog);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, or the beep of the first row would still be found in the rows that
    // expect none.
    shim::ui::clearCallLog();
    // The steps refer to the current case, which is sound because run returns before the loop
    // moves on. Each action has its own step, so its messages are handled before the next one.
    std::vector<Step> steps = {[&] { setEdit(c.text, c.start, c.end); }};
    if (c.shift) steps.push_back([&] { tapKey(kb::kKeyShift); });
    // A single ampersand in a button's text marks an access key, so the key's face carries two to
    // show one. The edit must still receive just one.
    if (c.key == 5042) steps.push_back([&] { EXPECT_EQ(keyText(5042), u"&&"); });
    steps.push_back([&] { tapKey(c.key); });
    steps.push_back([&] {
      EXPECT_EQ(editText(), c.expected);
      if (c.selection.first >= 0) {
        EXPECT_EQ(editSelection(), c.selection);
      }
      // The call log is the only trace of a beep. It covers the time since the case began, so
      // opening the keyboard must not beep either.
      const auto log = shim::ui::callLog();
      const bool beeped = std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("MessageBeep") != std::string::npos;
      });
      EXPECT_EQ(beeped, c.beeps);
      cancelKeys();
    });
    run(dialog, 2, c.layout, steps);
  }
  dialog.DestroyWindow();
}

TEST_F(KeysTest, PhysicalKeysAcceptCancelAndType) {
  EntryDlg dialog;
  open(dialog);
  HWND target = item(dialog, kRequiredEdit);
  SetWindowTextW(target, u"old");
  // Typed characters reach the keyboard's edit; Up and Down do nothing;
  // Enter accepts on its key-up.
  EXPECT_EQ(run(dialog, 2, 0,
                {[&] { setEdit(u"", 0, 0); }, [&] { shim::ui::type(u"ab"); },
                 [&] {
                   shim::ui::key(VK_UP, true);
                   shim::ui::key(VK_DOWN, true);
                 },
                 [&] {
                   EXPECT_EQ(editText(), u"ab");
                   shim::ui::key(VK_RETURN, true);
                 },
                 [&] {
                   // The keyboard still being there shows that the key-down alone did not accept;
                   // the key-up sent next does.
                   EXPECT_NE(keyboard(), nullptr);  // not on the key-down
                   shim::ui::key(VK_RETURN, false);
                 }}),
            IDOK);
  EXPECT_EQ(windowText(target), u"ab");
  // The key-up of Escape is enough to cancel. The "x" typed before it is dropped with the
  // keyboard's edit, and the target keeps the "ab" accepted earlier.
  EXPECT_EQ(
      run(dialog, 2, 0, {[&] { shim::ui::type(u"x"); }, [&] { shim::ui::key(VK_ESCAPE, false); }}),
      IDCANCEL);
  EXPECT_EQ(windowText(target), u"ab");
  dialog.DestroyWindow();
}

TEST_F(KeysTest, AcceptAndCancelTellTheTargetsParent) {
  EntryDlg dialog;
  open(dialog);
  HWND target = item(dialog, kRequiredEdit);
  SetWindowTextW(target, u"same");
  // The flag is cleared after the text is set, so a flag found later can only come from the
  // keyboard.
  SendMessageW(target, EM_SETMODIFY, FALSE, 0);
  // Returns the accept messages logged since the dialog opened, not just those of the latest run.
  // The counts below therefore go 1, 2 and again 2 after the cancel.
  auto accepted = [&] { return dialog.logged(kfUiUtils::kMessageKeyboardAccepted); };

  // Unchanged: 41994 with 0, the target not modified.
  run(dialog, 2, 0, {[&] { tapKey(kb::kKeyEnter); }});
  // Lets a message that is still queued when the keyboard has closed reach the dialog's log before
  // it is counted.
  shim::ui::pumpUntilIdle();
  ASSERT_EQ(accepted().size(), 1u);
  EXPECT_EQ(accepted()[0].wParam, 0u);
  EXPECT_EQ(SendMessageW(target, EM_GETMODIFY, 0, 0), 0);

  // Changed: the text, the modified flag and 41994 with 1.
  run(dialog, 2, 0,
      {[&] { setEdit(u"same", 4, 4); }, [&] { tapKey(5024); }, [&] { tapKey(kb::kKeyEnter); }});
  shim::ui::pumpUntilIdle();
  ASSERT_EQ(accepted().size(), 2u);
  // Adding "p" at position 4 turned "same" into "samep". This difference from the target's text is
  // what makes the parameter 1 instead of 0.
  EXPECT_EQ(accepted()[1].wParam, 1u);
  EXPECT_EQ(windowText(target), u"samep");
  EXPECT_NE(SendMessageW(target, EM_GETMODIFY, 0, 0), 0);

  // Cancel: 41995, the target as it was.
  run(dialog, 2, 0, {[&] { tapKey(5024); }, [&] { cancelKeys(); }});
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(dialog.logged(kfUiUtils::kMessageKeyboardCancelled).size(), 1u);
  EXPECT_EQ(accepted().size(), 2u);
  EXPECT_EQ(windowText(target), u"samep");
  dialog.DestroyWindow();
}

TEST_F(KeysTest, HoldingALetterOpensItsAccentsAndAnEarlyReleaseTypesIt) {
  EntryDlg dialog;
  open(dialog);
  // Caps is off at the start, so the first picker offers small letters and the capital further
  // down is due to shift alone.
  useSettings("[Settings]\r\nKeyboardCapslock=0\r\n");
  auto press = [&](int id) { shim::ui::press(GetDlgItem(keyboard(), id), POINT{5, 5}); };
  auto release = [&](int id) { shim::ui::release(GetDlgItem(keyboard(), id), POINT{5, 5}); };
  run(dialog, 2, 0,
      {// Held: the picker of "e" with its four accents; "é" typed, the release
       // types nothing.
       [&] { press(5013); }, [&] { shim::ui::advanceClock(kfUiUtils::kHoldMilliseconds); },
       [&] {
         HWND shown = picker(4);
         ASSERT_NE(shown, nullptr);
         int buttons = 0;
         for (HWND child = GetWindow(shown, GW_CHILD); child != nullptr;
              child = GetWindow(child, GW_HWNDNEXT)) {
           ++buttons;
         }
         // Counts the picker's direct children, hidden ones included, so it would also notice a
         // button left over from another letter.
         EXPECT_EQ(buttons, 4);
         EXPECT_EQ(windowText(GetDlgItem(shown, 5140)), u"é");
         shim::ui::tapControl(shown, 5140);
       },
       [&] { release(5013); },
       [&] {
         EXPECT_EQ(picker(4), nullptr);
         EXPECT_EQ(editText(), u"é");
         // Released before the time: "e", no picker.
         press(5013);
       },
       [&] { shim::ui::advanceClock(kfUiUtils::kHoldMilliseconds - 1); }, [&] { release(5013); },
       [&] {
         // One millisecond short of the hold time still counts as a tap: the release adds a plain
         // "e" after the "é" typed from the picker.
         EXPECT_EQ(editText(), u"ée");
         EXPECT_EQ(picker(4), nullptr);
         // With shift the picker offers capitals; shift goes off after.
         tapKey(kb::kKeyShift);
       },
       [&] { press(5013); }, [&] { shim::ui::advanceClock(kfUiUtils::kHoldMilliseconds); },
       [&] {
         ASSERT_NE(picker(4), nullptr);
         // The same button id now carries the capital: the case follows the shift state at the
         // time of the hold, not a picker of its own.
         EXPECT_EQ(windowText(GetDlgItem(picker(4), 5140)), u"É");
         shim::ui::tapControl(picker(4), 5140);
       },
       [&] { release(5013); },
       [&] {
         EXPECT_EQ(editText(), u"éeÉ");
         EXPECT_EQ(keyText(5009), u"a");
         // A tap beside the buttons closes the picker without typing.
         press(5013);
       },
       [&] { shim::ui::advanceClock(kfUiUtils::kHoldMilliseconds); },
       [&] {
         HWND shown = picker(4);
         ASSERT_NE(shown, nullptr);
         RECT area{};
         GetClientRect(shown, &area);
         shim::ui::tap(shown, POINT{2, area.bottom - 2});
       },
       [&] { release(5013); },
       [&] {
         EXPECT_EQ(picker(4), nullptr);
         EXPECT_EQ(editText(), u"éeÉ");
         cancelKeys();
       }});
  dialog.DestroyWindow();
}

// ---- Through the tapped edit and the host ------------------------------------------------

TEST_F(SoftKeyboardTest, TappingAnEditOpensTheStoredKeySetAndTheHostSwitches) {
  // QwertyKeyboard holds the key set to open with, 2, whose grid is 106. KeyboardSet is a mask of
  // the sets on offer: 6 is 2 + 4, so the set after 2 is 4.
  useSettings("[Settings]\r\nQwertyKeyboard=2\r\nKeyboardSet=6\r\n");
  EntryDlg dialog;
  open(dialog);
  HWND target = item(dialog, kRequiredEdit);
  SetWindowTextW(target, u"gate");
  std::vector<int> grids;
  auto hook = drive({[&] {
                       grids.push_back(keyboardTemplate());
                       EXPECT_EQ(editText(), u"gate");
                       // Both the text and the selection differ from what the target holds, so
                       // finding them in the next grid shows that they came from this one and were
                       // not read from the target again.
                       setEdit(u"gate 7", 2, 4);
                       // To numbers: text and selection kept.
                       SendMessageW(keyboard(), WM_COMMAND, kfUiUtils::kCommandLettersOrNumbers, 0);
                     },
                     [&] {
                       grids.push_back(keyboardTemplate());
                       EXPECT_EQ(editText(), u"gate 7");
                       EXPECT_EQ(editSelection(), std::make_pair(2, 4));
                       SendMessageW(keyboard(), WM_COMMAND, kfUiUtils::kCommandLettersOrNumbers, 0);
                     },
                     [&] {
                       grids.push_back(keyboardTemplate());
                       EXPECT_EQ(editSelection(), std::make_pair(2, 4));
                       // The next key set of mask 6.
                       SendMessageW(keyboard(), WM_COMMAND, kfUiUtils::kCommandNextKeySet, 0);
                     },
                     [&] {
                       grids.push_back(keyboardTemplate());
                       EXPECT_EQ(uiState().keySet.load(), 4);
                       tapKey(kb::kKeyEnter);
                     }});
  // Opens the keyboard as a user would and returns only when its modal loops have ended, so
  // everything below sees the final state.
  tapAndRun(target);
  EXPECT_EQ(stepsRun(), 4);
  // In order: the letters of set 2, the numeric pad, the same letters again, then the letters of
  // set 4.
  EXPECT_EQ(grids, (std::vector<int>{106, 111, 106, 109}));
  EXPECT_EQ(windowText(target), u"gate 7");
  EXPECT_EQ(keyboard(), nullptr);
  EXPECT_EQ(checks(), 0);
  dialog.DestroyWindow();
}

// What the person made of the text, even nothing, goes over to the next
// grid: a cleared field stays cleared through the number keys and back.
TEST_F(SoftKeyboardTest, AClearedTextStaysClearedWhenTheKeysSwitch) {
  EntryDlg dialog;
  open(dialog);
  HWND target = item(dialog, kRequiredEdit);
  SetWindowTextW(target, u"gate");
  std::vector<int> grids;
  auto hook = drive({[&] { tapKey(kb::kKeyClear); },
                     [&] {
                       EXPECT_EQ(editText(), u"");
                       // The switch command's number is also the id of a control on the keyboard,
                       // so here it is tapped rather than sent as a command.
                       tapKey(kfUiUtils::kCommandLettersOrNumbers);
                     },
                     [&] {
                       grids.push_back(keyboardTemplate());
                       // The target still holds "gate" until the keyboard is accepted. An empty
                       // text must not pass for a missing one, or the new grid would be filled
                       // from the target again.
                       EXPECT_EQ(editText(), u"");
                       saveSnapshot(nullptr, "keyboard-cleared-numbers.png");
                       tapKey(kfUiUtils::kCommandLettersOrNumbers);
                     },
                     [&] {
                       grids.push_back(keyboardTemplate());
                       EXPECT_EQ(editText(), u"");
                       tapKey(IDOK);
                     }});
  tapAndRun(target);
  EXPECT_EQ(stepsRun(), 4);
  EXPECT_EQ(grids, (std::vector<int>{111, 106}));
  EXPECT_EQ(windowText(target), u"");
  EXPECT_EQ(keyboard(), nullptr);
  dialog.DestroyWindow();
}

TEST_F(SoftKeyboardTest, SuggestionsComeFromTheEditsDictionary) {
  EntryDlg dialog;
  open(dialog);
  kfUiUtils::CZelComboBox combo;
  ASSERT_TRUE(combo.SubclassWindow(item(dialog, kDropDownCombo)));
  // The combo's inner edit is itself the dictionary, so words added here are those the keyboard
  // offers for this edit.
  kfutils::SuggestionDict& words = *combo.innerEdit();
  for (const char16_t* word : {u"north gate", u"north", u"gamma"}) words.add(word);
  // Asks the dictionary for at most 4 words, as many as there are suggestion buttons. The test
  // then compares the buttons with the dictionary's own ranking and does not fix an order itself.
  auto expected = [&](const char16_t* text) {
    std::vector<kfutils::SuggestionWord> found;
    words.suggest(text, found, 4);
    std::vector<std::u16string> texts;
    for (const auto& word : found) texts.emplace_back(word.text.c_str());
    return texts;
  };
  // Collects the texts in the order of the buttons' ids and leaves hidden buttons out, so an empty
  // list means that nothing is offered.
  auto shown = [&] {
    std::vector<std::u16string> texts;
    for (int id = kb::kFirstSuggestion; id < kb::kFirstSuggestion + 4; ++id) {
      if (keyShown(id)) texts.push_back(keyText(id));
    }
    return texts;
  };
  std::uint16_t weightBefore = 0;
  auto hook = drive({[&] {
                       EXPECT_EQ(shown(), expected(u""));
                       tapKey(5022);
                     },
                     [&] { tapKey(5023); },
                     [&] {
                       EXPECT_EQ(editText(), u"no");
                       EXPECT_EQ(shown(), expected(u"no"));
                       EXPECT_FALSE(shown().empty());
                       // Read before the suggestion is tapped, since the tap is expected to raise
                       // the weight.
                       for (std::uint16_t id = 0; id < words.wordCount(); ++id) {
                         if (words.word(id).text == u"north") weightBefore = words.word(id).weight;
                       }
                       // The button that carries "north" depends on the ranking, so it is found by
                       // its text.
                       for (int index = 0; index < 4; ++index) {
                         if (keyText(kb::kFirstSuggestion + index) == u"north") {
                           tapKey(kb::kFirstSuggestion + index);
                         }
                       }
                     }});
  tapAndRun(GetDlgItem(item(dialog, kDropDownCombo), 1001));
  EXPECT_EQ(stepsRun(), 3);
  // No step tapped Enter: the tap on a suggestion alone replaces the "no" typed so far, hands the
  // word to the edit and closes the keyboard.
  EXPECT_EQ(windowText(GetDlgItem(item(dialog, kDropDownCombo), 1001)), u"north");
  for (std::uint16_t id = 0; id < words.wordCount(); ++id) {
    if (words.word(id).text == u"north") {
      EXPECT_GT(words.word(id).weight, weightBefore);
    }
  }

  // A plain keyboard edit has no dictionary: no suggestion buttons.
  auto plain = drive({[&] {
    EXPECT_TRUE(shown().empty());
    PostMessageW(keyboard(), WM_COMMAND, IDCANCEL, 0);
  }});
  tapAndRun(item(dialog, kRequiredEdit));
  // drive made a new counter for the second hook, so the count is 1. The first hook is still in
  // scope but has used up its three steps and does nothing.
  EXPECT_EQ(stepsRun(), 1);
  // The combo object lets go of the window while the window still exists; the dialog is destroyed
  // after it.
  combo.UnsubclassWindow();
  dialog.DestroyWindow();
}

TEST_F(SoftKeyboardTest, ATargetThatGoesCancelsTheKeyboardSafely) {
  EntryDlg dialog;
  open(dialog);
  HWND target = item(dialog, kRequiredEdit);
  auto hook = drive({[&] { tapKey(5009); },
                     [&] {
                       DestroyWindow(target);
                       // No step closes the keyboard: it has to end by itself once its target is
                       // gone, or tapAndRun would not return. Moving the clock lets timers due
                       // within that second fire.
                       shim::ui::advanceClock(1000);
                     }});
  tapAndRun(target);
  EXPECT_EQ(stepsRun(), 2);
  EXPECT_EQ(keyboard(), nullptr);
  // With the target gone the end counts neither as accepted nor as cancelled, so the dialog must
  // get neither message.
  EXPECT_TRUE(dialog.logged(kfUiUtils::kMessageKeyboardAccepted).empty());
  EXPECT_TRUE(dialog.logged(kfUiUtils::kMessageKeyboardCancelled).empty());
  dialog.DestroyWindow();
}

TEST_F(SoftKeyboardTest, TheKeyboardLeavesTheWaitCursorOffWhereItWasOff) {
  // An idle dialog keeps the running cursor off (as the file dialog does):
  // once the keyboard has closed, no spinner comes to cover it.
  kfUiUtils::startWaitCursor();
  kfUiUtils::setEnabled(false, true);
  EntryDlg dialog;
  open(dialog);
  auto hook = drive({[&] { PostMessageW(keyboard(), WM_COMMAND, IDCANCEL, 0); }});
  tapAndRun(item(dialog, kRequiredEdit));
  EXPECT_EQ(stepsRun(), 1);
  EXPECT_FALSE(kfUiUtils::isWaitCursorEnabled());
  // Gives a spinner that was started again by mistake the time to appear before the screen is
  // examined.
  shim::ui::advanceClock(4000);
  shim::ui::pumpUntilIdle();
  RECT place{};
  GetWindowRect(dialog.m_hWnd, &place);
  // This finds the topmost window at the dialog's centre. A spinner lying over it would be found
  // instead of the dialog or one of its children.
  HWND atCentre =
      WindowFromPoint(POINT{(place.left + place.right) / 2, (place.top + place.bottom) / 2});
  EXPECT_TRUE(atCentre == dialog.m_hWnd || IsChild(dialog.m_hWnd, atCentre) != FALSE);
  dialog.DestroyWindow();
}

TEST_F(SoftKeyboardTest, WithoutItsResourcesTheKeyboardStaysShutAndTheEditKeepsItsText) {
  // Takes back the module that the fixture's constructor gave. The next test's constructor gives
  // it again.
  kfUiUtils::keyboard::setKeyboardResourceModule(nullptr);
  testsupport::LogCapture log;
  EntryDlg dialog;
  open(dialog);
  HWND target = item(dialog, kRequiredEdit);
  SetWindowTextW(target, u"kept");
  // No steps are set up, since no modal loop is expected: the tap is handled and control comes
  // straight back.
  tapAndRun(target);
  EXPECT_EQ(windowText(target), u"kept");
  EXPECT_TRUE(hasLine(log, u"No soft keyboard"));
  dialog.DestroyWindow();
}

// ---- Every screen and every scheme --------------------------------------------------------

// The special keys, each with the sign it shows.
constexpr struct {
  int id;
  // Used only to name the key when a check fails.
  const char* sign;
} kSpecialKeys[] = {
    {kb::kKeyBackspace, "Backspace"}, {kb::kKeyShift, "Shift"}, {kb::kKeyCaps, "Caps Lock"},
    {kb::kKeyHome, "Home"},           {kb::kKeyEnd, "End"},     {kb::kKeyLeft, "Left"},
    {kb::kKeyRight, "Right"},         {kb::kKeySpace, "Space"}};

// The width of what a QVGA bitmap of the keyboard's module draws (its pixels
// not in its key colour).
int drawnWidthOf(HMODULE module, UINT id) {
  HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(id));
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // The top left pixel is taken as the key colour, so a bitmap measured here must leave that
  // corner undrawn.
  const COLORREF key = GetPixel(memory, 0, 0);
  int left = info.bmWidth;
  int right = -1;
  for (int y = 0; y < info.bmHeight; ++y) {
    for (int x = 0; x < info.bmWidth; ++x) {
      if (GetPixel(memory, x, y) == key) continue;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  // Columns 3 to 12 give 10. With nothing drawn, the starting values give the negative of the
  // bitmap's width, -16 for one 16 wide, and not 0.
  return right - left + 1;
}

// Measures a sign as painted on the screen in the way drawnWidthOf measures its bitmap, from the
// first to the last column used. A sign without pixels gives a large negative number, which no
// expected width matches.
int widthOf(const testsupport::DrawnSign& sign) {
  LONG left = 0x7FFFFFFF;
  LONG right = -1;
  for (const POINT& p : sign.pixels) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
  }
  return static_cast<int>(right - left + 1);
}

// Each special key's sign stands out from the key's face by at least the
// 4.5 : 1 asked of text, in every colour scheme; Shift and Caps Lock differ
// in most of their pixels.
TEST_F(KeysTest, TheSpecialKeysSignsStandOutFromTheirFacesInEveryScheme) {
  for (int scheme = 0; scheme < kfUiUtils::kSchemeCount; ++scheme) {
    // Set before the dialog and its keyboard are made, and both are made anew in each round, so no
    // key still painted in the colours of the scheme before is measured.
    kfUiUtils::setColourScheme(scheme);
    EntryDlg dialog;
    open(dialog);
    run(dialog, 2, 0, {[&] {
          std::map<int, testsupport::DrawnSign> signs;
          for (const auto& key : kSpecialKeys) {
            SCOPED_TRACE(std::string(key.sign) + " in scheme " + std::to_string(scheme));
            signs[key.id] = testsupport::drawnSign(GetDlgItem(keyboard(), key.id));
            // Guards the contrast check below, which would say little about a sign with hardly any
            // pixels.
            EXPECT_GT(signs[key.id].pixels.size(), 10u);
            EXPECT_GE(signs[key.id].leastContrast, 4.5);
          }
          EXPECT_GT(testsupport::signDifference(signs[kb::kKeyShift], signs[kb::kKeyCaps]), 0.5)
              << "Shift and Caps Lock look alike in scheme " << scheme;
          if (scheme == 0) saveSnapshot(keyboard(), "keyboard-scheme0.png");
          cancelKeys();
        }});
    dialog.DestroyWindow();
  }
}

// On the QVGA screen and on those of the other classes: the letters and the
// numeric pad lie inside the screen, their title bars included; the keys'
// text and signs are at the screen's scale.
class KeyboardScreensTest : public SoftKeyboardTest,
                            public testing::WithParamInterface<testsupport::ScreenSize> {};

TEST_P(KeyboardScreensTest, BothGridsAreLaidOutForTheScreen) {
  const testsupport::ScreenSize screen = GetParam();
  testsupport::useScreen(screen);
  // The constructor gave the module and the settings before the screen was changed. Both are given
  // again, so the keyboard finds them whatever state the change has left.
  kfUiUtils::keyboard::setKeyboardResourceModule(keyboardModule());
  useSettings("");
  const int scale = testsupport::expectedScalePercent(screen);
  const std::string name = std::string("keyboard_screen_") + screen.name;
  const auto laidOut = [&](const char* grid) {
    SCOPED_TRACE(grid);
    saveSnapshot(nullptr, (name + "_" + grid + ".png").c_str());
    testsupport::expectInsideTheScreen(keyboard());
    testsupport::expectScaled(testsupport::textHeightOf(GetDlgItem(keyboard(), kb::kKeyEnter)),
                              testsupport::qvgaTextHeight(), scale, "the keys' text");
    // The reference is the module's bitmap 4175 at its QVGA size. At a scale of 200 percent, a
    // drawing 11 pixels wide should therefore appear about 22 wide on the key.
    testsupport::expectScaled(
        widthOf(testsupport::drawnSign(GetDlgItem(keyboard(), kb::kKeyBackspace))),
        drawnWidthOf(keyboardModule(), 4175), scale, "Backspace's sign");
  };
  EntryDlg dialog;
  open(dialog);
  auto hook = drive({[&] {
                       laidOut("letters");
                       // The title bar's switch to the numbers, as a person taps it.
                       auto* keys = dynamic_cast<kfUiUtils::CDlgBase*>(
                           CWnd::FromHandlePermanent(keyboard()));
                       // A failure here leaves only this step. The next one still runs and posts
                       // the cancel, so the modal loop ends and the test does not hang.
                       ASSERT_NE(keys, nullptr);
                       shim::ui::tapCentre(keys->getTitleBar().itemWindow('V'));
                     },
                     [&] {
                       // The QVGA id is expected on the larger screens too, because
                       // keyboardTemplate() returns it whichever member of the set is shown.
                       EXPECT_EQ(keyboardTemplate(), 111);
                       laidOut("numbers");
                       PostMessageW(keyboard(), WM_COMMAND, IDCANCEL, 0);
                     }});
  tapAndRun(item(dialog, kRequiredEdit));
  EXPECT_EQ(stepsRun(), 2);
  dialog.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, KeyboardScreensTest,
                         testing::Values(testsupport::kQvgaScreen, testsupport::kOtherScreens[0],
                                         testsupport::kOtherScreens[1],
                                         testsupport::kOtherScreens[2]),
                         [](const testing::TestParamInfo<testsupport::ScreenSize>& info) {
                           // GoogleTest accepts letters, digits and underscores in these names and
                           // needs them to be unique, so a screen added to the list must have a
                           // name that fits.
                           return std::string("Screen") + info.param.name;
                         });

}  // namespace
}  // namespace keyboardtest
