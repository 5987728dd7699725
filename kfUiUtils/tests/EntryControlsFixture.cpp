/*
 * Supplies the dialog the entry controls are tested in: a template in constant tables, a dialog
 * class that records what it receives, and the steps to show it and run its messages. The
 * fixture's constructor registers the template, which has to happen before open() can create a
 * dialog from it. From then on onMessage appends commands and toolkit messages to the log, and
 * logged() and commands() search that log without changing it. The log keeps growing over the
 * dialog's life, so counts cover everything since it was made or last cleared.
 */
#include "kfUiUtils/tests/EntryControlsFixture.h"

#include <algorithm>
#include <iterator>

#include "shim/commctrl/StandardControls.h"
#include "shim/mfc/Wnd.h"
#include "shim/user/Harness.h"
#include "shim/user/Resources.h"

namespace entrytest {
namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The order of the items matters: a group runs from an item with WS_GROUP up to the next one that
// has it. Radio one to three are thus one group, ended by the lone radio's own WS_GROUP, and
// checking one clears the others in it. Inserting an item or moving a WS_GROUP changes which
// buttons belong together. A combo box's height includes its dropped list.
constexpr shim::DialogItemTemplate kEntryItems[] = {
    {.className = u"Button",
     .text = u"Check box",
     .id = kCheck,
     .x = 4,
     .y = 4,
     .cx = 84,
     .cy = 10,
     .style = kChild | BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP},
    {.className = u"Button",
     .text = u"Radio one",
     .id = kRadioOne,
     .x = 4,
     .y = 16,
     .cx = 84,
     .cy = 10,
     .style = kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
    {.className = u"Button",
     .text = u"Radio two",
     .id = kRadioTwo,
     .x = 4,
     .y = 28,
     .cx = 84,
     .cy = 10,
     .style = kChild | BS_AUTORADIOBUTTON},
    {.className = u"Button",
     .text = u"Radio three",
     .id = kRadioThree,
     .x = 4,
     .y = 40,
     .cx = 84,
     .cy = 10,
     .style = kChild | BS_AUTORADIOBUTTON},
    {.className = u"Button",
     .text = u"Own group",
     .id = kLoneRadio,
     .x = 4,
     .y = 52,
     .cx = 84,
     .cy = 10,
     .style = kChild | BS_AUTORADIOBUTTON | WS_GROUP},
    {.className = u"Button",
     .text = u"Plain one",
     .id = kPlainOne,
     .x = 4,
     .y = 64,
     .cx = 84,
     .cy = 10,
     .style = kChild | BS_RADIOBUTTON | WS_GROUP},
    {.className = u"Button",
     .text = u"Plain two",
     .id = kPlainTwo,
     .x = 4,
     .y = 76,
     .cx = 84,
     .cy = 10,
     .style = kChild | BS_RADIOBUTTON},
    {.className = u"Button",
     .text = u"Check off",
     .id = kDisabledCheck,
     .x = 94,
     .y = 4,
     .cx = 84,
     .cy = 10,
     .style = kChild | BS_AUTOCHECKBOX | WS_GROUP | WS_DISABLED},
    {.className = u"Button",
     .text = u"Radio off",
     .id = kDisabledRadio,
     .x = 94,
     .y = 16,
     .cx = 84,
     .cy = 10,
     .style = kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_DISABLED},
    {.className = u"Edit",
     .id = kRequiredEdit,
     .x = 94,
     .y = 30,
     .cx = 84,
     .cy = 12,
     .style = kChild | WS_BORDER | WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL},
    {.className = u"Edit",
     .text = u"secret",
     .id = kPasswordEdit,
     .x = 94,
     .y = 46,
     .cx = 84,
     .cy = 12,
     .style = kChild | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL},
    {.className = u"ComboBox",
     .id = kDropDownCombo,
     .x = 94,
     .y = 62,
     .cx = 84,
     .cy = 60,
     .style = kChild | CBS_DROPDOWN | WS_TABSTOP},
    {.className = u"ComboBox",
     .id = kListCombo,
     .x = 94,
     .y = 78,
     .cx = 84,
     .cy = 60,
     .style = kChild | CBS_DROPDOWNLIST | WS_TABSTOP},
};

// Sizes are dialog units, not pixels. The right column ends at 94 + 84 = 178, which leaves a
// margin of 5 in the width of 183.
constexpr shim::DialogTemplate kEntryTemplates[] = {
    {.id = kEntryDialog,
     .cx = 183,
     .cy = 137,
     .style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT,
     .title = u"Entry controls",
     .fontFace = u"Tahoma",
     .pointSize = 9,
     .items = kEntryItems,
     .itemCount = std::size(kEntryItems)},
};

}  // namespace

// Copies the matching entries in order of arrival; the result is empty when there are none.
std::vector<EntryDlg::Logged> EntryDlg::logged(UINT message) const {
  std::vector<Logged> found;
  std::copy_if(log.begin(), log.end(), std::back_inserter(found),
               [&](const Logged& entry) { return entry.message == message; });
  return found;
}

// A WM_COMMAND carries the control's id in the low word of wParam and the notification code in the
// high word, so a BN_CLICKED (0) from kCheck is 2001.
int EntryDlg::commands(int id, WORD code) const {
  return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const Logged& entry) {
    return entry.message == WM_COMMAND && LOWORD(entry.wParam) == id &&
           HIWORD(entry.wParam) == code;
  }));
}

// The entry is written before the base class sees the message, so the log holds it even if the
// base handles it or sends further messages, which then follow it in order.
bool EntryDlg::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_COMMAND || message >= 0x8000) log.push_back({message, wParam, lParam});
  return CDlgBase::onMessage(message, wParam, lParam, result);
}

EntryControlsTest::EntryControlsTest() {
  // EXPECT and not ASSERT, since the latter returns from the function, which a constructor doesn't
  // allow.
  EXPECT_TRUE(shim::registerResources(nullptr, shim::ResourceSet{.dialogs = kEntryTemplates}));
}

void EntryControlsTest::open(EntryDlg& dialog) {
  ASSERT_TRUE(dialog.Create(kEntryDialog));
  dialog.ShowWindow(SW_SHOW);
  shim::ui::pumpUntilIdle();
  dialog.UpdateWindow();
  shim::ui::pumpUntilIdle();
}

void EntryControlsTest::pumpWithPreTranslation() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // A message that pre-translation has consumed must not be dispatched as well, or a key would
    // act twice.
    if (shim::mfc::preTranslateThroughParents(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  shim::ui::pumpUntilIdle();
}

}  // namespace entrytest
