// The open-file and folder dialog over the fixture folder "\Docs": what it
// lists per file type, how it sorts, the details view, the checks of OK,
// the folder modes, moving between folders, new folders, renaming and
// deleting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <filesystem>
#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/controls/ZelComboBox.h"
#include "kfUiUtils/controls/ZelHeaderCtrl.h"
#include "kfUiUtils/dialogs/DlgPainter.h"
#include "kfUiUtils/dialogs/WaitCursor.h"
#include "kfUiUtils/filedialog/OpenFileDlgBase.h"
#include "kfUiUtils/filedialog/RenameDlg.h"
#include "kfUiUtils/tests/FileDialogFixture.h"
#include "shim/commctrl/CommonControls.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/MulDiv.h"
#include "shim/user/Answers.h"
#include "shim/user/Harness.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/ScreenChecks.h"
#include "testsupport/ToolkitBoxAnswers.h"
#include "testsupport/TranslationFile.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace kfUiUtils {
namespace {

using Names = std::vector<std::u16string>;

// Names the suite after the dialog while the fixture folder and the helpers used below, such as
// runDialog, listed and rowOf, come from the shared base.
class OpenFileDlgTest : public filedialogtest::FileDialogTest {};

// An open dialog on "\Docs" with one file type.
struct OpenDialog : COpenFileDlgBase {
  // The folder is passed twice, as the recent and as the default one, so the dialog starts there
  // by either rule. A null filter goes with the folder modes, and with the rows below that leave
  // the file type to the dialog.
  explicit OpenDialog(const char16_t* filter, int folderMode = 0,
                      const char16_t* excluded = nullptr, bool isOpen = true,
                      const char16_t* folder = u"\\Docs")
      : COpenFileDlgBase(isOpen, nullptr, filter, 0, folder, folder, nullptr, false, excluded,
                         folderMode) {}
};

// ---- Listing ----------------------------------------------------------------------------

TEST_F(OpenFileDlgTest, ListsWhatTheFileTypeAndTheJobRulesAllow) {
  // One listing to check. The expected names are compared as a whole vector, so a row fixes the
  // order as well as the content: folders first, then files by name without regard to case and
  // with numbers by value, "file2.txt" before "file10.txt".
  struct Case {
    const char* name;
    const char16_t* filter;
    int folderMode;
    const char16_t* excluded;
    Names expected;
  };
  // What the rows pin down between them: "job.kjf" is listed because "job.kjf.Locked" exists, but
  // under "*.*" the lock file appears by its own name. The folder "site" belongs to the job
  // "site.kjf" and shows up just where "*.bak" is among the patterns.
  const Case cases[] = {
      {"text files, one name excluded",
       u"Text (*.txt)|",
       0,
       u"file10.txt|",
       {u"sub", u"a.txt", u"B.TXT", u"c.txt", u"empty.txt", u"file2.txt"}},
      {"job files from their lock file",
       u"Jobs (*.kjf)|",
       0,
       nullptr,
       {u"sub", u"job.kjf", u"site.kjf"}},
      {"a backup pattern shows the job's folder",
       u"Backups (*.bak)|",
       0,
       nullptr,
       {u"site", u"sub", u"old.bak"}},
      {"every file but the hidden one",
       u"All (*.*)|",
       0,
       nullptr,
       {u"sub", u"a.txt", u"B.TXT", u"c.txt", u"empty.txt", u"file2.txt", u"file10.txt",
        u"job.kjf.Locked", u"notes.doc", u"old.bak", u"site.kjf"}},
      {"two patterns",
       u"Some (*.doc; *.bak)|",
       0,
       nullptr,
       {u"site", u"sub", u"notes.doc", u"old.bak"}},
      {"folders only", nullptr, 2, nullptr, {u"sub"}},
  };
  // Each row gets a dialog of its own, so no sorting, selection or folder carries over. The trace
  // puts the row's name into a failure message.
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    OpenDialog dialog(row.filter, row.folderMode, row.excluded);
    runDialog(dialog, [&](COpenFileDlgBase& shown) { EXPECT_EQ(listed(shown), row.expected); });
  }
}

// ---- Choosing -----------------------------------------------------------------------------

TEST_F(OpenFileDlgTest, ATappedFileAndOkGiveItsPath) {
  // The tap and the Enter are separate steps: the first highlights the row, the second reads what
  // the highlight put into the name line and then confirms it.
  OpenDialog dialog(u"Text (*.txt)|");
  const int result =
      runDialog(dialog, {[&](COpenFileDlgBase& shown) {
                           // rowOf gives -1 for a name that is not listed; the assertion stops
                           // this step before such an index reaches the list.
                           const int row = rowOf(shown, u"c.txt");
                           ASSERT_GE(row, 0);
                           // LVM_GETITEMRECT reads from the left member which part of the item is
                           // wanted and then overwrites the rectangle with the result, so
                           // LVIR_BOUNDS has to be put there before the call.
                           RECT bounds{LVIR_BOUNDS, 0, 0, 0};
                           shown.fileList().SendMessage(LVM_GETITEMRECT, row,
                                                        reinterpret_cast<LPARAM>(&bounds));
                           // Eight pixels in from the row's left edge and halfway down it, so the
                           // tap falls inside the row whatever its height.
                           shim::ui::tap(shown.fileList().m_hWnd,
                                         POINT{bounds.left + 8, (bounds.top + bounds.bottom) / 2});
                         },
                         [&](COpenFileDlgBase& shown) {
                           char16_t name[64] = {};
                           GetDlgItemTextW(shown.m_hWnd, kFileDlgNameEdit, name, 64);
                           EXPECT_EQ(std::u16string(name), u"c.txt");
                           shim::ui::keyPress(VK_RETURN);
                         }});
  // 1 is IDOK. The path is read from the dialog object, which outlives the window.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dialog.getSelectedPath(), u"\\Docs\\c.txt");
}

// Follows one path down and up again: "\Docs\" to "\Docs\sub\", back to "\Docs\", then to the
// root, where the Up button is disabled because nothing lies above.
TEST_F(OpenFileDlgTest, ADoubleTapEntersAFolderAndUpGoesBackToTheRoot) {
  OpenDialog dialog(u"Text (*.txt)|");
  // Has to exist before the double tap, since the listing of "sub" is compared right after the
  // folder is entered.
  writeFile(u"\\Docs\\sub\\inner.txt", 1);
  runDialog(dialog, [&](COpenFileDlgBase& shown) {
    doubleTapRow(shown, u"sub");
    EXPECT_EQ(shown.currentFolder(), u"\\Docs\\sub\\");
    EXPECT_EQ(listed(shown), Names{u"inner.txt"});
    tapControl(shown.m_hWnd, kFileDlgUp);
    EXPECT_EQ(shown.currentFolder(), u"\\Docs\\");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(shown.m_hWnd, kFileDlgUp)));
    tapControl(shown.m_hWnd, kFileDlgUp);
    // Reached through Up, the root is reported as "/", although the folders below it are written
    // with backslashes and a separator at the end.
    EXPECT_EQ(shown.currentFolder(), u"/");
    EXPECT_EQ(rowOf(shown, u"Docs") >= 0, true);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(shown.m_hWnd, kFileDlgUp)));
  });
}

