// The file dialog's parts on their own: the menu button, the rename dialog,
// the file list's context menu and the icon cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kfUiUtils/ToolkitTesting.h"
#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/filedialog/FileIconCache.h"
#include "kfUiUtils/filedialog/FileListCtrl.h"
#include "kfUiUtils/filedialog/MenuButton.h"
#include "kfUiUtils/filedialog/RenameDlg.h"
#include "kfUiUtils/tests/ControlFixture.h"
#include "shim/commctrl/CommonControls.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/shell/FileInfo.h"
#include "shim/user/Harness.h"
#include "testsupport/DeviceFixture.h"

namespace kfUiUtils {
namespace {

// Shared steps for the parts' tests: empty files, a list control under the fixture's parent
// window, and a modal rename dialog that is answered from an idle hook.
class FileDialogComponentsTest : public controltest::ControlTest {
 protected:
  // The responder is global and the tests' lambdas capture locals by reference, so it must not
  // stay set after a test, even one that ended early on an ASSERT.
  ~FileDialogComponentsTest() override { shim::ui::setPopupMenuResponder(nullptr); }

  static void writeFile(const char16_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }

  // A file list of the parent, subclassed as a template's would be.
  HWND makeList(CZelListCtrl& list, DWORD style) {
    // For a child window the menu argument carries the control's id, here 3001.
    HWND window = CreateWindowExW(
        0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | style, 10, 30, 220, 180, parent.m_hWnd,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(3001)), nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    // Set before the subclassing, so the setting already holds when the list gets its window and
    // the queue is pumped.
    list.setFitTimer(false);
    EXPECT_TRUE(list.SubclassWindow(window));
    shim::ui::pumpUntilIdle();
    return window;
  }

  // Runs a rename dialog over `name`, answering it with a new text (OK) or
  // none (Cancel); the caption it showed and its result.
  std::pair<std::u16string, INT_PTR> rename(std::u16string& name, const char16_t* caption,
                                            std::optional<std::u16string> answer,
                                            const char* snapshot = nullptr) {
    // The dialog works on this copy through a pointer; `name` itself changes only when the text is
    // copied back after the dialog has closed.
    zelutils::CowString text(name.c_str());
    CRenameDlg dialog(&parent, &text, caption);
    std::u16string shownCaption;
    bool answered = false;
    // DoModal doesn't return until the dialog ends, so the answer has to come from inside its
    // message loop. The hook object must live until then.
    auto hook = shim::ui::onIdle([&] {
      // Idle can come before the window exists or shows, and again after the answer; the dialog is
      // answered once, when visible.
      if (answered || dialog.m_hWnd == nullptr || IsWindowVisible(dialog.m_hWnd) == FALSE) return;
      answered = true;
      char16_t buffer[80] = {};
      GetWindowTextW(dialog.m_hWnd, buffer, 80);
      shownCaption = buffer;
      if (snapshot != nullptr) saveSnapshot(dialog.m_hWnd, snapshot);
      if (answer) SetDlgItemTextW(dialog.m_hWnd, kRenameNameEdit, answer->c_str());
      // Posted, not sent, so that the dialog ends from its own loop after the hook has returned.
      // An empty string still counts as an answer and gives OK; only a missing one cancels.
      dialog.PostMessage(WM_COMMAND, answer ? IDOK : IDCANCEL, 0);
    });
    const INT_PTR result = dialog.DoModal();
    // Copied back whatever the result was, which lets a test see that Cancel left the text alone.
    name = text.c_str();
    return {shownCaption, result};
  }
};

// ---- Menu button --------------------------------------------------------------------------

TEST_F(FileDialogComponentsTest, AMenuButtonOpensItsMenuAndTheChoiceReachesTheParent) {
  std::vector<std::vector<UINT>> offered;
  shim::ui::setPopupMenuResponder([&](const shim::ui::PopupMenuView& popup) {
    std::vector<UINT> ids;
    for (const auto& item : popup.items) {
      // The toolkit menu's invisible first item is left out.
      if ((item.flags & MF_SEPARATOR) != 0) {
        // A separator is noted as 0, so the order of items and separators can be compared as one
        // list of numbers.
        ids.push_back(0);
      } else if (item.id == 41 || item.id == 42) {
        // Greyed items are left out: 41, a separator and the greyed 42 come out as {41, 0}.
        if ((item.flags & MF_GRAYED) == 0) ids.push_back(item.id);
      }
    }
    offered.push_back(ids);
    return shim::ui::PopupMenuAnswer::choose(41);
  });
  CMenuButton button;
  ASSERT_TRUE(button.SubclassWindow(makeButton(u"", BS_PUSHBUTTON, RECT{10, 10, 110, 40}, 77)));
  EXPECT_EQ(button.kind(), 5);
  button.appendItem(41, u"First", false);
  button.appendSeparator();
  button.appendItem(42, u"Greyed", true);

  // The point is in the button's client area, 100 x 30 pixels. At kind 5 a tap there opens the
  // menu.
  shim::ui::tap(button.m_hWnd, POINT{20, 15});
  shim::ui::pumpUntilIdle();
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0], (std::vector<UINT>{41, 0}));
  const auto* chosen = parent.last(WM_COMMAND);
  ASSERT_NE(chosen, nullptr);
  // The command carries the chosen item's id, not 77, the button's own.
  EXPECT_EQ(LOWORD(chosen->wParam), 41u);

