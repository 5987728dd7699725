/*
 * Runs translateWindow, translateMenu and the menu helpers against real windows and menus. Tests
 * that need translations write a small file of pairs and load it into the process-wide table,
 * which the fixture unloads afterwards. Windows of the class "Recorder" note each text sent to
 * them, which shows whether a message was sent even when the text stays the same. Menu results are
 * read back through itemAt, independently of the code under test.
 */
#include "zelutils/win/WindowTranslation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shim/commctrl/StandardControls.h"
#include "shim/kernel/Errors.h"
#include "shim/user/Messages.h"
#include "shim/user/Styles.h"
#include "testsupport/TranslationFile.h"
#include "testsupport/UiTest.h"
#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/StringPrinters.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace zelutils {
namespace {

constexpr DWORD kSimpleStatic = 0xB;  // SS_SIMPLE: a plain text label

// Every WM_SETTEXT a "Recorder" window receives.
std::vector<std::u16string> gRecordedTexts;

// Passes the message on after noting it, so the window still stores its text and can be read back
// with textOf.
LRESULT recorderProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT && lParam != 0) {
    gRecordedTexts.emplace_back(reinterpret_cast<LPCWSTR>(lParam));
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class WindowTranslationTest : public testsupport::UiTest {
 protected:
  void SetUp() override {
    // The list is global and would otherwise still hold the texts of the previous test.
    gRecordedTexts.clear();
    WNDCLASSW recorder{};
    recorder.lpfnWndProc = recorderProcedure;
    recorder.lpszClassName = u"Recorder";
    ASSERT_NE(RegisterClassW(&recorder), 0);
  }
  // The table belongs to the process; pairs left loaded would change the results of later tests
  // that expect none.
  void TearDown() override { unloadTranslation(); }

  // Loads a ".lng" file of the given pairs, written into the device.
  void loadPairs(const std::u16string& pairs) {
    testsupport::writeTranslationFile(deviceFsRoot() / "de.lng", pairs);
    ASSERT_TRUE(loadTranslation(u"\\de.lng"));
  }

  static CowString textOf(HWND window) {
    CowString text;
    getWindowText(window, text);
    return text;
  }
};

TEST_F(WindowTranslationTest, TranslatesCaptionAndTextControlsButNotDataOrPictures) {
  // "Path", "Icon" and "Picture" have pairs although they must stay unchanged. That proves the
  // control was skipped, not that a translation was lacking.
  loadPairs(
      u"[Setup][Installation][OK][Gut][Name][Name DE][Path][Pfad][Label][Beschriftung]"
      u"[Icon][Symbol][Picture][Bild][Simple][Einfach][Custom][Eigen][Inner][Innen]");
  HWND dialog = CreateWindowW(u"Static", u"Setup", WS_POPUP | WS_CAPTION, 0, 0, 200, 200, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(dialog, nullptr);
  struct Child {
    const char16_t* className;
    const char16_t* text;
    DWORD style;
    const char16_t* expected;
  };
  // Each row names a control, its text and the text expected afterwards. The lower-case "static"
  // checks that class names are compared without regard to case, and the last row stands for a
  // control of an unknown class.
  const std::vector<Child> children = {
      {u"Button", u"OK", 0, u"Gut"},
      {u"Button", u"", 0, u""},
      {u"Edit", u"Path", 0, u"Path"},
      {u"ComboBox", u"", CBS_DROPDOWN, u""},
      {u"ListBox", u"", 0, u""},
      {u"Static", u"Label", SS_LEFT, u"Beschriftung"},
      {u"static", u"Icon", SS_ICON, u"Icon"},
      {u"Static", u"Picture", SS_BITMAP, u"Picture"},
      {u"Static", u"Simple", kSimpleStatic, u"Einfach"},
      {u"Recorder", u"Custom", 0, u"Eigen"},
  };
  std::vector<HWND> made;
  for (const Child& child : children) {
    made.push_back(CreateWindowW(child.className, child.text, WS_CHILD | child.style, 0, 0, 50, 20,
                                 dialog, nullptr, nullptr, nullptr));
    ASSERT_NE(made.back(), nullptr) << shim::toUtf8(child.className);
  }
  // Placed inside the last child, so it is two levels below the dialog. "Inner" has a pair, so it
  // would change if the walk went deeper than direct children.
  HWND grandchild = CreateWindowW(u"Static", u"Inner", WS_CHILD, 0, 0, 10, 10, made.back(), nullptr,
                                  nullptr, nullptr);
  // Drops whatever was recorded while the windows were created.
  gRecordedTexts.clear();

  // All ten children count, including those whose text is left alone.
  EXPECT_EQ(translateWindow(dialog), static_cast<int>(children.size()));

  EXPECT_EQ(textOf(dialog), u"Installation");
  for (std::size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(textOf(made[i]), children[i].expected) << i;
  }
  EXPECT_EQ(textOf(grandchild), u"Inner");
  // The recorder got exactly one text, so the control was not set twice.
  EXPECT_EQ(gRecordedTexts, std::vector<std::u16string>{u"Eigen"});
}

TEST_F(WindowTranslationTest, SendsUnchangedTextsToControlsButLeavesAnUnchangedCaption) {
  // The dialog is a recorder as well, so setting its caption needlessly would show up in the list.
  HWND dialog = CreateWindowW(u"Recorder", u"Setup", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr,
                              nullptr, nullptr);
  HWND child = CreateWindowW(u"Recorder", u"Custom", WS_CHILD, 0, 0, 50, 20, dialog, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  gRecordedTexts.clear();

  EXPECT_EQ(translateWindow(dialog), 1);
  // No table: the child is sent its own text, the caption is not set again.
  EXPECT_EQ(gRecordedTexts, std::vector<std::u16string>{u"Custom"});
}

TEST_F(WindowTranslationTest, NullAndDestroyedWindowsAreReported) {
  tests::AssertionRecorder checks;
  HWND window =
      CreateWindowW(u"Static", u"x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // The handle value stays non-null after this, which tests the IsWindow check separately from the
  // null check.
  DestroyWindow(window);
  EXPECT_EQ(translateWindow(nullptr), -1);
  EXPECT_EQ(translateWindow(window), -1);
  EXPECT_EQ(checks.count(), 2);
}

// ---- Menus ------------------------------------------------------------------

struct ItemState {
  std::u16string text;
  UINT id;
  UINT state;
  HMENU subMenu;
};

// Reads one item by position. The text is given as empty for separators and owner-drawn items,
// whose text field holds no string.
ItemState itemAt(HMENU menu, UINT position) {
  WCHAR buffer[256] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_TYPE | MIIM_ID | MIIM_STATE | MIIM_SUBMENU;
  info.dwTypeData = buffer;
  info.cch = 256;
  EXPECT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info));
  return {(info.fType & (MFT_SEPARATOR | MFT_OWNERDRAW)) == 0 ? buffer : u"", info.wID, info.fState,
          info.hSubMenu};
}

// Adds nothing to the base fixture; it only groups the menu tests under a name of their own.
class MenuTranslationTest : public WindowTranslationTest {};

TEST_F(MenuTranslationTest, ChangesOnlyTextsAndTranslatesSubMenusWithTheTable) {
  loadPairs(u"[Open][\u00d6ffnen][Delete][L\u00f6schen][Copy][Kopieren]");
  // Builds three levels: the bar holds "Files" and "Open", "Files" opens the popup, and the
  // popup's item 5, "More", opens the inner menu. The checks below use these positions, separators
  // included.
  HMENU inner = CreatePopupMenu();
  AppendMenuW(inner, MF_STRING, 31, u"Copy");
  HMENU popup = CreatePopupMenu();
  AppendMenuW(popup, MF_STRING | MF_CHECKED, 21, u"Open");
  AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(popup, MF_STRING | MF_GRAYED, 22, u"Delete");
  AppendMenuW(popup, MF_STRING | MF_MENUBREAK, 23, u"Open");
  // The value is item data and not a text pointer; treating it as a string would read an invalid
  // address.
  AppendMenuW(popup, MF_OWNERDRAW, 24, reinterpret_cast<LPCWSTR>(0x1234));
  AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), u"More");
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), u"Files");
  AppendMenuW(bar, MF_STRING, 11, u"Open");

  // "Open" has a pair in the table, so the "<Open>" expected on the bar shows that the translator
  // replaces the table there instead of adding to it.
  translateMenu(bar, [](const CowString& text) { return CowString(u"<") + text + u">"; });

  // The caller's translator on the top level only; the popup whose title has
  // no pair still gets its items translated with the table.
  EXPECT_EQ(itemAt(bar, 0).text, u"<Files>");
  EXPECT_EQ(itemAt(bar, 0).subMenu, popup);
  EXPECT_EQ(itemAt(bar, 1).text, u"<Open>");
  EXPECT_EQ(itemAt(bar, 1).id, 11u);
  const ItemState open = itemAt(popup, 0);
  EXPECT_EQ(open.text, u"\u00d6ffnen");
  EXPECT_EQ(open.id, 21u);
  EXPECT_EQ(open.state & MFS_CHECKED, MFS_CHECKED);
  const ItemState erase = itemAt(popup, 2);
  EXPECT_EQ(erase.text, u"L\u00f6schen");
  EXPECT_EQ(erase.state & MFS_GRAYED, MF_GRAYED);
  EXPECT_EQ(itemAt(popup, 3).text, u"Open");  // a column break
  // itemAt gives no type, so the owner-drawn flag is read through GetMenuState.
  EXPECT_EQ(GetMenuState(popup, 4, MF_BYPOSITION) & MF_OWNERDRAW, MF_OWNERDRAW);
  // "More" has no pair and stays, but the menu behind it is translated all the same.
  EXPECT_EQ(itemAt(popup, 5).text, u"More");
  EXPECT_EQ(itemAt(popup, 5).subMenu, inner);
  EXPECT_EQ(itemAt(inner, 0).text, u"Kopieren");
  // Writing the texts must not have detached or destroyed the sub-menu. Destroying the bar then
  // frees all three menus.
  EXPECT_TRUE(IsMenu(inner));
  DestroyMenu(bar);
}