// In the folder modes the name line is hidden and OK gives the folder
// highlighted in the list, else the folder shown, as folders are written:
// without a separator behind them but the root's.
TEST_F(OpenFileDlgTest, FolderModesHideTheNameLineAndOkGivesTheHighlightedOrShownFolder) {
  // Gives "sub" a folder of its own, which the third row highlights after opening "sub".
  writeFile(u"\\Docs\\sub\\inner\\deep.txt", 1);
  // Each row carries its own gesture as a function, so one loop can run them all. Mode 2 lists
  // folders alone; mode 1 lists files too, and there a highlighted file does not count: "a.txt"
  // highlighted in "\Docs" still gives "\Docs".
  const struct {
    const char* what;
    int folderMode;
    std::function<void(COpenFileDlgBase&)> browse;
    const char16_t* path;
  } cases[] = {
      {"a folder highlighted", 2, [](COpenFileDlgBase& shown) { selectRowNamed(shown, u"sub"); },
       u"\\Docs\\sub"},
      {"a folder opened", 2, [](COpenFileDlgBase& shown) { doubleTapRow(shown, u"sub"); },
       u"\\Docs\\sub"},
      {"a folder opened and one in it highlighted", 2,
       [](COpenFileDlgBase& shown) {
         doubleTapRow(shown, u"sub");
         selectRowNamed(shown, u"inner");
       },
       u"\\Docs\\sub\\inner"},
      {"nothing highlighted", 2, [](COpenFileDlgBase&) {}, u"\\Docs"},
      {"a file highlighted", 1, [](COpenFileDlgBase& shown) { selectRowNamed(shown, u"a.txt"); },
       u"\\Docs"},
      {"the root", 2,
       [](COpenFileDlgBase& shown) { shown.SendMessage(WM_COMMAND, kCommandGoMyDevice, 0); },
       u"\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenDialog dialog(nullptr, c.folderMode);
    const int result = runDialog(dialog, [&](COpenFileDlgBase& shown) {
      // The controls exist in the folder modes as well; they are hidden, so their handles can be
      // asked for visibility.
      for (int id : {kFileDlgNameLabel, kFileDlgTypeBox, kFileDlgNameEdit}) {
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(shown.m_hWnd, id))) << id;
      }
      c.browse(shown);
      // PostMessage just queues the command. Pumping afterwards lets the dialog handle OK before
      // this step returns.
      shown.PostMessage(WM_COMMAND, IDOK, 0);
      shim::ui::pumpUntilIdle();
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog.getSelectedPath(), c.path);
    EXPECT_EQ(dialog.caption(), u"Open Folder");
  }
}

// Rectangles are half open, so two that share an edge do not overlap: with a spanning 0 to 10 and
// b spanning 10 to 20, b.left < a.right is 10 < 10, which is false.
bool overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Every second pixel of the list's client area, within `area`.
std::vector<COLORREF> listPixels(HWND list, const RECT& area) {
  // Sampling starts at the client's corner; of the area, the right and bottom limits are used. A
  // line of width w yields (w + 1) / 2 samples, for example x = 0, 2, 4 for a width of 5. The
  // comparison of the two views relies on that count.
  RECT client{};
  GetClientRect(list, &client);
  HDC dc = GetDC(list);
  std::vector<COLORREF> pixels;
  for (int y = 0; y < std::min(client.bottom, area.bottom); y += 2) {
    for (int x = 0; x < std::min(client.right, area.right); x += 2) {
      pixels.push_back(GetPixel(dc, x, y));
    }
  }
  ReleaseDC(list, dc);
  return pixels;
}

