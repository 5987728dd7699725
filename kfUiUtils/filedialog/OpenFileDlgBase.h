// The toolkit's own file dialog for small screens: opens a file, saves a
// file or picks a folder. It lists a folder's content with icons or in four
// columns (Name, Size, Type, Modified), moves between folders (up one level,
// a menu of fixed places, a double tap into a folder), filters by file type,
// creates, renames and deletes entries, and checks the chosen name before it
// closes.
//
// Two rules of the field application apply to its listings: a job file
// ("*.kjf") that only exists as its lock file ("<name>.Locked") is listed
// once under its plain name, and a folder with a job or lock file of the same
// name beside it is hidden (unless the file type's pattern holds ".bak").
//
// The dialog's folders are device paths; "/" (My Device) is the device's
// root.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kfUiUtils/controls/KeyboardEdit.h"
#include "kfUiUtils/controls/ZelButton.h"
#include "kfUiUtils/controls/ZelComboBox.h"
#include "kfUiUtils/dialogs/DlgBase.h"
#include "kfUiUtils/filedialog/FileIconCache.h"
#include "kfUiUtils/filedialog/FileListCtrl.h"
#include "kfUiUtils/filedialog/MenuButton.h"
#include "shim/kernel/Find.h"
#include "shim/mfc/GdiWrappers.h"
#include "zelutils/zeltext/CowString.h"

namespace kfUiUtils {

inline constexpr TemplateIdSet kOpenFileTemplates{{1, 13642}, {1, 29001}, {1, 13641}, {1, 13643}};

// Controls.
inline constexpr int kFileDlgMenuButton = 20000;
inline constexpr int kFileDlgViewSwitch = 20001;
inline constexpr int kFileDlgNewFolder = 20002;
inline constexpr int kFileDlgUp = 20003;
inline constexpr int kFileDlgTypeBox = 20076;
inline constexpr int kFileDlgPathLine = 20077;
inline constexpr int kFileDlgNameEdit = 20085;
inline constexpr int kFileDlgList = 20094;
inline constexpr int kFileDlgNameLabel = 20096;

// The menu button's commands.
inline constexpr UINT kCommandGoDefault = 33715;
inline constexpr UINT kCommandGoRecent = 33716;
inline constexpr UINT kCommandGoMyDevice = 33717;
inline constexpr UINT kCommandGoDocuments = 33718;

// Folder modes.
inline constexpr int kFileDialogMode = 0;
inline constexpr int kFolderDialogWithFiles = 1;
inline constexpr int kFolderDialogFoldersOnly = 2;

// Sort columns.
enum FileSortColumn { SortByName = 0, SortBySize = 1, SortByType = 2, SortByModified = 3 };

// One listed entry.
struct FileItem {
  WIN32_FIND_DATAW find{};
  char16_t typeName[80] = {};
  int iconIndex = -1;

  bool isFolder() const { return (find.dwFileAttributes & 0x10) != 0; }
  const char16_t* name() const { return find.cFileName; }
};

class COpenFileDlgBase : public CDlgBase {
 public:
  // isOpen: open (true) or save (false). caption: null or empty for the
  // mode's own. filter: "Description (pattern)|..." with patterns separated
  // by ";", null for text files. recentFolder and defaultFolder: used when
  // they exist. excludedNames: "name|name|". folderMode: 0 file dialog, 1
  // folder dialog listing files, 2 folder dialog listing folders only.
  COpenFileDlgBase(bool isOpen, const char16_t* caption, const char16_t* filter, int filterIndex,
                   const char16_t* recentFolder, const char16_t* defaultFolder,
                   const char16_t* fileName, bool addAllFiles, const char16_t* excludedNames,
                   int folderMode);
  // The same, the folder mode as a flag: a folder dialog that lists files.
  COpenFileDlgBase(bool isOpen, const char16_t* caption, const char16_t* filter, int filterIndex,
                   const char16_t* recentFolder, const char16_t* defaultFolder,
                   const char16_t* fileName, bool addAllFiles, const char16_t* excludedNames,
                   bool folderMode);
  ~COpenFileDlgBase() override;

  // Shows the dialog: 1 when a file or folder was chosen (then read
  // getSelectedPath), 2 after Cancel or the close cross, -1 when the dialog
  // could not be shown (logged).
  int run();
  // The current folder joined with the file name completed by the listing
  // pattern's extension, with backslashes. In the folder modes the folder
  // chosen by OK (the one highlighted in the list, else the current folder)
  // without a trailing separator ("\" for the root).
  zelutils::CowString getSelectedPath() const;

