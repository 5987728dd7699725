// The open-file and folder dialog over the fixture folder "\Docs": what it
// lists per file type, how it sorts, the details view, the checks of OK,
// the folder modes, moving between folders, new folders, renaming and
// deleting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kfUiUtils/controls/ZelHeaderCtrl.h"
#include "kfUiUtils/filedialog/OpenFileDlgBase.h"
#include "kfUiUtils/tests/FileDialogFixture.h"
#include "shim/commctrl/CommonControls.h"
#include "shim/kernel/Device.h"
#include "shim/user/Harness.h"
#include "testsupport/ToolkitBoxAnswers.h"

namespace kfUiUtils {
namespace {

using Names = std::vector<std::u16string>;

class OpenFileDlgTest : public filedialogtest::FileDialogTest {};

// An open dialog on "\Docs" with one file type.
struct OpenDialog : COpenFileDlgBase {
  explicit OpenDialog(const char16_t* filter, int folderMode = 0,
                      const char16_t* excluded = nullptr, bool isOpen = true,
                      const char16_t* folder = u"\\Docs")
      : COpenFileDlgBase(isOpen, nullptr, filter, 0, folder, folder, nullptr, false, excluded,
                         folderMode) {}
};

// ---- Listing ----------------------------------------------------------------------------

TEST_F(OpenFileDlgTest, ListsWhatTheFileTypeAndTheJobRulesAllow) {
  struct Case {
    const char* name;
    const char16_t* filter;
    int folderMode;
    const char16_t* excluded;
    Names expected;
  };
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
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    OpenDialog dialog(row.filter, row.folderMode, row.excluded);
    runDialog(dialog, [&](COpenFileDlgBase& shown) { EXPECT_EQ(listed(shown), row.expected); });
  }
}

// ---- Choosing -----------------------------------------------------------------------------

TEST_F(OpenFileDlgTest, ATappedFileAndOkGiveItsPath) {
  OpenDialog dialog(u"Text (*.txt)|");
  const int result =
      runDialog(dialog, {[&](COpenFileDlgBase& shown) {
                           const int row = rowOf(shown, u"c.txt");
                           ASSERT_GE(row, 0);
                           RECT bounds{LVIR_BOUNDS, 0, 0, 0};
                           shown.fileList().SendMessage(LVM_GETITEMRECT, row,
                                                        reinterpret_cast<LPARAM>(&bounds));
                           shim::ui::tap(shown.fileList().m_hWnd,
                                         POINT{bounds.left + 8, (bounds.top + bounds.bottom) / 2});
                         },
                         [&](COpenFileDlgBase& shown) {
                           char16_t name[64] = {};
                           GetDlgItemTextW(shown.m_hWnd, kFileDlgNameEdit, name, 64);
                           EXPECT_EQ(std::u16string(name), u"c.txt");
                           shim::ui::keyPress(VK_RETURN);
                         }});
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dialog.getSelectedPath(), u"\\Docs\\c.txt");
}

TEST_F(OpenFileDlgTest, ADoubleTapEntersAFolderAndUpGoesBackToTheRoot) {
  OpenDialog dialog(u"Text (*.txt)|");
  writeFile(u"\\Docs\\sub\\inner.txt", 1);
  runDialog(dialog, [&](COpenFileDlgBase& shown) {
    doubleTapRow(shown, u"sub");
    EXPECT_EQ(shown.currentFolder(), u"\\Docs\\sub\\");
    EXPECT_EQ(listed(shown), Names{u"inner.txt"});
    tapControl(shown.m_hWnd, kFileDlgUp);
    EXPECT_EQ(shown.currentFolder(), u"\\Docs\\");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(shown.m_hWnd, kFileDlgUp)));
    tapControl(shown.m_hWnd, kFileDlgUp);
    EXPECT_EQ(shown.currentFolder(), u"/");
    EXPECT_EQ(rowOf(shown, u"Docs") >= 0, true);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(shown.m_hWnd, kFileDlgUp)));
  });
}

TEST_F(OpenFileDlgTest, FolderModeTwoHidesTheNameLineAndOkGivesTheFolder) {
  OpenDialog dialog(nullptr, 2);
  const int result = runDialog(dialog, [&](COpenFileDlgBase& shown) {
    for (int id : {kFileDlgNameLabel, kFileDlgTypeBox, kFileDlgNameEdit}) {
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(shown.m_hWnd, id))) << id;
    }
    doubleTapRow(shown, u"sub");
    shown.PostMessage(WM_COMMAND, IDOK, 0);
    shim::ui::pumpUntilIdle();
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dialog.getSelectedPath(), u"\\Docs\\sub\\");
  EXPECT_EQ(dialog.caption(), u"Open Folder");
}

TEST_F(OpenFileDlgTest, ListViewSnapshot) {
  OpenDialog dialog(u"Text (*.txt)|", 0, nullptr, true);
  runDialog(dialog,
            [&](COpenFileDlgBase& shown) { saveSnapshot(shown.m_hWnd, "filedlg_list.png"); });
}

}  // namespace
}  // namespace kfUiUtils
