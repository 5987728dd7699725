// Dialogs made from templates get the toolkit's buttons, pictures and group
// frames without code of their own; title-bar buttons are themed buttons and
// their menus owner-drawn.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "kfUiUtils/controls/AutoDeleteButton.h"
#include "kfUiUtils/controls/BitmapStatic.h"
#include "kfUiUtils/controls/LabelStatic.h"
#include "kfUiUtils/controls/ZelButton.h"
#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/controls/ZelMenu.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/Titlebar.h"
#include "kfUiUtils/dialogs/WndFuncs.h"
#include "kfUiUtils/tests/ControlFixture.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/user/Harness.h"
#include "shim/user/Resources.h"

namespace controltest {
namespace {

using namespace kfUiUtils;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr UINT kWrapDialog = 960;
constexpr UINT kKindsDialog = 961;
constexpr int kFirstButton = 1100;
constexpr int kSecondButton = 1101;
constexpr int kGroup = 1102;
constexpr int kImage = 1103;
// Kind 10, for instance, has control id 1210.
constexpr int kKindButton = 1200;  // + kind

// One control for each replacement under test: two push buttons, a group box and a bitmap. The
// buttons differ in BS_DEFPUSHBUTTON, which the test later reads back from the window's user data.
constexpr shim::DialogItemTemplate kWrapItems[] = {
    {.className = u"Button",
     .text = u"OK",
     .id = kFirstButton,
     .x = 8,
     .y = 20,
     .cx = 50,
     .cy = 14,
     .style = kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {.className = u"Button",
     .text = u"Cancel",
     .id = kSecondButton,
     .x = 70,
     .y = 20,
     .cx = 50,
     .cy = 14,
     .style = kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {.className = u"Button",
     .text = u"Group",
     .id = kGroup,
     .x = 8,
     .y = 40,
     .cx = 120,
     .cy = 40,
     .style = kChild | BS_GROUPBOX},
    {.className = u"Static",
     .imageId = 11002,
     .id = kImage,
     .x = 140,
     .y = 40,
     .cx = 20,
     .cy = 20,
     .style = kChild | SS_BITMAP},
};

// The index is the kind number passed to setKind, so the order matters: index 6 is "Split", 10 is
// "Check" and 11 is "Radio".
constexpr const char16_t* kKindCaptions[] = {
    u"Plain",  u"Push",   u"Flat",  u"Down",  u"Up",    u"Arrow",  u"Split",
    u"Split2", u"Toggle", u"Flat2", u"Check", u"Radio", u"Select", u"Toggle2",
};

// Built at compile time, so the template table below can point into it.
constexpr auto kKindItems = [] {
  std::array<shim::DialogItemTemplate, 15> items{};
  // Places the buttons in rows of four. Kind 6 lands in column 2 of row 1, at x = 3 + 2 * 45 = 93
  // and y = 17 + 15 = 32. Kinds 12 and 13 form the last row at y = 62 and end at 75, just above
  // the group frame at 79.
  for (int kind = 0; kind < 14; ++kind) {
    items[static_cast<std::size_t>(kind)] =
        shim::DialogItemTemplate{.className = u"Button",
                                 .text = kKindCaptions[kind],
                                 .id = kKindButton + kind,
                                 .x = 3 + (kind % 4) * 45,
                                 .y = 17 + (kind / 4) * 15,
                                 .cx = 42,
                                 .cy = 13,
                                 .style = kChild | BS_PUSHBUTTON | WS_TABSTOP};
  }
  items[14] = shim::DialogItemTemplate{.className = u"Button",
                                       .text = u"Options of the run",
                                       .id = kGroup,
                                       .x = 3,
                                       .y = 79,
                                       .cx = 177,
                                       .cy = 30,
                                       .style = kChild | BS_GROUPBOX};
  return items;
}();

// The entries point to the item arrays instead of holding them, so the arrays need static storage.
// The captions and the WS_POPUP style make both of them framed top-level dialogs.
constexpr shim::DialogTemplate kTemplates[] = {
    {.id = kWrapDialog,
     .cx = 183,
     .cy = 137,
     .style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT,
     .title = u"Wrapped",
     .fontFace = u"Tahoma",
     .pointSize = 9,
     .items = kWrapItems,
     .itemCount = std::size(kWrapItems)},
    {.id = kKindsDialog,
     .cx = 183,
     .cy = 137,
     .style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT,
     .title = u"Buttons",
     .fontFace = u"Tahoma",
     .pointSize = 9,
     .items = kKindItems.data(),
     .itemCount = kKindItems.size()},
};

// Only the third entry, the QVGA one, names a template registered here. The tests therefore rely
// on the toolkit choosing that variant, which also fits the 320x240 snapshots.
constexpr TemplateIdSet kWrapSet{{1, 970}, {1, 971}, {1, kWrapDialog}, {1, 972}};
constexpr TemplateIdSet kKindsSet{{1, 973}, {1, 974}, {1, kKindsDialog}, {1, 975}};

// The fourteen kinds, each on its own member, subclassed before the base
// wraps what is left.
class KindsDlg : public CDlgBase {
 public:
  KindsDlg() : CDlgBase(kKindsSet, nullptr, true) {}
  std::array<CZelButton, 14> buttons;

  bool OnInitDialog() override {
    CDlgBase::OnInitDialog();
    for (int kind = 0; kind < 14; ++kind) {
      CZelButton& button = buttons[static_cast<std::size_t>(kind)];
      // Ties the template's control to the member with the same index, so a test can reach a kind
      // directly as buttons[kind].
      button.SubclassDlgItem(static_cast<UINT>(kKindButton + kind), this);
      button.setKind(kind);
      button.setFocusStyle(2);
    }
    // Only kind 1 gets a bitmap; the snapshot test checks its position through bitmapRect.
    buttons[1].setBitmap({11006, 13007, 11007}, nullptr, -1);
    buttons[1].setBitmapPlacement(1);
    return true;
  }
};

class ButtonDialogTest : public ControlTest {
 protected:
  // Runs before each test body, so the templates exist by the time a dialog is created. EXPECT is
  // used because the ASSERT macros return from the function, which a constructor does not allow.
  ButtonDialogTest() {
    EXPECT_TRUE(shim::registerResources(nullptr, shim::ResourceSet{.dialogs = kTemplates}));
  }
};

// Creates a dialog without control members of its own and looks up which object is attached to
// each control. The inner block ends the dialog's life before the last count is taken.
TEST_F(ButtonDialogTest, TemplateControlsGetTheToolkitsObjects) {
  {
    dialogtest::TestDlg dialog(nullptr, kWrapSet);
    ASSERT_TRUE(dialog.Create(kWrapDialog));
    // FromHandlePermanent finds only objects really attached to a window, whereas FromHandle would
    // make a temporary one for a control that was never wrapped.
    auto object = [&](int id) { return CWnd::FromHandlePermanent(dialog.GetDlgItem(id)->m_hWnd); };
    auto* first = dynamic_cast<CAutoDeleteButton*>(object(kFirstButton));
    auto* second = dynamic_cast<CAutoDeleteButton*>(object(kSecondButton));
    // ASSERT instead of EXPECT, because the lines below dereference the pointers.
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->focusStyle(), 2);
    EXPECT_EQ(second->focusStyle(), 2);
    EXPECT_EQ(CAutoDeleteButton::liveCount(), 2);
    // The former type stays readable: the default button is told apart.
    EXPECT_EQ(GetWindowLongPtrW(first->m_hWnd, GWL_USERDATA), BS_DEFPUSHBUTTON);
    EXPECT_EQ(classifyWindow(second->m_hWnd), ControlKindOwnerDrawn);
    EXPECT_NE(dynamic_cast<CLabelStatic*>(object(kGroup)), nullptr);
    auto* image = dynamic_cast<CBitmapStatic*>(object(kImage));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->ownsBitmap());
    // The title bar's buttons are themed buttons of their own, not wrapped.
    HWND home = dialog.getTitleBar().itemWindow('Z');
    ASSERT_NE(home, nullptr);
    auto* homeButton = dynamic_cast<CZelButton*>(CWnd::FromHandlePermanent(home));
    ASSERT_NE(homeButton, nullptr);
    // The cast to the base class above would succeed for a wrapped button too, so this check tells
    // the two apart.
    EXPECT_EQ(dynamic_cast<CAutoDeleteButton*>(homeButton), nullptr);
    EXPECT_TRUE(homeButton->hasBitmap());
    shim::ui::pumpUntilIdle();
    dialog.DestroyWindow();
    EXPECT_EQ(CAutoDeleteButton::liveCount(), 2);  // released, not yet deleted
  }
  // Together with the count of 2 just before the block ended, this shows that the wrappers outlive
  // their windows but not the dialog's scope.
  EXPECT_EQ(CAutoDeleteButton::liveCount(), 0);
}

// Uses a title bar without a dialog around it: the button and its entries are added first, then
// layout places them on the fixture's parent window, and only then is the item's window looked up.
TEST_F(ButtonDialogTest, TitleBarMenusAreShownOwnerDrawn) {
  Titlebar bar;
  bar.init();
  ASSERT_EQ(bar.addMenuButton('A', 5, nullptr, {}, nullptr), 'A');
  ASSERT_TRUE(bar.insertMenuString('A', -1, u"One", 31));
  ASSERT_TRUE(bar.insertMenuString('A', -1, u"Two", 32));
  bar.layout(&parent, getDialogFont(), 0);
  ASSERT_NE(dynamic_cast<CZelButton*>(CWnd::FromHandlePermanent(bar.itemWindow('A'))), nullptr);

  std::vector<shim::ui::PopupMenuItemView> seen;
  RECT placed{};
  // Plays the user: it records what the popup shows and picks entry 32 at once, so openItemMenu
  // returns without waiting for input. It has to be set before the menu is opened.
  shim::ui::setPopupMenuResponder([&](const shim::ui::PopupMenuView& view) {
    seen = view.items;
    placed = view.screen;
    return shim::ui::PopupMenuAnswer::choose(32);
  });
  EXPECT_EQ(bar.openItemMenu('A', 2, true), 32);
  // Must stop the test on failure, since the lines below index up to seen[2].
  ASSERT_EQ(seen.size(), 3u);  // the invisible first item and the two entries
  EXPECT_NE(seen[1].flags & MF_OWNERDRAW, 0u);
  EXPECT_EQ(seen[2].id, 32u);
  // Style 2: at least as wide as the item.
  const RECT item = bar.itemRect('A');
  EXPECT_GE(placed.right - placed.left, item.right - item.left);
  // The menu opens directly under its button, with no gap or overlap.
  EXPECT_EQ(placed.top, item.bottom);
  // The checked look lasts only while the menu is open.
  EXPECT_FALSE(bar.isItemChecked('A'));
  bar.destroyItems();
}

// Brings the buttons into different states, saves a picture, and then checks positions and single
// pixels. The states are set before the snapshot and stay in place for the pixel checks.
TEST_F(ButtonDialogTest, SnapshotOfTheFourteenKindsAndAGroupFrame) {
  KindsDlg dialog;
  ASSERT_TRUE(dialog.Create(kKindsDialog));
  shim::ui::pumpUntilIdle();
  auto& buttons = dialog.buttons;
  buttons[2].EnableWindow(false);  // disabled
  buttons[11].setChecked(true);    // a checked radio
  buttons[10].setChecked(true);    // a checked check box
  // The split button held down in its drop part, another one focused.
  const RECT drop = buttons[6].dropPartRect();
  // Pressed 3 pixels inside the drop part and not released, so that the snapshot catches it held
  // down. The matching release comes at the end of the test.
  shim::ui::press(buttons[6].m_hWnd, POINT{drop.left + 3, 5});
  shim::ui::pumpUntilIdle();
  ASSERT_TRUE(buttons[6].isDropPressed());
  // Focus moves after the press, so the focus rings appear on kind 3 and not on the split button.
  buttons[3].SetFocus();
  // Lets the pending painting finish; otherwise the snapshot and the pixels could show the earlier
  // state.
  shim::ui::pumpUntilIdle();
  saveSnapshot(nullptr, "zel-buttons-320x240.png");

  // Reads a pixel in the button's own client coordinates, so the checks do not depend on where the
  // button sits in the dialog. The mask keeps only the three colour bytes.
  auto pixel = [&](int kind, int x, int y) {
    HWND window = buttons[static_cast<std::size_t>(kind)].m_hWnd;
    HDC dc = GetDC(window);
    const COLORREF colour = GetPixel(dc, x, y) & 0xFFFFFF;
    ReleaseDC(window, dc);
    return colour;
  };
  // Every button inside the screen below the title bar, none over another.
  for (int kind = 0; kind < 14; ++kind) {
    const RECT place = dialogtest::DialogTest::placeOf(dialog.m_hWnd, kKindButton + kind);
    EXPECT_GE(place.top, Titlebar::getTitleBarHeight());
    EXPECT_LE(place.right, 320);
    // Starting at kind + 1 compares each pair once, 14 * 13 / 2 = 91 pairs in all.
    for (int other = kind + 1; other < 14; ++other) {
      const RECT next = dialogtest::DialogTest::placeOf(dialog.m_hWnd, kKindButton + other);
      // Two rectangles are apart if one ends where the other begins or earlier, in either
      // direction. Touching edges count as apart, because right and bottom lie just outside a
      // RECT.
      const bool apart = next.left >= place.right || place.left >= next.right ||
                         next.top >= place.bottom || place.top >= next.bottom;
      EXPECT_TRUE(apart) << kind << " " << other;
    }
  }
  // Checked toggles look pressed; a disabled face is colour 31; a focused
  // button wears three rings of colour 23; the pressed drop part is drawn.
  EXPECT_EQ(pixel(8, 4, 4), schemeColour(23));
  // Kind 2 was disabled above.
  EXPECT_EQ(pixel(2, 4, 4), schemeColour(31));
  // Column 0 belongs to the outermost ring and column 2, checked next, to the innermost.
  EXPECT_EQ(pixel(3, 0, 10), schemeColour(23));
  EXPECT_EQ(pixel(3, 2, 10), schemeColour(23));
  // Compares the same point in the two split kinds, of which only kind 6 is held down.
  EXPECT_NE(pixel(6, drop.left + 4, 3), pixel(7, drop.left + 4, 3));
  // The bitmap of the push button sits 5 pixels in from its left.
  EXPECT_EQ(buttons[1].bitmapRect().left, 5);
  // The unpressed face is two-tone.
  EXPECT_NE(pixel(12, 66, 3), pixel(12, 66, 19));
  // The group frame's left line in colour 3.
  HWND group = dialog.GetDlgItem(kGroup)->m_hWnd;
  HDC dc = GetDC(group);
  EXPECT_EQ(GetPixel(dc, 0, 30) & 0xFFFFFF, schemeColour(3));
  ReleaseDC(group, dc);

  // Ends the press begun above, at the same point, before the dialog is destroyed.
  shim::ui::release(buttons[6].m_hWnd, POINT{drop.left + 3, 5});
  shim::ui::pumpUntilIdle();
  dialog.DestroyWindow();
}

// Opens a menu holding plain, checked, separator and greyed entries and examines it while it is on
// screen.
TEST_F(ButtonDialogTest, SnapshotOfAnOpenMenu) {
  dialogtest::TestDlg dialog(nullptr, kWrapSet);
  ASSERT_TRUE(dialog.Create(kWrapDialog));
  shim::ui::pumpUntilIdle();
  CZelMenu menu;
  ASSERT_TRUE(menu.appendItem(0, 1, u"Open"));
  ASSERT_TRUE(menu.appendItem(MF_CHECKED, 2, u"Show details"));
  menu.appendSeparator(0);
  ASSERT_TRUE(menu.appendItem(MF_GRAYED, 3, u"Delete"));
  ASSERT_TRUE(menu.appendItem(0, 4, u"Properties"));
  bool shown = false;
  // The snapshot and the pixel check run inside the responder, because the popup exists only while
  // the tracking call below is running. Cancelling then closes it without a choice.
  shim::ui::setPopupMenuResponder([&](const shim::ui::PopupMenuView& view) {
    shown = true;
    saveSnapshot(nullptr, "zel-menu-open-320x240.png");
    // The popup's top-left corner: the outer and inner border.
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetPixel(screen, view.screen.left + 1, view.screen.top + 10) & 0xFFFFFF,
              schemeColour(26));
    ReleaseDC(nullptr, screen);
    return shim::ui::PopupMenuAnswer::cancel();
  });
  // With TPM_RETURNCMD the call returns the id of the chosen entry, or 0 for none. The entries'
  // ids start at 1, so 0 can only mean cancelled.
  EXPECT_EQ(trackMenuPaused(menu, TPM_RETURNCMD, 40, 60, &dialog), 0);
  // Needed because a menu that never opened could return 0 as well, and the checks in the
  // responder would then be skipped unnoticed.
  EXPECT_TRUE(shown);
  dialog.DestroyWindow();
}

}  // namespace
}  // namespace controltest