TEST_F(MenuTranslationTest, StopsDeeperThanSixteenLevelsAndReportsNonMenus) {
  tests::AssertionRecorder checks;
  loadPairs(u"[Item][Eintrag]");
  // 17 levels below the top menu, each holding an item and the next level.
  std::vector<HMENU> levels{CreatePopupMenu()};
  // Menu n gets a text item at position 0 and menu n + 1 at position 1, so the index in the vector
  // equals the depth in translateMenu.
  for (int level = 1; level <= 17; ++level) {
    HMENU next = CreatePopupMenu();
    AppendMenuW(levels.back(), MF_STRING, 1, u"Item");
    AppendMenuW(levels.back(), MF_POPUP, reinterpret_cast<UINT_PTR>(next), u"Item");
    levels.push_back(next);
  }
  AppendMenuW(levels.back(), MF_STRING, 1, u"Item");

  translateMenu(levels.front());
  // One report for the menu at depth 17: the one at depth 16 is still translated, the next keeps
  // its text.
  EXPECT_EQ(checks.count(), 1);
  EXPECT_EQ(itemAt(levels[16], 0).text, u"Eintrag");
  EXPECT_EQ(itemAt(levels[17], 0).text, u"Item");

  HMENU destroyed = CreateMenu();
  DestroyMenu(destroyed);
  translateMenu(nullptr);
  translateMenu(destroyed);
  // The null handle and the destroyed one add a report each to the one from above.
  EXPECT_EQ(checks.count(), 3);
  DestroyMenu(levels.front());
}