// Checks the layout on the 320 by 240 screen first, then compares pixels of the two views to prove
// that the switch really changed what is drawn.
TEST_F(OpenFileDlgTest, BothViewsFitTheScreenWithoutOverlaps) {
  OpenDialog dialog(u"Text (*.txt)|");
  // Declared outside the step's lambda and filled before the view is switched, because afterwards
  // the list view's pixels can no longer be read from the screen.
  std::vector<COLORREF> listView;
  runDialog(dialog, [&](COpenFileDlgBase& shown) {
    RECT client{};
    GetClientRect(shown.m_hWnd, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
    // The position in this array ties an id to its rectangle: places[i] belongs to ids[i], which
    // the failure message below makes use of.
    const int ids[] = {kFileDlgTypeBox,   kFileDlgMenuButton, kFileDlgUp,
                       kFileDlgNewFolder, kFileDlgViewSwitch, kFileDlgPathLine,
                       kFileDlgList,      kFileDlgNameLabel,  kFileDlgNameEdit};
    std::vector<RECT> places;
    for (int id : ids) {
      const RECT place = placeOf(shown.m_hWnd, id);
      EXPECT_GE(place.left, 0) << id;
      EXPECT_GE(place.top, 0) << id;
      EXPECT_LE(place.right, client.right) << id;
      EXPECT_LE(place.bottom, client.bottom) << id;
      // Compares a control with those placed before it, so each pair is tested once: nine controls
      // give 36 pairs. The rectangle is added after the loop, otherwise it would be compared with
      // itself.
      for (std::size_t other = 0; other < places.size(); ++other) {
        EXPECT_FALSE(overlap(place, places[other])) << id << " and " << ids[other];
      }
      places.push_back(place);
    }
    saveSnapshot(shown.m_hWnd, "filedlg_list.png");
    // The area is as large as the whole dialog, so the list's own client size is what limits the
    // samples.
    listView = listPixels(shown.fileList().m_hWnd, RECT{0, 0, 320, 240});
    // Every row of the list view is shown in full.
    RECT list{};
    GetClientRect(shown.fileList().m_hWnd, &list);
    const RECT last = rowRect(shown, u"file2.txt");
    EXPECT_LE(last.bottom, list.bottom);

    // The headings belong to the details view, so the view has to be switched before one of them
    // can be clicked.
    tapControl(shown.m_hWnd, kFileDlgViewSwitch);
    clickHeading(shown, SortBySize);
    saveSnapshot(shown.m_hWnd, "filedlg_details.png");
    // The client area may differ in size between the views. Taking the smaller width and height
    // keeps the pixels compared to places that exist in both.
    RECT common{};
    GetClientRect(shown.fileList().m_hWnd, &common);
    common.right = std::min(common.right, list.right);
    common.bottom = std::min(common.bottom, list.bottom);
    const std::vector<COLORREF> details = listPixels(shown.fileList().m_hWnd, common);
    // The list view's pixels of the same area.
    std::size_t changed = 0;
    // Walks through the details' samples in the order they were taken. The list view's samples
    // cannot share this index, because their lines may be longer than the common area.
    std::size_t index = 0;
    // Samples per line of the list view, as listPixels took them. With a client width of 301 it is
    // 151, so the pixel at x = 10, y = 4 is sample 2 * 151 + 5 = 307.
    const int listColumns = (list.right + 1) / 2;
    for (int y = 0; y < common.bottom; y += 2) {
      for (int x = 0; x < common.right; x += 2) {
        if (details[index++] != listView[static_cast<std::size_t>((y / 2) * listColumns + x / 2)]) {
          ++changed;
        }
      }
    }
    // More than a twentieth of the samples must differ: of 12000 samples, at least 601. A few
    // changed pixels, such as a moved highlight, are thus not taken for another view.
    EXPECT_GT(changed, details.size() / 20) << "the details view looks like the list view";
    // The heading row sits above the first row.
    RECT header{};
    // GetWindowRect answers in screen coordinates while the row's rectangle is relative to the
    // list, so the row is converted before the two are compared.
    GetWindowRect(shown.fileList().header().m_hWnd, &header);
    RECT firstRow = rowRect(shown, u"empty.txt");
    // A RECT is passed as two points, its top left and bottom right corners; the null target
    // window stands for the screen.
    MapWindowPoints(shown.fileList().m_hWnd, nullptr, reinterpret_cast<POINT*>(&firstRow), 2);
    EXPECT_LE(header.bottom, firstRow.top);
  });
}

// ---- Sorting ----------------------------------------------------------------------------

TEST_F(OpenFileDlgTest, SortsByEachColumnInBothDirectionsWithFoldersFirst) {
  // A second folder, without which the order among folders could not be seen.
  makeFolder(u"\\Docs\\zeta");
  struct Case {
    int column;
    bool ascending;
    Names expected;
  };
  // In both directions folders stay ahead of files, while the order inside each group is reversed.
  // The reversal includes entries that tie: by type ascending "a.txt" precedes "B.TXT", and
  // descending it follows it.
  const Case cases[] = {
      {SortByName,
       true,
       {u"sub", u"zeta", u"a.txt", u"B.TXT", u"c.txt", u"empty.txt", u"file2.txt", u"file10.txt",
        u"notes.doc"}},
      {SortByName,
       false,
       {u"zeta", u"sub", u"notes.doc", u"file10.txt", u"file2.txt", u"empty.txt", u"c.txt",
        u"B.TXT", u"a.txt"}},
      // Folders by name; equal sizes by name.
      {SortBySize,
       true,
       {u"sub", u"zeta", u"empty.txt", u"notes.doc", u"file2.txt", u"file10.txt", u"a.txt",
        u"B.TXT", u"c.txt"}},
      {SortBySize,
       false,
       {u"zeta", u"sub", u"c.txt", u"B.TXT", u"a.txt", u"file10.txt", u"file2.txt", u"notes.doc",
        u"empty.txt"}},
      // "DOC File" before "TXT File", then by name.
      {SortByType,
       true,
       {u"sub", u"zeta", u"notes.doc", u"a.txt", u"B.TXT", u"c.txt", u"empty.txt", u"file2.txt",
        u"file10.txt"}},
      {SortByType,
       false,
       {u"zeta", u"sub", u"file10.txt", u"file2.txt", u"empty.txt", u"c.txt", u"B.TXT", u"a.txt",
        u"notes.doc"}},
      // Newer first; notes.doc is the oldest.
      {SortByModified,
       true,
       {u"zeta", u"sub", u"a.txt", u"B.TXT", u"c.txt", u"empty.txt", u"file2.txt", u"file10.txt",
        u"notes.doc"}},
      {SortByModified,
       false,
       {u"sub", u"zeta", u"notes.doc", u"file10.txt", u"file2.txt", u"empty.txt", u"c.txt",
        u"B.TXT", u"a.txt"}},
  };
  // Sets "notes.doc" apart from the other files by time. The text files follow each other by name
  // in the rows for the modified column.
  setWriteTime(u"\\Docs\\notes.doc", 100);
  // The folders' times: "zeta" is newer than "sub".
  setFolderAge(u"\\Docs\\sub", 2);
  // The larger age is the older one: "sub" has 2 and "zeta" 1, so the modified column, which puts
  // the newest first when ascending, lists "zeta" before "sub".
  setFolderAge(u"\\Docs\\zeta", 1);
  OpenDialog dialog(u"Documents (*.txt;*.doc)|");
  // The rows share one dialog, so the sort state left by a row is where the next one starts.
  runDialog(dialog, [&](COpenFileDlgBase& shown) {
    // The clicks below need the headings, which the details view provides.
    tapControl(shown.m_hWnd, kFileDlgViewSwitch);
    for (const Case& row : cases) {
      SCOPED_TRACE(testing::Message()
                   << "column " << row.column << (row.ascending ? " up" : " down"));
      // A tap on another heading sorts ascending by it; on the same one it flips.
      if (shown.sortColumn() != row.column) clickHeading(shown, row.column);
      if (shown.sortAscending(row.column) != row.ascending) clickHeading(shown, row.column);
      // Without the right column and direction the comparison of names would say nothing, so a
      // mismatch ends the step here.
      ASSERT_EQ(shown.sortColumn(), row.column);
      ASSERT_EQ(shown.sortAscending(row.column), row.ascending);
      EXPECT_EQ(listed(shown), row.expected);
    }
  });
}

// ---- Details view -----------------------------------------------------------------------

TEST_F(OpenFileDlgTest, DetailsShowSizesDatesAndTheSortArrow) {
  // The two times are chosen for the 12-hour clock: five past midnight has to read 12:05 AM, and
  // 13:07 has to read 1:07 PM.
  setWriteTimeOfDay(u"\\Docs\\a.txt", 0, 5);
  setWriteTimeOfDay(u"\\Docs\\B.TXT", 13, 7);
  OpenDialog dialog(u"Text (*.txt)|");
  runDialog(dialog, {[&](COpenFileDlgBase& shown) {
                       // Selected before the view changes, so that the checks after each of the
                       // two switches can tell whether the selection was carried along.
                       selectRowNamed(shown, u"c.txt");
                       tapControl(shown.m_hWnd, kFileDlgViewSwitch);
                       EXPECT_FALSE(shown.isListView());
                       const Names sizes = column(shown, SortBySize);
                       const Names dates = column(shown, SortByModified);
                       // Finds a text by the entry's name instead of a fixed row number, which
                       // keeps the checks free of the sort order. A name that is not listed gives
                       // an empty text instead of an index of -1.
                       const auto at = [&](const Names& texts, const char16_t* name) {
                         const int row = rowOf(shown, name);
                         return row >= 0 ? texts[static_cast<std::size_t>(row)] : std::u16string();
                       };
                       EXPECT_EQ(at(sizes, u"empty.txt"), u"0 Bytes");
                       EXPECT_EQ(at(sizes, u"a.txt"), u"10 Bytes");
                       // 1024 bytes are still written out in bytes; "c.txt", which sorts behind
                       // this file by size, is shown in KB. A folder has no size text at all.
                       EXPECT_EQ(at(sizes, u"B.TXT"), u"1024 Bytes");
                       EXPECT_EQ(at(sizes, u"c.txt"), u"1 KB");
                       EXPECT_EQ(at(sizes, u"sub"), u"");
                       EXPECT_EQ(at(dates, u"a.txt"), u"03/14/26 12:05 AM");
                       EXPECT_EQ(at(dates, u"B.TXT"), u"03/14/26 1:07 PM");
                       // The type is made from the extension in capitals.
                       EXPECT_EQ(at(column(shown, SortByType), u"a.txt"), u"TXT File");
                       // The selection survives the switch.
                       EXPECT_EQ(selectedNames(shown), Names{u"c.txt"});

                       CZelHeaderCtrl& header = shown.fileList().header();
                       // The image number tells the arrow's state: 1 for ascending, 0 for
                       // descending, -1 for a heading the list is not sorted by. The clicks below
                       // take the size column from 1 to 0, and the name column to -1 as soon as
                       // the sort leaves it.
                       EXPECT_EQ(header.columnImage(SortByName), 1);
                       HDITEMW size{};
                       // The mask selects which members HDM_GETITEMW fills in; fmt is read
                       // afterwards, so HDI_FORMAT has to be set.
                       size.mask = HDI_FORMAT;
                       header.SendMessage(HDM_GETITEMW, SortBySize,
                                          reinterpret_cast<LPARAM>(&size));
                       // fmt also holds flags other than the alignment, hence the mask before the
                       // comparison.
                       EXPECT_EQ(size.fmt & HDF_JUSTIFYMASK, HDF_RIGHT);
                       clickHeading(shown, SortBySize);
                       EXPECT_EQ(header.columnImage(SortByName), -1);
                       EXPECT_EQ(header.columnImage(SortBySize), 1);
                       clickHeading(shown, SortBySize);
                       EXPECT_EQ(header.columnImage(SortBySize), 0);
                       // A third click brings the size column back to ascending for the picture.
                       clickHeading(shown, SortBySize);
                       saveSnapshot(shown.m_hWnd, "filedlg_details_by_size.png");
                       tapControl(shown.m_hWnd, kFileDlgViewSwitch);
                     },
                     [&](COpenFileDlgBase& shown) {
                       EXPECT_TRUE(shown.isListView());
                       EXPECT_EQ(selectedNames(shown), Names{u"c.txt"});
                       // The view is stored as a value in the type bits of the style, not as one
                       // flag per view, so the bits are masked out and compared as a whole.
                       EXPECT_EQ(GetWindowLongW(shown.fileList().m_hWnd, GWL_STYLE) & LVS_TYPEMASK,
                                 static_cast<LONG>(LVS_LIST));
                     }});
}

// ---- OK -------------------------------------------------------------------------------------

TEST_F(OpenFileDlgTest, OkChecksTheNameBeforeItEnds) {
  // One press of OK. The texts list each box in order, so a row with no texts also proves that no
  // box appeared.
  struct Case {
    const char* name;
    bool isOpen;
    const char16_t* filter;
    const char16_t* typed;
    std::vector<const char16_t*> answers;  // taps on the boxes, in order
    int result;                            // 0: stays open
    const char16_t* path;
    std::vector<std::u16string> texts;  // the boxes' texts
  };
  // The extension is completed before the check for an existing file: "a" typed for saving becomes
  // "a.txt", which exists, and the question follows. A missing extension is added, a typed one is
  // kept in its own case. "job" is found although the folder holds just "job.kjf.Locked", and the
  // path given is that of the job.
  const Case cases[] = {
      {"save completes the extension", false, nullptr, u"notes", {}, 1, u"\\Docs\\notes.txt", {}},
      {"save keeps a typed extension", false, nullptr, u"X.TXT", {}, 1, u"\\Docs\\X.TXT", {}},
      {"save refuses symbols",
       false,
       nullptr,
       u"a<b",
       {u"Close"},
       0,
       nullptr,
       {u"Can't create file. Please, don't use symbols <>\"?*|"}},
      {"save over a file: No stays",
       false,
       nullptr,
       u"a",
       {u"No"},
       0,
       nullptr,
       {u"This file already exists. Rewrite?"}},
      {"save over a file: Yes ends",
       false,
       nullptr,
       u"a",
       {u"Yes"},
       1,
       u"\\Docs\\a.txt",
       {u"This file already exists. Rewrite?"}},
      {"open a job through its lock file",
       true,
       u"Jobs (*.kjf)|",
       u"job",
       {},
       1,
       u"\\Docs\\job.kjf",
       {}},
      {"open a missing file",
       true,
       nullptr,
       u"nothing",
       {u"Close"},
       0,
       nullptr,
       {u"There is no such file"}},
      {"open without a name",
       true,
       nullptr,
       u"",
       {u"Close"},
       0,
       nullptr,
       {u"No file was selected"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Made anew for each row, so shown() holds the boxes of this row alone. It has to stand before
    // the dialog runs, with its taps queued in the order the boxes will come.
    testsupport::ToolkitBoxAnswers answers;
    for (const char16_t* label : row.answers) answers.tap(label);
    OpenDialog dialog(row.filter, 0, nullptr, row.isOpen);
    const int result = runDialog(dialog, [&](COpenFileDlgBase& shown) {
      typeName(shown, row.typed);
      // Posted, so the step returns before OK is handled, and the box that OK may open is answered
      // while the dialog runs.
      shown.PostMessage(WM_COMMAND, IDOK, 0);
    });
    // A dialog that refused the name is still open when the steps are done; it is then cancelled,
    // and 2 is IDCANCEL.
    if (row.result == 0) {
      EXPECT_EQ(result, 2);  // still open, then cancelled
    } else {
      EXPECT_EQ(result, row.result);
      EXPECT_EQ(dialog.getSelectedPath(), row.path);
    }
    std::vector<std::u16string> texts;
    for (const testsupport::ShownBox& box : answers.shown()) texts.push_back(box.text);
    EXPECT_EQ(texts, row.texts);
    // Checks the caption for the question about overwriting, recognised by how its text begins;
    // the other boxes are compared by text alone.
    if (!answers.shown().empty() && row.texts.front().starts_with(u"This file")) {
      EXPECT_EQ(answers.shown().front().caption, u"Confirm");
    }
  }
}

// A typed name with "*" or "?" is no file: it lists what it matches, in
// place of the file type's pattern, and a file chosen then ends the dialog.
TEST_F(OpenFileDlgTest, ATypedPatternListsWhatItMatchesAndIsNeverTheChosenFile) {
  // What is typed, what it then lists, which of the listed files is picked and the path that
  // results.
  struct Case {
    const char16_t* typed;
    Names listed;
    const char16_t* chosen;
    const char16_t* path;
  };
  // The dialog starts with "*.txt", so "notes.doc" and "job.kjf" can appear just because the typed
  // pattern replaces it. "?" stands for exactly one character: "a.txt", "B.TXT" and "c.txt" match
  // "?.txt", "file2.txt" does not. Folders stay listed under each pattern, and "*.kjf" finds the
  // job through its lock file as the file type does.
  const Case cases[] = {
      {u"*",
       {u"sub", u"a.txt", u"B.TXT", u"c.txt", u"empty.txt", u"file2.txt", u"file10.txt",
        u"job.kjf.Locked", u"notes.doc", u"old.bak", u"site.kjf"},
       u"notes.doc",
       u"\\Docs\\notes.doc"},
      {u"?.txt", {u"sub", u"a.txt", u"B.TXT", u"c.txt"}, u"c.txt", u"\\Docs\\c.txt"},
      {u"*.doc", {u"sub", u"notes.doc"}, u"notes.doc", u"\\Docs\\notes.doc"},
      {u"*.kjf", {u"sub", u"job.kjf", u"site.kjf"}, u"job.kjf", u"\\Docs\\job.kjf"},
  };
  for (const Case& row : cases) {
    // Narrows the text character by character for the trace, which works because the patterns are
    // plain ASCII.
    SCOPED_TRACE(std::string(row.typed, row.typed + std::u16string_view(row.typed).size()));
    testsupport::ToolkitBoxAnswers answers;
    OpenDialog dialog(u"Text (*.txt)|");
    const int result =
        runDialog(dialog, {[&](COpenFileDlgBase& shown) {
                             typeName(shown, row.typed);
                             shim::ui::keyPress(VK_RETURN);
                           },
                           [&](COpenFileDlgBase& shown) {
                             // The first Enter applied the pattern and left the dialog running.
                             // The second, with a file's name in place of the pattern, ends it.
                             EXPECT_TRUE(shown.ContinueModal());
                             EXPECT_EQ(listed(shown), row.listed);
                             // The view on the right makes this a comparison of characters; two
                             // bare pointers would be compared by address.
                             if (row.typed == std::u16string_view(u"?.txt")) {
                               saveSnapshot(shown.m_hWnd, "filedlg_typed_pattern.png");
                             }
                             selectRowNamed(shown, row.chosen);
                             shim::ui::keyPress(VK_RETURN);
                           }});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog.getSelectedPath(), row.path);
    // A pattern is not reported as a missing file: no box came up between the two presses.
    EXPECT_TRUE(answers.shown().empty());
  }
}

TEST_F(OpenFileDlgTest, ItsTextsGoThroughTheTranslation) {
  // The file holds pairs of brackets, the source text followed by its translation. "Close" has no
  // pair, so the box's button keeps that label and can be tapped by it.
  testsupport::writeTranslationFile(
      deviceFsRoot() / "de.lng",
      u"[Open File][Datei \u00f6ffnen][Recent][Zuletzt][There is no such file][Datei fehlt]"
      u"[KB][kB]");
  ASSERT_TRUE(zelutils::loadTranslation(u"\\de.lng"));
  // Unloads the table when the test ends, also when an assertion returns early, so later tests see
  // the untranslated texts. It is declared before the dialog and therefore destroyed after it.
  struct Unload {
    ~Unload() { zelutils::unloadTranslation(); }
  } unload;
  testsupport::ToolkitBoxAnswers answers;
  answers.tap(u"Close");
  OpenDialog dialog(u"Text (*.txt)|");
  std::u16string recent;
  std::u16string size;
  runDialog(dialog, [&](COpenFileDlgBase& shown) {
    char16_t text[64] = {};
    // The entry is found by its command, so neither its position nor its translated text has to be
    // known.
    GetMenuStringW(shown.menuButton().menu(), kCommandGoRecent, text, 64, MF_BYCOMMAND);
    recent = text;
    tapControl(shown.m_hWnd, kFileDlgViewSwitch);
    // The unit alone is translated, the number stays: "1 KB" becomes "1 kB". "c.txt" has to be
    // listed, as its row serves directly as the index.
    size = column(shown, SortBySize)[static_cast<std::size_t>(rowOf(shown, u"c.txt"))];
    typeName(shown, u"missing");
    shown.PostMessage(WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(dialog.caption(), u"Datei \u00f6ffnen");
  EXPECT_EQ(recent, u"Zuletzt");
  EXPECT_EQ(size, u"1 kB");
  ASSERT_EQ(answers.shown().size(), 1u);
  EXPECT_EQ(answers.shown().front().text, u"Datei fehlt");
}

// ---- Folder modes -------------------------------------------------------------------------

TEST_F(OpenFileDlgTest, InFolderModeOneADoubleTapOnAFileDoesNothing) {
  // Mode 1 lists files beside the folders, which the first check confirms; a double tap on one
  // must neither choose it nor leave the folder.
  OpenDialog dialog(nullptr, 1);
  const int result = runDialog(dialog, {[&](COpenFileDlgBase& shown) {
                                          EXPECT_GE(rowOf(shown, u"a.txt"), 0);
                                          doubleTapRow(shown, u"a.txt");
                                        },
                                        [&](COpenFileDlgBase& shown) {
                                          EXPECT_TRUE(shown.ContinueModal());
                                          EXPECT_EQ(shown.currentFolder(), u"\\Docs\\");
                                        }});
  // 2 is the cancel that ends a dialog still open after its steps.
  EXPECT_EQ(result, 2);
}

// The constructor switches the wait cursor off and the destructor switches it on again; running
// the dialog and closing its window change nothing. The inner block exists to place the destructor
// before the last check.
TEST_F(OpenFileDlgTest, TheWaitCursorIsOffWhileTheDialogLives) {
  ASSERT_NE(waitCursor(), nullptr);
  EXPECT_TRUE(waitCursor()->enabled());
  {
    OpenDialog dialog(u"Text (*.txt)|");
    EXPECT_FALSE(waitCursor()->enabled());
    runDialog(dialog, [](COpenFileDlgBase&) { EXPECT_FALSE(waitCursor()->enabled()); });
    EXPECT_FALSE(waitCursor()->enabled());
  }
  EXPECT_TRUE(waitCursor()->enabled());
}

TEST_F(OpenFileDlgTest, TheStartFolderIsTheRecentElseTheDefaultElseTheHomeFolder) {
  // A folder that differs from the ones given in the table, so a result can be traced to the home
  // folder.
  zelutils::AppPaths::instance().setHomeFolder(u"\\Docs\\site");
  // The home folder is shared by the whole process. Resetting it in a destructor covers an early
  // return from the test too.
  struct HomeBack {
    ~HomeBack() { zelutils::AppPaths::instance().resetHomeFolder(); }
  } homeBack;
  struct Case {
    const char16_t* recent;
    const char16_t* given;  // the default folder
    const char16_t* start;
    const char16_t* defaultFolder;
  };
  // A recent folder that exists wins; "\Docs\gone" does not exist, so the default takes over. When
  // the default is missing or null, the home folder replaces it, and it then also serves as the
  // start if there is no usable recent one. Results are written with backslashes and one separator
  // at the end, and the root stays a single "\".
  const Case cases[] = {
      {u"\\Docs\\sub", u"\\Docs", u"\\Docs\\sub\\", u"\\Docs\\"},
      {u"\\Docs\\gone", u"\\Docs", u"\\Docs\\", u"\\Docs\\"},
      {nullptr, u"\\Docs\\gone", u"\\Docs\\site\\", u"\\Docs\\site\\"},
      // A file's path stands for its folder.
      {u"\\Docs\\sub", u"\\Docs\\a.txt", u"\\Docs\\sub\\", u"\\Docs\\"},
      {u"/Docs/c.txt", nullptr, u"\\Docs\\", u"\\Docs\\site\\"},
      // With a trailing separator, either kind.
      {u"\\Docs\\sub\\", u"\\Docs\\", u"\\Docs\\sub\\", u"\\Docs\\"},
      {u"/Docs/sub/", u"/Docs/", u"\\Docs\\sub\\", u"\\Docs\\"},
      {nullptr, u"\\", u"\\", u"\\"},
  };
  for (const Case& row : cases) {
    // The dialog is built but not run: both folders are settled by the constructor.
    COpenFileDlgBase dialog(true, nullptr, nullptr, 0, row.recent, row.given, nullptr, false,
                            nullptr, 0);
    EXPECT_EQ(dialog.currentFolder(), row.start);
    EXPECT_EQ(dialog.defaultFolder(), row.defaultFolder);
  }
}

// ---- Moving between folders ---------------------------------------------------------------

TEST_F(OpenFileDlgTest, TheMenuButtonGoesToItsPlaces) {
  // Adds the "Storage Card" that the root's listing is expected to show at the end.
  testsupport::PrivateStorageCard card(deviceFolder());
  zelutils::AppPaths::instance().setHomeFolder(u"\\Docs\\site");
  struct HomeBack {
    ~HomeBack() { zelutils::AppPaths::instance().resetHomeFolder(); }
  } homeBack;
  // One choice for each opening of the menu, taken in this order. The number of "choose" steps
  // below has to match it.
  std::vector<UINT> choices{kCommandGoRecent, kCommandGoDefault, kCommandGoDocuments,
                            kCommandGoMyDevice};
  std::size_t next = 0;
  // Answers the menu in place of a person. It refers to locals of this test, so it is taken out
  // again before they go out of scope.
  shim::ui::setPopupMenuResponder([&](const shim::ui::PopupMenuView& popup) {
    EXPECT_NE(popup.owner, nullptr);
    return shim::ui::PopupMenuAnswer::choose(choices[next++]);
  });
  COpenFileDlgBase dialog(true, nullptr, nullptr, 0, u"\\Docs\\sub", u"\\Docs", nullptr, false,
                          nullptr, 0);
  std::vector<std::u16string> folders;
  std::vector<Names> roots;
  const auto choose = [&](COpenFileDlgBase& shown) {
    tapControl(shown.m_hWnd, kFileDlgMenuButton);
  };
  Names menuTexts;
  // Notes the folder at each call, but the menu's texts just once, on the first call that finds
  // the list empty.
  const auto record = [&](COpenFileDlgBase& shown) {
    folders.push_back(shown.currentFolder().c_str());
    if (!menuTexts.empty()) return;
    HMENU menu = shown.menuButton().menu();
    // Going by position also reaches the separator, which has no command of its own to ask for and
    // shows up as an empty text among the five entries.
    for (int position = 0; position < GetMenuItemCount(menu); ++position) {
      char16_t text[64] = {};
      GetMenuStringW(menu, static_cast<UINT>(position), text, 64, MF_BYPOSITION);
      menuTexts.push_back(text);
    }
  };
  // The first record notes the start, then each choice is followed by one: Recent stays in "sub",
  // Default leads to "\Docs\", Documents to the home folder set above, My Device to the root. That
  // makes five folders for four choices.
  runDialog(dialog, {record, choose, record, choose, record, choose, record, choose,
                     [&](COpenFileDlgBase& shown) {
                       record(shown);
                       roots.push_back(listed(shown));
                     }});
  EXPECT_EQ(folders, (std::vector<std::u16string>{u"\\Docs\\sub\\", u"\\Docs\\sub\\", u"\\Docs\\",
                                                  u"\\Docs\\site\\", u"/"}));
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots.front(), (Names{u"Docs", u"images", u"Storage Card"}));
  EXPECT_EQ(menuTexts, (Names{u"Default", u"Recent", u"", u"KORVAN Documents", u"My Device"}));
  shim::ui::setPopupMenuResponder({});
}

// Recent and default name one folder, "\docs" and "\Docs". File names ignore case here, so the
// entry would lead nowhere new and is greyed.
TEST_F(OpenFileDlgTest, RecentIsGreyedWhenItIsTheDefaultFolderInAnotherCase) {
  bool greyed = false;
  shim::ui::setPopupMenuResponder([&](const shim::ui::PopupMenuView& popup) {
    for (const auto& item : popup.items) {
      // The flag starts as false and is set from the Recent item alone, so a menu that does not
      // open, or lacks the item, fails the test.
      if (item.id == kCommandGoRecent) greyed = (item.flags & MF_GRAYED) != 0;
    }
    return shim::ui::PopupMenuAnswer::cancel();
  });
  COpenFileDlgBase dialog(true, nullptr, nullptr, 0, u"\\docs", u"\\Docs", nullptr, false, nullptr,
                          0);
  runDialog(dialog, [&](COpenFileDlgBase& shown) { tapControl(shown.m_hWnd, kFileDlgMenuButton); });
  EXPECT_TRUE(greyed);
  shim::ui::setPopupMenuResponder({});
}

// ---- New folder, rename, delete -----------------------------------------------------------

TEST_F(OpenFileDlgTest, NewFolderIsNamedByTheUserOrRemovedAgain) {
  // The three answers are used up in this order by the three New Folder commands. An answer
  // without a value stands for Cancel.
  queueRename(u"New Folder");  // kept as it is: entered
  queueRename(std::nullopt);   // cancelled: removed
  queueRename(u"Reports");     // renamed: entered
  OpenDialog dialog(u"Text (*.txt)|");
  runDialog(dialog, {[&](COpenFileDlgBase& shown) { command(shown, kFileDlgNewFolder); },
                     [&](COpenFileDlgBase& shown) {
                       EXPECT_EQ(shown.currentFolder(), u"\\Docs\\New Folder\\");
                       // The first new folder was entered after it was named, so the dialog goes
                       // up before making the next one beside it.
                       tapControl(shown.m_hWnd, kFileDlgUp);
                       command(shown, kFileDlgNewFolder);
                     },
                     [&](COpenFileDlgBase& shown) {
                       EXPECT_EQ(shown.currentFolder(), u"\\Docs\\");
                       EXPECT_FALSE(exists(u"\\Docs\\New Folder (2)"));
                       command(shown, kFileDlgNewFolder);
                     },
                     [&](COpenFileDlgBase& shown) {
                       EXPECT_EQ(shown.currentFolder(), u"\\Docs\\Reports\\");
                     }});
  // The captions show the name proposed each time. "New Folder" is taken after the first round, so
  // a number is added; the cancelled "New Folder (2)" was removed again, which leaves the same
  // name free for the third round.
  EXPECT_EQ(renameCaptions(),
            (std::vector<std::u16string>{u"New Folder", u"New Folder (2)", u"New Folder (2)"}));
  EXPECT_TRUE(exists(u"\\Docs\\New Folder"));
  EXPECT_TRUE(exists(u"\\Docs\\Reports"));
  EXPECT_FALSE(exists(u"\\Docs\\New Folder (2)"));
}

// A refused name says why when the name holds characters no file name may
// have.
TEST_F(OpenFileDlgTest, RenameMovesTheEntryOnlyWithinItsFolder) {
  struct Case {
    const char16_t* name;
    const char16_t* refusal;  // null: renamed
  };
  // A refusal lists the forbidden characters in the order they were typed: "<a|b>?" gives "< | >
  // ?". "." and ".." contain none of them and are refused without that second line, since they
  // name folders and not a new entry.
  const Case cases[] = {
      {u"d.txt", nullptr},
      {u"..\\x", u"Cannot rename folder.\nA name cannot contain these characters: \\"},
      {u"a:b", u"Cannot rename folder.\nA name cannot contain these characters: :"},
      {u"bad<name", u"Cannot rename folder.\nA name cannot contain these characters: <"},
      {u"<a|b>?", u"Cannot rename folder.\nA name cannot contain these characters: < | > ?"},
      {u".", u"Cannot rename folder."},
      {u"..", u"Cannot rename folder."},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.name, row.name + std::u16string_view(row.name).size()));
    // Written for each row, because the row that succeeds moves the file away.
    writeFile(u"\\Docs\\a.txt", 10);
    testsupport::ToolkitBoxAnswers answers;
    // A tap is queued just where a box is expected; the successful rename shows none.
    if (row.refusal != nullptr) answers.tap(u"Close");
    if (row.name == std::u16string_view(u"bad<name")) {
      answers.beforeAnswer([&](HWND box) { saveSnapshot(box, "filedlg_rename_refused.png"); });
    }
    queueRename(row.name);
    OpenDialog dialog(u"All (*.*)|");
    runDialog(dialog, [&](COpenFileDlgBase& shown) {
      selectRowNamed(shown, u"a.txt");
      command(shown, kCommandFileRename);
      // The list must agree with the disk: the new name after a rename, the old one after a
      // refusal.
      EXPECT_GE(rowOf(shown, row.refusal == nullptr ? row.name : u"a.txt"), 0);
    });
    EXPECT_EQ(exists(u"\\Docs\\a.txt"), row.refusal != nullptr);
    if (row.refusal == nullptr) {
      EXPECT_TRUE(exists(u"\\Docs\\d.txt"));
      // Clears the result of the successful rename, so the other rows start from the same folder
      // content.
      DeleteFileW(u"\\Docs\\d.txt");
    } else {
      ASSERT_EQ(answers.shown().size(), 1u);
      EXPECT_EQ(answers.shown().front().text, row.refusal);
      // Where a refused name could have ended up: "..\x" one level higher or in the folder itself,
      // and "a:b" as a file "a" if the name were cut at the colon.
      EXPECT_FALSE(exists(u"\\x"));
      EXPECT_FALSE(exists(u"\\Docs\\x"));
      EXPECT_FALSE(exists(u"\\Docs\\a"));
    }
  }
}

// A person holds a folder, reads the menu for a moment and taps "Rename" (its
// last item), twice over: each rename ends with the dialog back in its list,
// and no rename dialog ever opens under the menu or by itself.
TEST_F(OpenFileDlgTest, TwoRenamesInARowThroughTheContextMenu) {
  queueRename(u"first");
  queueRename(u"second");
  // The person's progress with one menu: waiting for it, reading it, having tapped it. A rename
  // dialog is legitimate in the last state alone.
  enum class Menu { Awaited, Read, Tapped } menu = Menu::Awaited;
  auto person = shim::ui::onIdle([&] {
    // Runs whenever the program is idle. A visible rename dialog before the tap is a failure;
    // moving on to Tapped keeps the next idle moments from reporting it again.
    HWND rename = FindWindowW(nullptr, u"Rename");
    if (rename != nullptr && IsWindowVisible(rename) != FALSE && menu != Menu::Tapped) {
      ADD_FAILURE() << "a rename dialog nobody chose";
      menu = Menu::Tapped;
    }
    // "#32768" is the window class the system uses for popup menus.
    HWND popup = FindWindowW(u"#32768", nullptr);
    if (popup == nullptr || IsWindowVisible(popup) == FALSE) return;
    // Reading and tapping fall into two separate idle moments, with 1.5 seconds of clock time
    // between them. A rename dialog opening by itself while the menu is up would be noticed in
    // that gap.
    if (menu == Menu::Awaited) {
      menu = Menu::Read;
      shim::ui::advanceClock(1500);
    } else if (menu == Menu::Read) {
      menu = Menu::Tapped;
      RECT place{};
      GetWindowRect(popup, &place);
      // Five pixels above the menu's lower edge, in the middle, which lies on the last item.
      shim::ui::tap(POINT{(place.left + place.right) / 2, place.bottom - 5});
    }
  });
  OpenDialog dialog(u"Text (*.txt)|");
  // Builds the step for a given row. The name is copied into the step, because the argument is
  // gone by the time the step runs.
  const auto holdAndRename = [&](const std::u16string& name) {
    return [&, name](COpenFileDlgBase& shown) {
      // On the name, right of the picture, where a person holds it.
      const RECT bounds = rowRect(shown, name);
      LVHITTESTINFO hit{};
      hit.pt = POINT{bounds.left, (bounds.top + bounds.bottom) / 2};
      bool pastPicture = false;
      // Moves right one pixel at a time until the hit test has reported the picture and then the
      // label. Waiting for the picture first keeps a label reported left of it from ending the
      // search.
      for (; hit.pt.x < bounds.right; ++hit.pt.x) {
        shown.fileList().SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.flags == LVHT_ONITEMICON) pastPicture = true;
        if (pastPicture && hit.flags == LVHT_ONITEMLABEL) break;
      }
      // Has to be reset before the hold, since the previous round left it at Tapped and the idle
      // handler would then ignore the new menu.
      menu = Menu::Awaited;
      shim::ui::advanceClock(2000);
      // Four pixels into the label, clear of its border with the picture.
      shim::ui::tapAndHold(shown.fileList().m_hWnd, POINT{hit.pt.x + 4, hit.pt.y});
      shim::ui::pumpUntilIdle(3000);
    };
  };
  // Checks made after a rename: as many rename dialogs as expected, no menu left, the renamed
  // entry selected, and the dialog enabled and active again.
  const auto backInItsList = [&](const std::u16string& name, std::size_t renames) {
    return [&, name, renames](COpenFileDlgBase& shown) {
      EXPECT_EQ(renameCaptions().size(), renames);
      EXPECT_EQ(FindWindowW(u"#32768", nullptr), nullptr) << "the menu is still up";
      EXPECT_EQ(selectedNames(shown), Names{name});
      EXPECT_TRUE(IsWindowEnabled(shown.m_hWnd));
      EXPECT_EQ(GetActiveWindow(), shown.m_hWnd);
      EXPECT_TRUE(exists(u"\\Docs\\" + name));
      if (renames == 2) saveSnapshot(shown.m_hWnd, "filedlg_renamed_twice.png");
    };
  };
  // The second hold works on the result of the first: "sub" becomes "first" and "first" becomes
  // "second".
  runDialog(dialog, {holdAndRename(u"sub"), backInItsList(u"first", 1), holdAndRename(u"first"),
                     backInItsList(u"second", 2)});
  EXPECT_FALSE(exists(u"\\Docs\\sub"));
}

// What Delete could not remove stays listed, and the person is told which.
TEST_F(OpenFileDlgTest, DeleteSaysWhichEntriesItCouldNotRemove) {
  writeFile(u"\\Docs\\kept.txt", 3);
  // The read-only attribute is what makes the deletion of this file fail.
  SetFileAttributesW(u"\\Docs\\kept.txt", FILE_ATTRIBUTE_READONLY);
  testsupport::ToolkitBoxAnswers answers;
  // Two taps, one for each of the two boxes the loop below brings up.
  answers.tap(u"Close");
  answers.tap(u"Close");
  answers.beforeAnswer([&](HWND box) { saveSnapshot(box, "filedlg_cannot_delete.png"); });
  OpenDialog dialog(u"Files (*.txt;*.kjf)|");
  runDialog(dialog, [&](COpenFileDlgBase& shown) {
    // The second name belongs to a job that is listed because of its lock file. Deleting it is
    // refused, and the check at the end finds the lock file still in place.
    for (const char16_t* name : {u"kept.txt", u"job.kjf"}) {
      selectRowNamed(shown, name);
      command(shown, kCommandFileDelete);
      EXPECT_GE(rowOf(shown, name), 0);
    }
  });
  std::vector<std::u16string> texts;
  for (const testsupport::ShownBox& box : answers.shown()) texts.push_back(box.text);
  EXPECT_EQ(texts, (Names{u"Cannot delete:\nkept.txt", u"Cannot delete:\njob.kjf"}));
  EXPECT_TRUE(exists(u"\\Docs\\kept.txt"));
  EXPECT_TRUE(exists(u"\\Docs\\job.kjf.Locked"));
}

TEST_F(OpenFileDlgTest, DeleteRemovesAFolderWithItsContentButNoStorageFolder) {
  // Puts a file two levels down, so deleting "sub" has to clear a nested folder first.
  writeFile(u"\\Docs\\sub\\deep\\inner.txt", 4);
  const std::filesystem::path storage = deviceFolder() / "memory";
  std::filesystem::create_directories(storage);
  // Makes a folder outside "\Docs" appear in the root as "Memory". The provider refers to a local
  // path, so it is removed before the test ends.
  shim::setStorageFolderProvider([&] {
    return std::vector<shim::StorageFolder>{{u"Memory", storage}};
  });
  testsupport::ToolkitBoxAnswers answers;
  // A single tap for a single box: deleting "sub" and "a.txt" must pass without a message.
  answers.tap(u"Close");
  OpenDialog dialog(u"Text (*.txt)|");
  int refused = 0;
  runDialog(dialog, [&](COpenFileDlgBase& shown) {
    selectRowNamed(shown, u"sub");
    command(shown, kCommandFileDelete);
    EXPECT_EQ(rowOf(shown, u"sub"), -1);
    selectRowNamed(shown, u"a.txt");
    command(shown, kCommandFileDelete);
    EXPECT_EQ(rowOf(shown, u"a.txt"), -1);
    command(shown, kCommandGoMyDevice);
    selectRowNamed(shown, u"Memory");
    // Counting from here leaves out whatever the two earlier deletions and the change of folder
    // reported.
    const int before = checks();
    command(shown, kCommandFileDelete);
    refused = checks() - before;
    EXPECT_GE(rowOf(shown, u"Memory"), 0);
  });
  shim::setStorageFolderProvider({});
  EXPECT_FALSE(exists(u"\\Docs\\sub"));
  EXPECT_FALSE(exists(u"\\Docs\\a.txt"));
  // Looks at the host's own path, because the device name "Memory" is gone with the provider.
  EXPECT_TRUE(std::filesystem::exists(storage));
  // Reported by the tree removal (and by the box's painter, which has no
  // background on the test's device).
  EXPECT_GE(refused, 1);
  ASSERT_EQ(answers.shown().size(), 1u);
  EXPECT_EQ(answers.shown().front().text, u"Cannot delete:\nMemory");
}

// Each toolbar sign stands out from its button's face by at least the
// 4.5 : 1 asked of text, in every colour scheme.
TEST_F(OpenFileDlgTest, TheToolbarsSignsStandOutFromTheirFacesInEveryScheme) {
  const struct {
    int id;
    const char* sign;
  } buttons[] = {{kFileDlgMenuButton, "places"},
                 {kFileDlgUp, "up"},
                 {kFileDlgNewFolder, "new folder"},
                 {kFileDlgViewSwitch, "view"}};
  for (int scheme = 0; scheme < kSchemeCount; ++scheme) {
    // Set before the dialog is built, so the buttons are drawn in this scheme from the start.
    setColourScheme(scheme);
    OpenDialog dialog(u"Text (*.txt)|");
    runDialog(dialog, [&](COpenFileDlgBase& shown) {
      for (const auto& button : buttons) {
        SCOPED_TRACE(std::string(button.sign) + " in scheme " + std::to_string(scheme));
        const testsupport::DrawnSign drawn =
            testsupport::drawnSign(GetDlgItem(shown.m_hWnd, button.id));
        // Makes sure that a sign was drawn at all; a contrast measured over a handful of pixels
        // would prove little.
        EXPECT_GT(drawn.pixels.size(), 20u);
        EXPECT_GE(drawn.leastContrast, 4.5);
      }
    });
  }
}

// ---- Every screen -----------------------------------------------------------------------

// The picture a static shows, as its pixels (row by row); empty for none.
std::vector<COLORREF> pictureOf(HWND dialog, int id) {
  // STM_GETIMAGE hands out the control's own bitmap, which is therefore not deleted here.
  auto bitmap =
      reinterpret_cast<HBITMAP>(SendDlgItemMessageW(dialog, id, STM_GETIMAGE, IMAGE_BITMAP, 0));
  std::vector<COLORREF> pixels;
  BITMAP info{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof info, &info) == 0) return pixels;
  HDC memory = CreateCompatibleDC(nullptr);
  // A bitmap's pixels are read through a device context that has it selected. The old one has to
  // be selected back before the context is deleted, which also frees the bitmap for others.
  HGDIOBJ old = SelectObject(memory, bitmap);
  for (int y = 0; y < info.bmHeight; ++y) {
    // The mask drops the top byte, leaving the colour alone for the comparison.
    for (int x = 0; x < info.bmWidth; ++x) pixels.push_back(GetPixel(memory, x, y) & 0xFFFFFF);
  }
  SelectObject(memory, old);
  DeleteDC(memory);
  return pixels;
}

