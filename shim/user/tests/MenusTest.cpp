// The menu calls: building, finding, reading and changing items, loading
// menus from a module.
#include <gtest/gtest.h>

#include <string>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Modules.h"
#include "shim/user/User.h"
#include "testsupport/UiTest.h"

namespace {

const shim::MenuItemTemplate kFileItems[] = {
    {u"Open", 33701, MF_STRING},
    {u"", 0, MF_SEPARATOR},
    {u"Delete", 33700, MF_GRAYED},
};
// The last number is the count of kFileItems and is written by hand, so it must change with that
// array.
const shim::MenuItemTemplate kBarItems[] = {{u"File", 0, MF_POPUP, kFileItems, 3}};

// A chain of nested popups, `depth` menus deep counting the top one.
struct Chain {
  // The items point at each other inside this vector. It gets its full size at once and must not
  // grow, and a copied Chain would still point into the original's items.
  std::vector<shim::MenuItemTemplate> items;
  explicit Chain(int depth) : items(static_cast<std::size_t>(depth)) {
    // The chain is built from the bottom up. For a depth of 8, items[7] is the leaf and items[6]
    // down to items[0] are popups that each hold the next element as their single item.
    items[static_cast<std::size_t>(depth - 1)] = {u"Leaf", 7, MF_STRING};
    for (int i = depth - 2; i >= 0; --i) {
      items[static_cast<std::size_t>(i)] = {u"Sub", 0, MF_POPUP,
                                            &items[static_cast<std::size_t>(i + 1)], 1};
    }
  }
};
// Eight levels is the deepest menu that loads and nine is refused, so these two sit on either side
// of the limit. They must stand before kMenus, which reads their data pointers during
// initialization.
const Chain kEightDeep(8);
const Chain kNineDeep(9);
const shim::MenuTemplate kMenus[] = {
    {8800, kBarItems, 1}, {8801, kEightDeep.items.data(), 1}, {8802, kNineDeep.items.data(), 1}};

class MenusTest : public testsupport::UiTest {
 protected:
  // Anything still registered for the null module is dropped first, so that each test starts with
  // exactly these menus. The destructor takes them away again.
  MenusTest() {
    shim::unregisterResources(nullptr);
    EXPECT_TRUE(shim::registerResources(nullptr, {.menus = kMenus}));
  }
  ~MenusTest() override { shim::unregisterResources(nullptr); }

  static std::u16string text(HMENU menu, UINT item, UINT flags) {
    // The buffer starts zeroed, so a failed call gives an empty string. The test of destroyed
    // menus relies on that.
    char16_t buffer[64] = {};
    GetMenuStringW(menu, item, buffer, 64, flags);
    return buffer;
  }

  // Open, Sub ▸ {Inner 20, Other 21}, Close: the test's usual menu.
  HMENU makeMenu() {
    // The sub-menu is built first because its handle takes the place of the item id when it is
    // attached. From then on it belongs to the menu and goes with it.
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 20, u"Inner");
    AppendMenuW(sub, MF_STRING, 21, u"Other");
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 10, u"Open");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Sub");
    AppendMenuW(menu, MF_STRING, 12, u"Close");
    return menu;
  }
};