  // A split kind opens its menu only from its drop part; a press elsewhere is
  // the parent's click.
  button.setKind(7);
  // Without this, the command from the menu choice above could pass for the click checked below.
  parent.log.clear();
  shim::ui::tap(button.m_hWnd, POINT{20, 15});
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(offered.size(), 1u);
  ASSERT_NE(parent.last(WM_COMMAND), nullptr);
  EXPECT_EQ(LOWORD(parent.last(WM_COMMAND)->wParam), 77u);
  EXPECT_EQ(HIWORD(parent.last(WM_COMMAND)->wParam), BN_CLICKED);
  // The drop part is asked of the button instead of assumed, and the tap goes to its middle.
  const RECT drop = button.dropPartRect();
  shim::ui::tap(button.m_hWnd, POINT{(drop.left + drop.right) / 2, 15});
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(offered.size(), 2u);
  // Once the menu has closed, the drop part must not stay drawn as pressed.
  EXPECT_FALSE(button.isDropPressed());
}

// ---- Rename dialog ------------------------------------------------------------------------

TEST_F(FileDialogComponentsTest, TheRenameDialogWritesTheNameOnlyOnOk) {
  std::u16string name = u"report.txt";
  const auto [caption, result] = rename(name, u"", u"summary.txt", "rename_dialog.png");
  // An empty caption makes the dialog use its default title; the second run below passes its own
  // and gets that one.
  EXPECT_EQ(caption, u"Rename");
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(name, u"summary.txt");

  // Starts from the name the first run left, so an unchanged "summary.txt" shows that Cancel wrote
  // nothing.
  const auto [ownCaption, cancelled] = rename(name, u"New Folder", std::nullopt);
  EXPECT_EQ(ownCaption, u"New Folder");
  EXPECT_EQ(cancelled, IDCANCEL);
  EXPECT_EQ(name, u"summary.txt");
}

TEST_F(FileDialogComponentsTest, TheRenameDialogFitsTheScreen) {
  std::u16string name = u"A rather long file name.txt";
  zelutils::CowString text(name.c_str());
  CRenameDlg dialog(&parent, &text, u"");
  // Filled while the dialog is open and checked after DoModal, when its windows are gone.
  RECT client{};
  std::vector<RECT> places;
  auto hook = shim::ui::onIdle([&] {
    // A filled `places` also marks the dialog as already measured and cancelled.
    if (!places.empty() || dialog.m_hWnd == nullptr || !IsWindowVisible(dialog.m_hWnd)) return;
    GetClientRect(dialog.m_hWnd, &client);
    // The order counts: places[0] is the picture and places[1] the edit in the last check.
    for (int id : {kRenamePicture, kRenameNameEdit}) places.push_back(placeOf(dialog.m_hWnd, id));
    char16_t shown[80] = {};
    GetDlgItemTextW(dialog.m_hWnd, kRenameNameEdit, shown, 80);
    EXPECT_EQ(std::u16string(shown), name);
    dialog.PostMessage(WM_COMMAND, IDCANCEL, 0);
  });
  dialog.DoModal();
  // Stops here if the hook never measured the dialog; the indexing below relies on two entries.
  ASSERT_EQ(places.size(), 2u);
  for (const RECT& place : places) {
    EXPECT_GE(place.left, 0);
    EXPECT_LE(place.right, client.right);
    EXPECT_LE(place.bottom, client.bottom);
  }
  EXPECT_LE(places[0].bottom, places[1].top) << "the picture above the edit";
}

// ---- File list ----------------------------------------------------------------------------