TEST_F(MenuTranslationTest, ItemHelpers) {
  HMENU sub = CreatePopupMenu();
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 7, u"Seven");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Sub");
  HMENU empty = CreatePopupMenu();
  HMENU destroyed = CreatePopupMenu();
  DestroyMenu(destroyed);

  // Position 3 lies just past the last item. The empty menu has to be told apart from the
  // destroyed one: both fail the query for item 0, but only the destroyed one is no menu.
  struct Case {
    HMENU menu;
    int position;
    bool isMenu;
    int count;
    int id;
  };
  for (const Case& c : {
           Case{menu, 0, true, 3, 7},
           Case{menu, 1, true, 3, 0},
           Case{menu, 2, true, 3, -1},
           Case{menu, 3, true, 3, -1},
           Case{empty, 0, true, 0, -1},
           Case{destroyed, 0, false, -1, -1},
       }) {
    EXPECT_EQ(isMenuHandle(c.menu), c.isMenu) << c.position;
    EXPECT_EQ(getMenuItemCount(c.menu), c.count) << c.position;
    // Checked before getMenuItemId runs, since its own query may set the last error again.
    if (c.count < 0) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(getMenuItemId(c.menu, c.position), c.id) << c.position;
  }
  DestroyMenu(menu);
  DestroyMenu(empty);
}

}  // namespace
}  // namespace zelutils