// The rows of a popup, inside its two-pixel border, that hold a pixel of
// the colour: the first and the last.
std::pair<LONG, LONG> rowsOfColour(const RECT& popup, COLORREF colour) {
  // The context of the whole screen, so the popup's screen coordinates can be used unchanged.
  HDC screen = GetDC(nullptr);
  // Both stay at -1 when no pixel has the colour. One hit settles a row, so the inner loop stops
  // there; the first hit row sets the start and each later one moves the end.
  LONG first = -1;
  LONG last = -1;
  for (LONG y = popup.top + 2; y < popup.bottom - 2; ++y) {
    for (LONG x = popup.left + 2; x < popup.right - 2; ++x) {
      if ((GetPixel(screen, x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  ReleaseDC(nullptr, screen);
  return {first, last};
}

// On the QVGA screen and on those of the other classes: the dialog in both
// views, its places menu, the New Folder and Rename dialogs inside the
// screen with their captions whole; the list's text and icons at the
// screen's scale; the file type's entry whole in its box; the details'
// columns within reach; the places menu
// without an empty band above its first item; each name dialog showing the
// icon of what it names.
class FileDialogScreensTest : public filedialogtest::FileDialogTest,
                              public testing::WithParamInterface<testsupport::ScreenSize> {};

TEST_P(FileDialogScreensTest, EveryPartIsLaidOutForTheScreen) {
  const testsupport::ScreenSize screen = GetParam();
  // The screen's size has to be in place before the dialog is built, as the layout follows from
  // it.
  testsupport::useScreen(screen);
  const int scale = testsupport::expectedScalePercent(screen);
  const std::string name = std::string("filedlg_screen_") + screen.name;
  // Stays empty if the menu does not open, which a later step reports instead of comparing made-up
  // numbers.
  std::optional<std::pair<LONG, LONG>> gaps;
  shim::ui::setPopupMenuResponder([&](const shim::ui::PopupMenuView& popup) {
    saveSnapshot(nullptr, (name + "_places.png").c_str());
    EXPECT_TRUE(popup.screen.left >= 0 && popup.screen.top >= 0 &&
                popup.screen.right <= screen.width && popup.screen.bottom <= screen.height);
    const auto [first, last] = rowsOfColour(popup.screen, schemeColour(1));
    // The bottom of a rectangle lies one past its last row, hence the 1. A popup from 100 to 160
    // with its colour in rows 110 to 150 gives 10 above and 160 - 1 - 150 = 9 below.
    gaps = std::make_pair(first - popup.screen.top, popup.screen.bottom - 1 - last);
    return shim::ui::PopupMenuAnswer::cancel();
  });
  std::vector<std::vector<COLORREF>> pictures;
  // Runs for both name dialogs before they are answered. The number of pictures so far is 0 for
  // the new folder and 1 for the renamed file, which keeps their snapshots and their order apart.
  beforeRenameAnswer([&](HWND window) {
    saveSnapshot(nullptr, (name + "_name" + std::to_string(pictures.size()) + ".png").c_str());
    testsupport::expectInsideTheScreen(window);
    testsupport::expectNoOverlaps(window);
    // FromHandlePermanent finds just the objects already attached to a window, so null means the
    // window is not one of the toolkit's dialogs.
    const auto* shown = dynamic_cast<CDlgBase*>(CWnd::FromHandlePermanent(window));
    ASSERT_NE(shown, nullptr);
    testsupport::expectCaptionReadsWhole(*shown);
    pictures.push_back(pictureOf(window, kRenamePicture));
  });
  // Used in turn: the first names the new folder, the second renames "a.txt".
  queueRename(u"Reports");
  queueRename(u"d.txt");
  OpenDialog dialog(u"Full backup files (*.7z;*.txt)|");
  runDialog(dialog,
            {[&](COpenFileDlgBase& shown) {
               testsupport::expectInsideTheScreen(shown.m_hWnd);
               testsupport::expectNoOverlaps(shown.m_hWnd);
               testsupport::expectCaptionReadsWhole(shown);
               HWND list = shown.fileList().m_hWnd;
               testsupport::expectScaled(testsupport::textHeightOf(list),
                                         testsupport::qvgaTextHeight(), scale, "the list's text");
               int side = 0;
               int height = 0;
               ImageList_GetIconSize(reinterpret_cast<HIMAGELIST>(
                                         SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0)),
                                     &side, &height);
               testsupport::expectScaled(side, 16, scale, "the list's icons");
               // The file type's entry fits its box: whole where the
               // box is wide enough (the portrait template's spans
               // the dialog), else its name alone.
               auto& box = dynamic_cast<CZelComboBox&>(
                   *CWnd::FromHandlePermanent(GetDlgItem(shown.m_hWnd, kFileDlgTypeBox)));
               HDC dc = box.GetDC();
               // The text has to be measured in the box's own font; a fresh context would measure
               // in the default one.
               HGDIOBJ old = SelectObject(dc, box.GetFont());
               const std::u16string whole = u"Full backup files (*.7z;*.txt)";
               const std::u16string alone = u"Full backup files";
               SIZE wholeSize{};
               GetTextExtentPoint32W(dc, whole.c_str(), static_cast<int>(whole.size()), &wholeSize);
               SIZE aloneSize{};
               GetTextExtentPoint32W(dc, alone.c_str(), static_cast<int>(alone.size()), &aloneSize);
               SelectObject(dc, old);
               box.ReleaseDC(dc);
               // Which of the two texts is expected depends on the room in the box, so the same
               // check serves narrow and wide screens. The text shown has to fit in either case.
               const bool wholeFits = wholeSize.cx <= box.textRoom();
               EXPECT_EQ(testsupport::textOf(box.m_hWnd), shim::toUtf8(wholeFits ? whole : alone));
               EXPECT_LE(wholeFits ? wholeSize.cx : aloneSize.cx, box.textRoom());
               saveSnapshot(nullptr, (name + "_list.png").c_str());
               // Opens the places menu, whose handler measures the gaps and then cancels it.
               tapControl(shown.m_hWnd, kFileDlgMenuButton);
             },
             [&](COpenFileDlgBase& shown) {
               ASSERT_TRUE(gaps.has_value()) << "no places menu";
               // As much room above the first item's text as below the last's.
               EXPECT_LE(std::abs(gaps->first - gaps->second), 3)
                   << gaps->first << " pixels above, " << gaps->second << " below";
               command(shown, kFileDlgNewFolder);
             },
             [&](COpenFileDlgBase& shown) { tapControl(shown.m_hWnd, kFileDlgUp); },
             [&](COpenFileDlgBase& shown) {
               // The dialog has come back up from the new folder "Reports", so "a.txt" is in the
               // list again.
               selectRowNamed(shown, u"a.txt");
               command(shown, kCommandFileRename);
             },
             [&](COpenFileDlgBase& shown) {
               tapControl(shown.m_hWnd, kFileDlgViewSwitch);
               testsupport::expectInsideTheScreen(shown.m_hWnd);
               // The details' columns lie inside the list, or a bar
               // scrolls the list sideways to the last of them.
               HWND list = shown.fileList().m_hWnd;
               int columns = 0;
               for (int column = 0; column < 4; ++column) {
                 // Adds up the widths of the four columns to see whether they exceed the list's
                 // width.
                 columns += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
               }
               RECT client{};
               GetClientRect(list, &client);
               // Columns wider than the list are accepted as long as the style has the horizontal
               // scroll bar.
               if (columns > client.right) {
                 EXPECT_NE(GetWindowLongW(list, GWL_STYLE) & WS_HSCROLL, 0)
                     << "the last column is cut with no bar to reach it";
               }
               saveSnapshot(nullptr, (name + "_details.png").c_str());
             }});
  shim::ui::setPopupMenuResponder({});
  // The new folder's picture is a folder's icon, the renamed file's its
  // own: the two differ, and each is the list's icon size, not the
  // template's picture.
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_NE(pictures[0], pictures[1]);
  // The icon's side at this scale: 16 at 100 percent, MulDiv(16, 150, 100) = 24 at 150 percent,
  // which makes 24 * 24 = 576 pixels. An empty picture, the result for a missing bitmap, fails
  // here as well.
  const std::size_t side = static_cast<std::size_t>(MulDiv(16, scale, 100));
  EXPECT_EQ(pictures[0].size(), side * side);
  EXPECT_EQ(pictures[1].size(), side * side);
  EXPECT_TRUE(exists(u"\\Docs\\Reports"));
  EXPECT_TRUE(exists(u"\\Docs\\d.txt"));
}

// Runs the test once for each of four screens, the QVGA one and three others.
INSTANTIATE_TEST_SUITE_P(EveryScreen, FileDialogScreensTest,
                         testing::Values(testsupport::kQvgaScreen, testsupport::kOtherScreens[0],
                                         testsupport::kOtherScreens[1],
                                         testsupport::kOtherScreens[2]),
                         [](const testing::TestParamInfo<testsupport::ScreenSize>& info) {
                           // Names each run after its screen, so a failure shows at once which one
                           // it was.
                           return std::string("Screen") + info.param.name;
                         });

}  // namespace
}  // namespace kfUiUtils
