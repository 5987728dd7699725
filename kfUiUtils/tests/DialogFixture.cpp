/*
 * Supplies dialog templates as constant tables and registers them next to the program's own
 * resources for the length of one test. The constructor fills the module's resource set and the
 * destructor empties it again, so each test starts with the same templates. Two static helpers
 * measure where controls and drop-down lists really ended up, for comparison with the layout the
 * tables ask for.
 */
#include "kfUiUtils/tests/DialogFixture.h"

#include "installer/resources/AppResources.h"
#include "kfUiUtils/ToolkitTesting.h"
#include "shim/commctrl/CommonControls.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/user/Resources.h"

namespace dialogtest {
namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Positions and sizes are in dialog units, not pixels. The combo box's height of 40 includes its
// dropped list, which is why it reaches down to 90 although the list view starts at 66.
constexpr shim::DialogItemTemplate kTestItems[] = {
    {.className = u"Static",
     .text = u"Hello",
     .id = kText,
     .x = 8,
     .y = 20,
     .cx = 80,
     .cy = 10,
     .style = kChild},
    {.className = u"Edit",
     .id = kEdit,
     .x = 8,
     .y = 34,
     .cx = 80,
     .cy = 12,
     .style = kChild | WS_BORDER | WS_TABSTOP},
    {.className = u"Edit",
     .text = u"fixed",
     .id = kReadOnlyEdit,
     .x = 96,
     .y = 34,
     .cx = 80,
     .cy = 12,
     .style = kChild | WS_BORDER | ES_READONLY},
    {.className = u"ComboBox",
     .id = kCombo,
     .x = 8,
     .y = 50,
     .cx = 80,
     .cy = 40,
     .style = kChild | CBS_DROPDOWNLIST | WS_TABSTOP},
    {.className = u"SysListView32",
     .id = kList,
     .x = 8,
     .y = 66,
     .cx = 120,
     .cy = 40,
     .style = kChild | LVS_REPORT},
    {.className = u"Static",
     .imageId = 13650,
     .id = kPicture,
     .x = 140,
     .y = 66,
     .cx = 20,
     .cy = 20,
     .style = kChild | SS_BITMAP},
    {.className = u"Static",
     .text = u"World",
     .id = kSecondText,
     .x = 8,
     .y = 110,
     .cx = 80,
     .cy = 10,
     .style = kChild},
};

// Shared controls keep their ids, so they can be matched with those of kTestItems while position
// and size differ: kText goes from x 8, width 80 to x 100, width 60. The second edit has neither
// the text nor ES_READONLY here, so the templates differ in more than layout.
constexpr shim::DialogItemTemplate kMovedItems[] = {
    {.className = u"Static",
     .text = u"Hello",
     .id = kText,
     .x = 100,
     .y = 20,
     .cx = 60,
     .cy = 10,
     .style = kChild},
    {.className = u"Edit", .id = kEdit, .x = 100, .y = 34, .cx = 60, .cy = 12, .style = kChild},
    {.className = u"Edit",
     .id = kReadOnlyEdit,
     .x = 8,
     .y = 34,
     .cx = 60,
     .cy = 12,
     .style = kChild},
    {.className = u"ComboBox",
     .id = kCombo,
     .x = 100,
     .y = 50,
     .cx = 60,
     .cy = 40,
     .style = kChild | CBS_DROPDOWNLIST},
    {.className = u"SysListView32",
     .id = kList,
     .x = 8,
     .y = 66,
     .cx = 160,
     .cy = 40,
     .style = kChild | LVS_REPORT},
    {.className = u"Static",
     .imageId = 13650,
     .id = kPicture,
     .x = 8,
     .y = 110,
     .cx = 40,
     .cy = 10,
     .style = kChild | SS_BITMAP},
    {.className = u"Static",
     .id = kOnlyInMoved,
     .x = 8,
     .y = 120,
     .cx = 40,
     .cy = 10,
     .style = kChild},
};

// Reuses kEdit, so a page's edit is looked up by the same id as a dialog's.
constexpr shim::DialogItemTemplate kPageItems[] = {
    {.className = u"Edit",
     .id = kEdit,
     .x = 8,
     .y = 30,
     .cx = 80,
     .cy = 12,
     .style = kChild | WS_BORDER | WS_TABSTOP},
};

// The item counts come from the arrays, so a control added above is picked up without a change
// here. The page differs from the two popups: it is a child without WS_VISIBLE, so it needs a
// parent and stays hidden until something shows it.
constexpr shim::DialogTemplate kTemplates[] = {
    {.id = kTestDialog,
     .cx = 183,
     .cy = 137,
     .style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT,
     .title = u"Test dialog",
     .fontFace = u"Tahoma",
     .pointSize = 9,
     .items = kTestItems,
     .itemCount = std::size(kTestItems)},
    {.id = kMovedDialog,
     .cx = 183,
     .cy = 137,
     .style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT,
     .title = u"Moved dialog",
     .fontFace = u"Tahoma",
     .pointSize = 9,
     .items = kMovedItems,
     .itemCount = std::size(kMovedItems)},
    {.id = kPageDialog,
     .cx = 183,
     .cy = 122,
     .style = WS_CHILD | DS_SETFONT | DS_CONTROL,
     .title = u"Page",
     .fontFace = u"Tahoma",
     .pointSize = 9,
     .items = kPageItems,
     .itemCount = std::size(kPageItems)},
};

}  // namespace

// Clearing comes first, so nothing an earlier test left in the module mixes with the two
// registrations. Failures are reported with EXPECT because ASSERT returns from the function, which
// a constructor doesn't allow.
DialogTest::DialogTest() {
  shim::unregisterResources(nullptr);
  EXPECT_TRUE(installer::resources::registerAppResources());
  EXPECT_TRUE(shim::registerResources(nullptr, shim::ResourceSet{.dialogs = kTemplates}));
}

DialogTest::~DialogTest() {
  // The wait cursor's thread and windows go before the resources.
  kfUiUtils::resetToolkitStateForTesting();
  shim::unregisterResources(nullptr);
}

RECT DialogTest::placeOf(HWND dialog, int id) {
  RECT rect{};
  GetWindowRect(GetDlgItem(dialog, id), &rect);
  // Passing 2 points treats the rectangle as its two corners and converts both from screen to
  // client coordinates. With the client origin at (10, 30), a corner at (18, 50) becomes (8, 20).
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The list is opened before it is measured so that its rectangle is the dropped one. It is closed
// afterwards even if it was open before the call. When the combo box information can't be had, the
// result is an empty rectangle.
RECT DialogTest::droppedListRect(HWND combo) {
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  COMBOBOXINFO info{};
  // GetComboBoxInfo fails unless the structure's size is filled in beforehand.
  info.cbSize = sizeof(info);
  RECT list{};
  if (GetComboBoxInfo(combo, &info) != FALSE) GetWindowRect(info.hwndList, &list);
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
  return list;
}

}  // namespace dialogtest