  // ---- State (read by tests and callers)
  const zelutils::CowString& currentFolder() const { return currentFolder_; }
  const zelutils::CowString& defaultFolder() const { return defaultFolder_; }
  const zelutils::CowString& recentFolder() const { return recentFolder_; }
  const zelutils::CowString& fileName() const { return fileName_; }
  const zelutils::CowString& currentPattern() const { return currentPattern_; }
  // What the file pass lists: a pattern typed into the name line ("*.log")
  // until a file type is chosen, else the file type's pattern.
  const zelutils::CowString& listingPattern() const {
    return typedPattern_.isEmpty() ? currentPattern_ : typedPattern_;
  }
  const zelutils::CowString& caption() const { return caption_; }
  const std::vector<zelutils::CowString>& filterNames() const { return filterNames_; }
  const std::vector<zelutils::CowString>& filterPatterns() const { return filterPatterns_; }
  int filterIndex() const { return filterIndex_; }
  bool isListView() const { return listView_; }
  int sortColumn() const { return sortColumn_; }
  bool sortAscending(int column) const { return sortAscending_[column]; }
  const std::vector<std::unique_ptr<FileItem>>& items() const { return items_; }
  CFileListCtrl& fileList() { return list_; }
  CMenuButton& menuButton() { return menuButton_; }

  // Goes to a folder: absolute, or relative to the current folder; "." and
  // ".." are resolved (never above the root) and the folder must exist.
  void navigateTo(const zelutils::CowString& path);
  // The file name completed by the extension of the listing pattern.
  zelutils::CowString fileNameWithExtension() const;

  INT_PTR DoModal() override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  int onEnterKey() override;
  void onScreenClassChanged() override;
  void DoDataExchange(CDataExchange* exchange) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  bool OnNotify(WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "COpenFileDlgBase"; }

 protected:
  // Reloads the folder, shows it, updates the path line and Up.
  void refresh();

 private:
  void construct(bool isOpen, const char16_t* caption, const char16_t* filter, int filterIndex,
                 const char16_t* recentFolder, const char16_t* defaultFolder,
                 const char16_t* fileName, bool addAllFiles, const char16_t* excludedNames,
                 int folderMode);
  bool isFolderMode() const { return folderMode_ != kFileDialogMode; }
  bool atRoot() const;
  void freeItems();
  void reload();
  void enumerate(const zelutils::CowString& patterns, bool folderPass);
  void addItem(const zelutils::CowString& path, const WIN32_FIND_DATAW& find);
  bool listed(const zelutils::CowString& name) const;
  void sortItems();
  void showItems();
  void showDetails(int row, const FileItem& item);
  void setSortArrow(int column, bool show);
  void switchView();
  void onColumnClick(int column);
  void onSelectionChange(const NMLISTVIEW& change);
  FileItem* itemOfRow(int row) const;
  int rowOfItem(const FileItem* item) const;
  void selectRow(int row);
  void openItem(const zelutils::CowString& name);
  void goUp();
  void onTypeChosen();
  bool renameItem(int row, const zelutils::CowString& caption);
  void newFolder();
  void deleteSelected();
  void setViewBitmap();
  void fillTypeBox();
  void fillMenu();

  bool sortAscending_[4] = {true, true, true, true};
  int sortColumn_ = SortByName;
  CImageList arrows_;
  CFileListCtrl list_;
  FileIconCache iconCache_{list_};
  std::vector<std::unique_ptr<FileItem>> items_;
  CZelButton upButton_;
  CZelButton newFolderButton_;
  CZelButton viewButton_;
  CMenuButton menuButton_;
  CKeyboardEdit nameEdit_;
  CZelComboBox typeBox_;
  zelutils::CowString defaultFolder_;
  zelutils::CowString recentFolder_;
  zelutils::CowString currentFolder_;
  // The folder OK chose in the folder modes; empty before.
  zelutils::CowString chosenFolder_;
  zelutils::CowString caption_;
  std::vector<zelutils::CowString> filterNames_;
  std::vector<zelutils::CowString> filterPatterns_;
  zelutils::CowString currentPattern_;
  zelutils::CowString typedPattern_;
  int filterIndex_ = 0;
  bool listView_ = true;
  bool isOpen_ = true;
  int folderMode_ = kFileDialogMode;
  const FileItem* selectAfterShow_ = nullptr;
  std::vector<zelutils::CowString> excludedNames_;
  zelutils::CowString fileName_;
  // The default owner window as the dialog's parent, when the class library
  // has no object of its own for it.
  CWnd ownerView_;
};

}  // namespace kfUiUtils