TEST_F(MenusTest, InsertionByPositionAndByCommand) {
  HMENU menu = makeMenu();
  HMENU sub = GetSubMenu(menu, 1);
  ASSERT_TRUE(IsMenu(sub));
  // The position 0xFFFFFFFF means the end, so this works like AppendMenuW.
  EXPECT_TRUE(InsertMenuW(menu, 0xFFFFFFFF, MF_BYPOSITION, 13, u"Last"));
  // The separator at the front moves the rest up by one: Open is now at 1, Sub at 2, Close at 3
  // and Last at 4.
  EXPECT_TRUE(InsertMenuW(menu, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
  // By command, the new item goes before the one found, inside the sub-menu.
  EXPECT_TRUE(InsertMenuW(menu, 21, MF_BYCOMMAND, 22, u"Between"));
  // Three items plus the two inserted by position. The one inserted by command went into the
  // sub-menu, which grows from two to three.
  EXPECT_EQ(GetMenuItemCount(menu), 5);
  EXPECT_EQ(GetMenuItemCount(sub), 3);
  EXPECT_EQ(text(sub, 1, MF_BYPOSITION), u"Between");
  EXPECT_EQ(text(menu, 4, MF_BYPOSITION), u"Last");
  EXPECT_EQ(GetMenuState(menu, 0, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_EQ(GetMenuItemID(menu, 1), 10u);
  EXPECT_EQ(GetMenuItemID(menu, 2), 0xFFFFFFFFu) << "a popup item";
  // A popup item's state carries its item count.
  EXPECT_EQ(GetMenuState(menu, 2, MF_BYPOSITION), (3u << 8) | MF_POPUP);
  // A search by command also goes down into sub-menus, so the top menu finds an item that only the
  // sub-menu holds.
  EXPECT_EQ(text(menu, 22, MF_BYCOMMAND), u"Between");

  // A menu cannot hold itself.
  EXPECT_FALSE(AppendMenuW(sub, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), u"Loop"));
  // The sub-menu already hangs below this menu, so attaching the menu to it would close a circle
  // that searching and destroying could never leave.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  DestroyMenu(menu);
  EXPECT_FALSE(IsMenu(sub));
}

TEST_F(MenusTest, ASubMenuShownByAnotherMenuStaysItsOwnersOwn) {
  HMENU menu = makeMenu();
  HMENU sub = GetSubMenu(menu, 1);
  HMENU copy = CreatePopupMenu();
  // The sub-menu already has an owner, so these items only show it. The same handle may be shown
  // more than once.
  ASSERT_TRUE(AppendMenuW(copy, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Shared"));
  ASSERT_TRUE(AppendMenuW(copy, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Again"));
  EXPECT_EQ(GetSubMenu(copy, 0), sub);
  // Neither deleting the showing item nor destroying the showing menu
  // destroys it, and its owner keeps it.
  EXPECT_TRUE(DeleteMenu(copy, 0, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(sub));
  EXPECT_TRUE(DestroyMenu(copy));
  EXPECT_TRUE(IsMenu(sub));
  // The link to the first owner still counts after the showing menu is gone, so the circle is
  // still refused.
  EXPECT_FALSE(AppendMenuW(sub, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), u"Loop"));
  DestroyMenu(menu);
  EXPECT_FALSE(IsMenu(sub));
}

TEST_F(MenusTest, DeleteDestroysTheSubMenuRemoveKeepsIt) {
  HMENU menu = makeMenu();
  HMENU sub = GetSubMenu(menu, 1);
  // Removing takes the item away but leaves the sub-menu alive and without an owner; whoever
  // removed it must attach it again or destroy it.
  EXPECT_TRUE(RemoveMenu(menu, 1, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(sub));
  EXPECT_EQ(GetMenuItemCount(menu), 2);
  // Attaching it again makes this menu the owner once more, which is why the DeleteMenu that
  // follows destroys it.
  EXPECT_TRUE(
      InsertMenuW(menu, 1, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Back"));
  EXPECT_TRUE(DeleteMenu(menu, 1, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(sub));
  EXPECT_TRUE(DeleteMenu(menu, 12, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(menu), 1);
  DestroyMenu(menu);
}

TEST_F(MenusTest, ItemInfoCutsTheTextAndGivesItsLength) {
  HMENU menu = makeMenu();
  // Filled with x so that the terminating zero must come from the call. Four places hold "Clo" and
  // the zero, while cch comes back as 5, the full length of "Close".
  char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_TYPE | MIIM_ID | MIIM_STATE;
  info.dwTypeData = buffer;
  info.cch = 4;
  ASSERT_TRUE(GetMenuItemInfoW(menu, 12, FALSE, &info));
  EXPECT_EQ(std::u16string(buffer), u"Clo");
  EXPECT_EQ(info.cch, 5u);
  EXPECT_EQ(info.wID, 12u);
  // With no buffer the call only measures: "Open" gives 4. A caller can ask this way first and
  // then allocate one place more for the zero.
  info.dwTypeData = nullptr;
  info.cch = 0;
  ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &info));
  EXPECT_EQ(info.cch, 4u);

  MENUITEMINFOW change{};
  change.cbSize = sizeof change;
  // Only the fields named in the mask are taken over, so the text and the id left empty in this
  // structure do not overwrite the item's own.
  change.fMask = MIIM_STATE | MIIM_DATA;
  change.fState = MFS_GRAYED | MFS_CHECKED;
  change.dwItemData = 77;
  ASSERT_TRUE(SetMenuItemInfoW(menu, 10, FALSE, &change));
  // MFS_GRAYED stands for both the grayed and the disabled bit, so three flags come back for the
  // two that were set.
  EXPECT_EQ(GetMenuState(menu, 10, MF_BYCOMMAND), MF_GRAYED | MF_DISABLED | MF_CHECKED);

  // The size field is checked before anything else is used, and one that does not fit the
  // structure is refused.
  info.cbSize = sizeof info - 4;
  EXPECT_FALSE(GetMenuItemInfoW(menu, 0, TRUE, &info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  DestroyMenu(menu);
}

TEST_F(MenusTest, CheckAndEnableAnswerThePreviousState) {
  HMENU menu = makeMenu();
  // Item 20 lies in the sub-menu and is found from the top menu, as these calls look by command
  // unless MF_BYPOSITION is given.
  EXPECT_EQ(CheckMenuItem(menu, 20, MF_CHECKED), MF_UNCHECKED);
  EXPECT_EQ(CheckMenuItem(menu, 20, MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(EnableMenuItem(menu, 0, MF_BYPOSITION | MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(EnableMenuItem(menu, 0, MF_BYPOSITION | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(CheckMenuItem(menu, 99, MF_CHECKED), 0xFFFFFFFFu);
  EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);
  // The menu has positions 0 to 2, so 9 is absent and gives the same failure value as an unknown
  // command.
  EXPECT_EQ(EnableMenuItem(menu, 9, MF_BYPOSITION), 0xFFFFFFFFu);
  DestroyMenu(menu);
}

TEST_F(MenusTest, OwnerDrawnItemsKeepTheirDataInPlaceOfText) {
  HMENU menu = CreatePopupMenu();
  // For an owner-drawn item the text argument is a plain value handed back as item data. The 3 is
  // not an address and must never be read through.
  ASSERT_TRUE(AppendMenuW(menu, MF_OWNERDRAW, 5, reinterpret_cast<LPCWSTR>(std::uintptr_t{3})));
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA | MIIM_TYPE;
  ASSERT_TRUE(GetMenuItemInfoW(menu, 5, FALSE, &info));
  EXPECT_EQ(info.dwItemData, 3u);
  EXPECT_EQ(info.fType, MFT_OWNERDRAW);
  DestroyMenu(menu);
}

TEST_F(MenusTest, EveryCallFailsOnADestroyedMenu) {
  HMENU menu = makeMenu();
  ASSERT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(IsMenu(menu));
  // The size and mask are valid, so the calls that take this structure fail because of the menu
  // handle and not because of their other arguments.
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID;
  struct Case {
    const char* call;
    bool failed;
  };
  // The calls run in order while this array is filled, and the loop below only reads the outcomes.
  // Each is compared with its own failure value: FALSE, -1, null, an empty text or 0xFFFFFFFF.
  const Case cases[] = {
      {"DestroyMenu", DestroyMenu(menu) == FALSE},
      {"AppendMenuW", AppendMenuW(menu, MF_STRING, 1, u"x") == FALSE},
      {"InsertMenuW", InsertMenuW(menu, 0, MF_BYPOSITION, 1, u"x") == FALSE},
      {"InsertMenuItemW", InsertMenuItemW(menu, 0, TRUE, &info) == FALSE},
      {"DeleteMenu", DeleteMenu(menu, 0, MF_BYPOSITION) == FALSE},
      {"RemoveMenu", RemoveMenu(menu, 0, MF_BYPOSITION) == FALSE},
      {"GetMenuItemCount", GetMenuItemCount(menu) == -1},
      {"GetMenuItemID", GetMenuItemID(menu, 0) == 0xFFFFFFFF},
      {"GetSubMenu", GetSubMenu(menu, 1) == nullptr},
      {"GetMenuItemInfoW", GetMenuItemInfoW(menu, 0, TRUE, &info) == FALSE},
      {"SetMenuItemInfoW", SetMenuItemInfoW(menu, 0, TRUE, &info) == FALSE},
      {"GetMenuState", GetMenuState(menu, 0, MF_BYPOSITION) == 0xFFFFFFFF},
      {"GetMenuStringW", text(menu, 0, MF_BYPOSITION).empty()},
      {"CheckMenuItem", CheckMenuItem(menu, 10, MF_CHECKED) == 0xFFFFFFFF},
      {"EnableMenuItem", EnableMenuItem(menu, 10, MF_GRAYED) == 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_TRUE(c.failed) << c.call;
  }
  // Each call above set the error; the last one is representative, and a
  // fresh call shows the code.
  SetLastError(0);
  EXPECT_EQ(GetMenuItemCount(menu), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
  // An absent item of a live menu is the other failure.
  HMENU live = makeMenu();
  EXPECT_FALSE(DeleteMenu(live, 99, MF_BYCOMMAND));
  EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);
  DestroyMenu(live);
}

TEST_F(MenusTest, LoadMenuBuildsTheTemplatesLevels) {
  HMENU bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(8800));
  ASSERT_NE(bar, nullptr);
  HMENU file = GetSubMenu(bar, 0);
  ASSERT_TRUE(IsMenu(file));
  EXPECT_EQ(text(bar, 0, MF_BYPOSITION), u"File");
  EXPECT_EQ(GetMenuItemCount(file), 3);
  EXPECT_EQ(GetMenuItemID(file, 0), 33701u);
  EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION), MF_SEPARATOR);
  // Item 33700 sits in the File menu, so this also shows that loaded levels are linked for a
  // search by command.
  EXPECT_EQ(GetMenuState(bar, 33700, MF_BYCOMMAND), MF_GRAYED);
  DestroyMenu(bar);
  EXPECT_FALSE(IsMenu(file));

  // An id that is not registered and a template that is nested too deeply both give null; only the
  // error code tells them apart.
  EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(4711)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  HMENU deep = LoadMenuW(nullptr, MAKEINTRESOURCEW(8801));
  EXPECT_NE(deep, nullptr);
  DestroyMenu(deep);
  EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(8802)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

}  // namespace