TEST_F(FileDialogComponentsTest, TheFileListMenuFollowsTheSelection) {
  CFileListCtrl list;
  makeList(list, LVS_REPORT | LVS_SHOWSELALWAYS);
  list.insertColumn(0, u"Name", LVCFMT_LEFT, 200, -1);
  for (int row = 0; row < 4; ++row) list.InsertItem(row, u"entry");
  struct Offered {
    UINT id;
    bool greyed;
  };
  std::vector<std::vector<Offered>> menus;
  // Read by the responder at the time a menu opens, so the test can change the answer between
  // holds; 0 cancels the menu.
  UINT choice = 0;
  shim::ui::setPopupMenuResponder([&](const shim::ui::PopupMenuView& popup) {
    std::vector<Offered> items;
    for (const auto& item : popup.items) {
      // Takes the file commands by their id range and passes over other items of the menu, so the
      // indexes below count file commands only.
      if (item.id >= kCommandFileDelete && item.id <= kCommandFileRename) {
        items.push_back({item.id, (item.flags & MF_GRAYED) != 0});
      }
    }
    menus.push_back(items);
    return choice != 0 ? shim::ui::PopupMenuAnswer::choose(choice)
                       : shim::ui::PopupMenuAnswer::cancel();
  });
  // LVM_GETITEMRECT reads the wanted part of the item from the rectangle's left field before it
  // overwrites the rectangle. The item asked for is row 1, the second.
  RECT row{LVIR_BOUNDS, 0, 0, 0};
  list.SendMessage(LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
  const POINT onRow{row.left + 10, (row.top + row.bottom) / 2};
  const auto hold = [&](POINT at) {
    // Moves the clock on by two seconds, so that one hold is well apart in time from the one
    // before.
    shim::ui::advanceClock(2000);
    shim::ui::tapAndHold(list.m_hWnd, at);
    shim::ui::pumpUntilIdle();
  };

  // None selected (a hold below the rows): no menu.
  hold(POINT{20, 170});
  EXPECT_TRUE(menus.empty());

  // One: "Open", "Delete", "Rename", none greyed; a choice reaches the parent.
  choice = kCommandFileDelete;
  // Nothing was selected before, so the hold itself has to select the row for the menu to appear.
  hold(onRow);
  ASSERT_EQ(menus.size(), 1u);
  ASSERT_EQ(menus[0].size(), 3u);
  EXPECT_EQ(menus[0][0].id, kCommandFileOpen);
  EXPECT_EQ(menus[0][1].id, kCommandFileDelete);
  EXPECT_EQ(menus[0][2].id, kCommandFileRename);
  for (const Offered& item : menus[0]) EXPECT_FALSE(item.greyed) << item.id;
  ASSERT_NE(parent.last(WM_COMMAND), nullptr);
  // Compares the whole wParam, so the high word must be zero too, as for a menu command.
  EXPECT_EQ(parent.last(WM_COMMAND)->wParam, static_cast<WPARAM>(kCommandFileDelete));

  // Two: "Open" and "Rename" greyed.
  choice = 0;
  // Row 1 is still selected from the last hold; with row 2 added the selection is two, and the
  // hold on row 1 must keep both.
  list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  hold(onRow);
  ASSERT_EQ(menus.size(), 2u);
  ASSERT_EQ(menus[1].size(), 3u);
  EXPECT_TRUE(menus[1][0].greyed);
  EXPECT_FALSE(menus[1][1].greyed);
  EXPECT_TRUE(menus[1][2].greyed);
}

// ---- Icon cache ---------------------------------------------------------------------------

TEST_F(FileDialogComponentsTest, EachTypeOfEntryGetsOneImage) {
  // Supplies the storage card whose folder is asked for below, so it has to live until the end of
  // the test.
  testsupport::PrivateStorageCard card(deviceFolder());
  CreateDirectoryW(u"\\Docs", nullptr);
  writeFile(u"\\Docs\\a.txt");
  writeFile(u"\\Docs\\b.txt");
  writeFile(u"\\Docs\\c.doc");
  CZelListCtrl list;
  makeList(list, LVS_LIST);
  FileIconCache cache(list);
  const int text = cache.iconIndexFor(u"\\Docs\\a.txt");
  EXPECT_GE(text, 0);
  EXPECT_EQ(cache.iconIndexFor(u"\\Docs\\b.txt"), text);
  // This file was never created: the image follows from the extension, without the file being
  // there.
  EXPECT_EQ(cache.iconIndexFor(u"\\Docs\\missing.txt"), text);
  const int document = cache.iconIndexFor(u"\\Docs\\c.doc");
  const int folder = cache.iconIndexFor(u"\\Docs");
  const int storage = cache.iconIndexFor(u"\\Storage Card");
  // An empty path has no image and adds none, as the count of 4 below confirms.
  EXPECT_EQ(cache.iconIndexFor(u""), -1);
  // Indexes are handed out in the order in which the types were first asked for, so moving a
  // request above changes these numbers.
  EXPECT_EQ((std::vector<int>{text, document, folder, storage}), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(cache.iconIndexFor(u"\\Docs"), folder);
  EXPECT_EQ(ImageList_GetImageCount(cache.imageList()), 4);
  // The cache has made its image list the control's small one, so an index it returns can be used
  // directly for the list's items.
  EXPECT_EQ(reinterpret_cast<HIMAGELIST>(list.SendMessage(LVM_GETIMAGELIST, LVSIL_SMALL)),
            cache.imageList());
  // Small icons on this screen.
  EXPECT_EQ(cache.imageWidth(), GetSystemMetrics(SM_CXSMICON));
}

// The images are the shell's icons at the screen's scale: on a screen of
// 150 % (a portrait VGA screen at 144 dpi) the shell's large icon (32 pixels)
// drawn 24 pixels square, centred in the image, whose height is at least the
// list's row.
TEST_F(FileDialogComponentsTest, IconsComeAtTheScreensScaleCentredInTheirImage) {
  shim::ui::setScreen(480, 640, 144);
  // The reset follows the change of screen and comes before the list and the cache are made, so
  // that both are built for 144 dpi.
  resetToolkitStateForTesting();
  writeFile(u"\\b.doc");
  CZelListCtrl list;
  makeList(list, LVS_LIST);
  FileIconCache cache(list);
  ASSERT_EQ(cache.iconIndexFor(u"\\b.doc"), 0);
  const int side = 24;
  EXPECT_EQ(cache.imageWidth(), side);
  // A row taller than the icon makes the image taller, never wider.
  EXPECT_EQ(cache.imageHeight(), std::max(side, list.rowHeight()));
  const int height = cache.imageHeight();
  SHFILEINFOW info{};
  // With SHGFI_USEFILEATTRIBUTES the shell goes by name and attributes and doesn't open the file.
  // The icon it returns belongs to the caller, hence the DestroyIcon at the end.
  ASSERT_NE(
      SHGetFileInfoW(u"\\b.doc", 0x80, &info, sizeof(info), SHGFI_ICON | SHGFI_USEFILEATTRIBUTES),
      0u);

  HDC screen = GetDC(nullptr);
  HDC image = CreateCompatibleDC(screen);
  HDC icon = CreateCompatibleDC(screen);
  HBITMAP imageBits = CreateCompatibleBitmap(screen, side, height);
  HBITMAP iconBits = CreateCompatibleBitmap(screen, side, side);
  HGDIOBJ oldImage = SelectObject(image, imageBits);
  HGDIOBJ oldIcon = SelectObject(icon, iconBits);
  // Both bitmaps get the same background, so the icon's transparent pixels compare equal.
  const COLORREF fill = schemeColour(2);
  HBRUSH brush = CreateSolidBrush(fill);
  RECT all{0, 0, side, height};
  FillRect(image, &all, brush);
  RECT iconArea{0, 0, side, side};
  FillRect(icon, &iconArea, brush);
  DeleteObject(brush);
  ImageList_Draw(cache.imageList(), 0, image, 0, 0, 0);
  DrawIconEx(icon, 0, 0, info.hIcon, side, side, 0, nullptr, DI_NORMAL);
  // The icon's first row inside the image: for a height of 30 it would be (30 - 24) / 2 = 3.
  const int offset = (height - side) / 2;
  int differing = 0;
  int inked = 0;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const COLORREF expected = GetPixel(icon, x, y) & 0xFFFFFF;
      // Counts pixels that differ from the background; without it two blank drawings would match
      // and the test would pass.
      if (expected != (fill & 0xFFFFFF)) ++inked;
      if ((GetPixel(image, x, offset + y) & 0xFFFFFF) != expected) ++differing;
    }
  }
  EXPECT_GT(inked, 0) << "the icon draws something";
  EXPECT_EQ(differing, 0);
  // The bitmaps are taken out of their DCs first, because a selected bitmap can't be deleted.
  SelectObject(image, oldImage);
  SelectObject(icon, oldIcon);
  DeleteObject(imageBits);
  DeleteObject(iconBits);
  DeleteDC(image);
  DeleteDC(icon);
  ReleaseDC(nullptr, screen);
  DestroyIcon(info.hIcon);
}

}  // namespace
}  // namespace kfUiUtils
