/*
 * Runs a file or folder chooser. construct() parses the file types and fixes the starting folder;
 * reload() reads that folder into items_, and showItems() turns the entries into list rows.
 * Commands and notifications then change the folder, the pattern or the entries themselves, and
 * the list is rebuilt from disk. OnOK() checks the choice before the dialog closes, and
 * getSelectedPath() builds the result from the members it leaves behind. Each row stores a raw
 * pointer to an entry owned by items_, so rows have to go before their entries do.
 */
#include "kfUiUtils/filedialog/OpenFileDlgBase.h"

#include <algorithm>
#include <array>

#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/controls/ZelHeaderCtrl.h"
#include "kfUiUtils/controls/ZelMenu.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/WaitCursor.h"
#include "kfUiUtils/filedialog/RenameDlg.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "kfUiUtils/msgbox/MsgBoxDisp.h"
#include "shim/commctrl/CommonControls.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/kernel/Time.h"
#include "shim/mfc/WinThread.h"
#include "shim/shell/FileInfo.h"
#include "zelutils/DbgChk.h"
#include "zelutils/Logger.h"
#include "zelutils/formats/NameFilters.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/win/CompactPath.h"
#include "zelutils/zeltext/NaturalOrder.h"
#include "zelutils/zeltext/TextUtils.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace kfUiUtils {
namespace {

using zelutils::CowString;

constexpr DWORD kHiddenOrSystem = 0x2 | 0x4;
constexpr DWORD kDirectory = 0x10;
constexpr int kMaxPath = 260;
// With the plain name tried first and numbers from 2 on, newFolder() makes at most 998 attempts.
constexpr int kLastNewFolderNumber = 998;
constexpr std::int32_t kAnswerYes = 6;
constexpr UINT kConfirmStyle = 0x24;  // Yes and No with the question icon

// Bitmaps {QVGA, PPC and PPC Wide, IC}.
constexpr BitmapSet kMenuBitmaps{13659, 15668, 13668};
constexpr BitmapSet kUpBitmaps{13663, 15667, 13667};
constexpr BitmapSet kNewFolderBitmaps{13662, 15666, 13666};
constexpr BitmapSet kListViewBitmaps{13661, 15665, 13665};
constexpr BitmapSet kDetailsViewBitmaps{13660, 15664, 13664};
constexpr BitmapSet kArrowFirstBitmaps{13721, 13719, 13717};
constexpr BitmapSet kArrowSecondBitmaps{13722, 13720, 13718};

// Both spellings occur in currentFolder_: goUp() sets "/", while resolveDots() answers "\".
bool isRootText(const CowString& folder) { return folder == u"\\" || folder == u"/"; }

bool endsWith(const CowString& text, const CowString& tail, bool ignoreCase) {
  if (tail.length() > text.length()) return false;
  const CowString end = text.right(tail.length());
  return ignoreCase ? zelutils::compareNoCase(end, tail) == 0 : end == tail;
}

bool contains(const CowString& text, const char16_t* part) {
  return std::u16string_view(text.c_str()).find(part) != std::u16string_view::npos;
}

bool hasWildcard(const CowString& text) {
  return text.view().find_first_of(u"*?") != std::u16string_view::npos;
}

// The text after the last ".", or empty without one.
CowString lastExtension(const CowString& name) {
  // The dot itself is left out, and only the last one counts: "a.tar.gz" gives "gz".
  const std::u16string_view view(name.c_str());
  const auto dot = view.rfind(u'.');
  return dot == std::u16string_view::npos ? CowString() : name.midFrom(static_cast<int>(dot) + 1);
}

// Splits at `separator`; each piece trimmed; empty pieces dropped.
std::vector<CowString> splitTrimmed(const CowString& text, char16_t separator) {
  std::vector<CowString> pieces;
  int start = 0;
  // Running one step past the last character makes the end of the text act as a separator, so
  // "*.txt; *.doc" gives "*.txt" and "*.doc" without a closing ";".
  for (int index = 0; index <= text.length(); ++index) {
    if (index < text.length() && text[index] != separator) continue;
    CowString piece = text.mid(start, index - start);
    piece.trimLeft();
    piece.trimRight();
    if (!piece.isEmpty()) pieces.push_back(piece);
    start = index + 1;
  }
  return pieces;
}

// "." and ".." resolved on the text of an absolute path; never above the
// root. The result starts with "\" and has no trailing separator (but "\").
CowString resolveDots(const CowString& path) {
  std::vector<CowString> parts;
  int start = 0;
  for (int index = 0; index <= path.length(); ++index) {
    // Either kind of slash ends a part. "\A\B\..\C" collects A and B, drops B at the "..", adds C
    // and comes out as "\A\C".
    if (index < path.length() && !zelutils::isSeparator(path[index])) continue;
    const CowString part = path.mid(start, index - start);
    start = index + 1;
    if (part.isEmpty() || part == u".") continue;
    if (part == u"..") {
      // With nothing left to drop the ".." is ignored, so "\..\X" becomes "\X".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return CowString(u"\\");
  CowString joined;
  for (const CowString& part : parts) joined += CowString(u"\\") + part;
  return joined;
}

// Whether a caller's folder is there; "\R0\" as well as "\R0".
bool folderGivenExists(const char16_t* given) {
  if (given == nullptr || given[0] == 0) return false;
  const CowString path(given);
  // The root is accepted without asking the file system; other paths are tested without their
  // trailing separator.
  return isRootText(path) || zelutils::fileExists(zelutils::withoutTrailingSeparator(path));
}

// A caller's folder: used when given and existing, else the fallback; then
// the folder part of a path that is no folder, with backslashes.
CowString usableFolder(const char16_t* given, const CowString& fallback) {
  // The fallback is taken as it is, with no test that it exists. A given "\R0\a.txt" that exists
  // passes here, is found to be no folder below, and ends as "\R0\".
  CowString folder = folderGivenExists(given) ? CowString(given) : fallback;
  folder = zelutils::withTrailingSeparator(folder);
  if (!isRootText(folder) && !folder.isEmpty() && !zelutils::isDirectoryPath(folder)) {
    // A file's path stands for its folder.
    folder = zelutils::withTrailingSeparator(
        zelutils::directoryOf(zelutils::withoutTrailingSeparator(folder)));
  }
  return zelutils::toBackslashes(folder);
}

std::uint64_t sizeOf(const WIN32_FIND_DATAW& find) {
  // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
  return (static_cast<std::uint64_t>(find.nFileSizeHigh) << 32) | find.nFileSizeLow;
}

std::uint64_t writeTimeOf(const WIN32_FIND_DATAW& find) {
  // Joined into one number, a later time is the larger value, which is what the comparison by date
  // relies on.
  return (static_cast<std::uint64_t>(find.ftLastWriteTime.dwHighDateTime) << 32) |
         find.ftLastWriteTime.dwLowDateTime;
}

int natural(const char16_t* a, const char16_t* b) {
  const std::u16string_view left(a);
  const std::u16string_view right(b);
  return zelutils::naturalCompare(static_cast<int>(left.size()), a, static_cast<int>(right.size()),
                                  b);
}

int byName(const FileItem& a, const FileItem& b) { return natural(a.name(), b.name()); }

// The column's order of two entries of the same group (folders or files),
// ascending.
int compareInColumn(int column, const FileItem& a, const FileItem& b) {
  int order = 0;
  switch (column) {
    case SortBySize:
      // Two folders stay tied here and are ordered by name, in keeping with the empty size cell
      // they get in the details view.
      if (!a.isFolder()) {
        const std::uint64_t left = sizeOf(a.find);
        const std::uint64_t right = sizeOf(b.find);
        order = left < right ? -1 : (left > right ? 1 : 0);
      }
      break;
    case SortByType:
      order = natural(a.typeName, b.typeName);
      break;
    case SortByModified: {
      const std::uint64_t left = writeTimeOf(a.find);
      const std::uint64_t right = writeTimeOf(b.find);
      order = left > right ? -1 : (left < right ? 1 : 0);  // newer first
      break;
    }
    default:
      break;
  }
  // A tie in the column falls back to the name. The caller reverses the whole result for a
  // descending sort, so tied names run backwards there too.
  if (order == 0) order = byName(a, b);
  // Names equal in natural order ("a1", "a01") by their code units, so that
  // the order never depends on the sort routine.
  if (order == 0) {
    order = std::u16string_view(a.name()).compare(std::u16string_view(b.name()));
  }
  return order;
}

CowString sizeText(std::uint64_t size) {
  // The limit itself still counts as bytes: 1024 shows as 1024 Bytes, 1025 as 1 KB. Division
  // rounds down, so 2047 is 1 KB as well.
  if (size <= 1024) {
    return zelutils::formatString(u"%I64d", static_cast<std::int64_t>(size)) + u" " +
           zelutils::translateText("Bytes");
  }
  return zelutils::formatString(u"%I64d", static_cast<std::int64_t>(size / 1024)) + u" " +
         zelutils::translateText("KB");
}

CowString timeText(const FILETIME& written) {
  FILETIME local{};
  SYSTEMTIME time{};
  // A time that cannot be converted gives an empty text, which leaves the cell blank.
  if (::FileTimeToLocalFileTime(&written, &local) == FALSE ||
      ::FileTimeToSystemTime(&local, &time) == FALSE) {
    return CowString();
  }
  // Twelve-hour clock: hour 0 becomes 12 AM, 12 stays 12 PM, and 13 becomes 1 PM.
  const int hour = time.wHour % 12 == 0 ? 12 : time.wHour % 12;
  const CowString half = zelutils::translateText(time.wHour < 12 ? "AM" : "PM");
  return zelutils::formatString(u"%02d/%02d/%02d %d:%02d %ls", static_cast<int>(time.wMonth),
                                static_cast<int>(time.wDay), static_cast<int>(time.wYear % 100),
                                hour, static_cast<int>(time.wMinute), half.c_str());
}

void warn(const char* text) { msgBoxDisp().showWarning(zelutils::translateText(text)); }

}  // namespace

// ---- Construction ------------------------------------------------------------------------

COpenFileDlgBase::COpenFileDlgBase(bool isOpen, const char16_t* caption, const char16_t* filter,
                                   int filterIndex, const char16_t* recentFolder,
                                   const char16_t* defaultFolder, const char16_t* fileName,
                                   bool addAllFiles, const char16_t* excludedNames, int folderMode)
    : CDlgBase(kOpenFileTemplates, CWnd::FromHandle(getDefaultOwnerWindow()), false) {
  construct(isOpen, caption, filter, filterIndex, recentFolder, defaultFolder, fileName,
            addAllFiles, excludedNames, folderMode);
}

// The type of the last argument picks the constructor: a bool lands here and chooses between two
// modes, while an int is taken as the mode number itself.
COpenFileDlgBase::COpenFileDlgBase(bool isOpen, const char16_t* caption, const char16_t* filter,
                                   int filterIndex, const char16_t* recentFolder,
                                   const char16_t* defaultFolder, const char16_t* fileName,
                                   bool addAllFiles, const char16_t* excludedNames, bool folderMode)
    : COpenFileDlgBase(isOpen, caption, filter, filterIndex, recentFolder, defaultFolder, fileName,
                       addAllFiles, excludedNames,
                       folderMode ? kFolderDialogWithFiles : kFileDialogMode) {}

void COpenFileDlgBase::construct(bool isOpen, const char16_t* caption, const char16_t* filter,
                                 int filterIndex, const char16_t* recentFolder,
                                 const char16_t* defaultFolder, const char16_t* fileName,
                                 bool addAllFiles, const char16_t* excludedNames, int folderMode) {
  // The parent is always the default owner window; the temporary object the
  // base was given lives only until the next idle time.
  HWND owner = getDefaultOwnerWindow();
  m_pParentWnd = nullptr;
  if (owner != nullptr && ::IsWindow(owner) != FALSE) {
    if (CWnd* known = CWnd::FromHandlePermanent(owner)) {
      m_pParentWnd = known;
    } else {
      // ownerView_ is a member and lives as long as the dialog, so the parent pointer stays valid.
      // It borrows the handle, which the destructor has to clear again.
      ownerView_.m_hWnd = owner;
      m_pParentWnd = &ownerView_;
    }
  }
  // The counterpart is the setEnabled(true, true) in the destructor; the two calls belong
  // together.
  setEnabled(false, true);
  hideWaitNow();

  isOpen_ = isOpen;
  // A mode number outside the known range falls back to the plain file dialog.
  folderMode_ = folderMode >= kFileDialogMode && folderMode <= kFolderDialogFoldersOnly
                    ? folderMode
                    : kFileDialogMode;
  showOkButtonOnly();
  useCloseButton();

  if (caption != nullptr && caption[0] != 0) {
    caption_ = caption;
  } else {
    caption_ = zelutils::translateText(isFolderMode() ? "Open Folder"
                                       : isOpen_      ? "Open File"
                                                      : "Save File");
  }

  CowString filterText;
  if (filter != nullptr) {
    filterText = filter;
    filterIndex_ = filterIndex;
  } else {
    // The closing bar matters, in a translation too: the loop below stores a type only on reaching
    // a "|". The caller's index is ignored here, since it refers to a list that was not given.
    filterText = zelutils::translateText("Text Files (*.txt)|");
    filterIndex_ = 0;
  }
  // Each piece up to a "|": the name before "(", the pattern between "(" and
  // ")". Text after the last "|" is ignored.
  int start = 0;
  for (int index = 0; index < filterText.length(); ++index) {
    if (filterText[index] != u'|') continue;
    const CowString piece = filterText.mid(start, index - start);
    start = index + 1;
    const int open = piece.find(u'(');
    CowString name = open >= 0 ? piece.left(open) : piece;
    CowString pattern;
    if (open >= 0) {
      // Counted from behind the "(", so the position is also the pattern's length. In "Text Files
      // (*.txt)" the "(" is at 11 and close is 5, which cuts out "*.txt". Without a ")" the rest
      // of the piece is the pattern.
      const int close = piece.midFrom(open + 1).find(u')');
      pattern = close >= 0 ? piece.mid(open + 1, close) : piece.midFrom(open + 1);
    }
    name.trimLeft();
    name.trimRight();
    pattern.trimLeft();
    pattern.trimRight();
    filterNames_.push_back(name);
    filterPatterns_.push_back(pattern);
  }
  if (isFolderMode() || addAllFiles) {
    filterNames_.push_back(zelutils::translateText("All Files"));
    filterPatterns_.push_back(CowString(u"*.*"));
    // Folder modes ignore the caller's index and select the entry just added, so the files shown
    // for orientation are not filtered.
    if (isFolderMode()) filterIndex_ = static_cast<int>(filterNames_.size()) - 1;
  }
  // An empty type list also ends up here, because index 0 is already outside it. The test for an
  // empty list below then keeps the pattern lookup from reading past the end.
  if (filterIndex_ < 0 || filterIndex_ >= static_cast<int>(filterPatterns_.size())) {
    DBGCHK("The file dialog's file type is outside its list");
    filterIndex_ = 0;
  }
  if (!filterPatterns_.empty()) currentPattern_ = filterPatterns_[filterIndex_];

  if (excludedNames != nullptr) excludedNames_ = splitTrimmed(excludedNames, u'|');

  // The default folder has to be settled first, as it is the fallback for the recent one.
  defaultFolder_ = usableFolder(defaultFolder, zelutils::AppPaths::instance().homeFolder());
  recentFolder_ = usableFolder(recentFolder, defaultFolder_);
  // currentFolder_ is still empty at this point, so navigateTo() takes the path without checking
  // that it exists.
  navigateTo(recentFolder_.isEmpty() ? CowString(u"/") : recentFolder_);
  if (fileName != nullptr) fileName_ = fileName;
}

COpenFileDlgBase::~COpenFileDlgBase() {
  freeItems();
  // Only a view of the owner: its window is not this object's to destroy.
  ownerView_.m_hWnd = nullptr;
  setEnabled(true, true);
}

// ---- Running -------------------------------------------------------------------------------

INT_PTR COpenFileDlgBase::DoModal() {
  // The template and other resources are looked up in the program's own module while the dialog
  // runs. The previous handle is put back afterwards, so that later lookups by the caller are not
  // redirected.
  HINSTANCE previous = AfxGetResourceHandle();
  AfxSetResourceHandle(::GetModuleHandleW(nullptr));
  const INT_PTR result = CDlgBase::DoModal();
  AfxSetResourceHandle(previous);
  return result;
}

int COpenFileDlgBase::run() {
  const auto result = static_cast<int>(DoModal());
  if (result == -1) zelutils::logA("ERROR: the file dialog could not be shown");
  return result;
}

CowString COpenFileDlgBase::getSelectedPath() const {
  if (isFolderMode()) {
    // A folder as folders are written: no separator behind it but the root's.
    return zelutils::toBackslashes(zelutils::withoutTrailingSeparator(
        chosenFolder_.isEmpty() ? currentFolder_ : chosenFolder_));
  }
  // currentFolder_ ends with a separator, so the name can be appended directly.
  return zelutils::toBackslashes(currentFolder_ + fileNameWithExtension());
}

CowString COpenFileDlgBase::fileNameWithExtension() const {
  // Completes a typed name from the pattern in force. With "*.doc;*.txt", "report" becomes
  // "report.doc", while "notes.TXT" already has one of the endings and stays as typed.
  const CowString& pattern = listingPattern();
  const int dot = pattern.find(u'.');
  if (dot < 0) {
    // A typed pattern may have none; a file type's always has one.
    if (typedPattern_.isEmpty()) DBGCHK("The file dialog's pattern has no extension");
    return fileName_;
  }
  // The cut at the first dot leaves ".doc;*.txt" of "*.doc;*.txt"; the loop below then trims each
  // piece to its own dot, giving ".doc" and ".txt".
  const CowString extensions = pattern.midFrom(dot);
  // A ".*" anywhere allows every extension, so there is nothing to add.
  if (contains(extensions, u".*")) return fileName_;
  std::vector<CowString> endings;
  for (const CowString& piece : splitTrimmed(extensions, u';')) {
    const int from = piece.find(u'.');
    if (from >= 0) endings.push_back(piece.midFrom(from));
  }
  // An ending with a wildcard ("?.t?t") completes no name.
  if (endings.empty() || std::any_of(endings.begin(), endings.end(), hasWildcard)) {
    return fileName_;
  }
  // Any of the endings will do, without regard to case; only when none fits is the first one
  // added.
  for (const CowString& ending : endings) {
    if (endsWith(fileName_, ending, true)) return fileName_;
  }
  return fileName_ + endings.front();
}

void COpenFileDlgBase::navigateTo(const CowString& path) {
  if (path.isEmpty()) return;
  CowString folder;
  // The very first folder is accepted unchecked. Later ones have to exist, otherwise the method
  // returns and the current folder stays.
  if (currentFolder_.isEmpty()) {
    folder = path;
  } else {
    const bool absolute = zelutils::isSeparator(path[0]);
    // A relative path is joined to the current folder. The doubled separator this makes disappears
    // in resolveDots(), which drops empty parts: "..\C" from "\A\B\" leads to "\A\C".
    folder = resolveDots(absolute ? path : currentFolder_ + u"\\" + path);
    if (::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  }
  folder.replaceChar(u'/', u'\\');
  // Keeps the rule that the rest of the class depends on: currentFolder_ ends with a separator, so
  // entry names and patterns are appended without adding one, and goUp() can cut exactly one
  // character.
  if (!isRootText(folder) && !zelutils::isSeparator(folder[folder.length() - 1])) {
    folder += u"\\";
  }
  currentFolder_ = folder;
}

bool COpenFileDlgBase::atRoot() const { return isRootText(currentFolder_); }

// ---- Initialisation ------------------------------------------------------------------------

void COpenFileDlgBase::DoDataExchange(CDataExchange* exchange) {
  CDlgBase::DoDataExchange(exchange);
  // The list, the type box and the name field have no window before this exchange has run.
  DDX_Control(exchange, kFileDlgList, list_);
  DDX_Control(exchange, kFileDlgTypeBox, typeBox_);
  DDX_Control(exchange, kFileDlgNameEdit, nameEdit_);
}

bool COpenFileDlgBase::OnInitDialog() {
  CDlgBase::OnInitDialog();
  setCaption(caption_.c_str());
  if (isFolderMode()) {
    // A folder is chosen from the list or by the folder shown, so the controls for name and type
    // have no use in the folder modes.
    const int hidden[] = {kFileDlgNameLabel, kFileDlgTypeBox, kFileDlgNameEdit};
    hideItems(hidden, 3);
  }
  listView_ = true;
  // LVS_SHOWSELALWAYS keeps the selected row marked while the focus is in the name field.
  list_.ModifyStyle(0, LVS_SHOWSELALWAYS | WS_CLIPSIBLINGS);

  menuButton_.subclassWithBitmap(kFileDlgMenuButton, this, kMenuBitmaps, nullptr, -1);
  upButton_.subclassWithBitmap(kFileDlgUp, this, kUpBitmaps, nullptr, -1);
  newFolderButton_.subclassWithBitmap(kFileDlgNewFolder, this, kNewFolderBitmaps, nullptr, -1);
  viewButton_.subclassWithBitmap(kFileDlgViewSwitch, this, kListViewBitmaps, nullptr, -1);
  fillMenu();
  fillTypeBox();

  nameEdit_.SetFont(getDialogFont());
  if (CWnd* pathLine = GetDlgItem(kFileDlgPathLine)) pathLine->SetFont(getDialogFont());

  refresh();
  nameEdit_.SetWindowText(fileName_.c_str());
  focusItem(kFileDlgNameEdit);
  return true;
}

void COpenFileDlgBase::fillMenu() {
  menuButton_.appendItem(kCommandGoDefault, zelutils::translateText("Default").c_str(), false);
  // Greyed when both lead to the same place. The two paths went through usableFolder(), so they
  // are written alike and a comparison without case is enough.
  menuButton_.appendItem(kCommandGoRecent, zelutils::translateText("Recent").c_str(),
                         zelutils::compareNoCase(recentFolder_, defaultFolder_) == 0);
  menuButton_.appendSeparator();
  menuButton_.appendItem(kCommandGoDocuments, zelutils::translateText("KORVAN Documents").c_str(),
                         false);
  menuButton_.appendItem(kCommandGoMyDevice, zelutils::translateText("My Device").c_str(), false);
}

void COpenFileDlgBase::fillTypeBox() {
  typeBox_.ResetContent();
  HDC dc = typeBox_.GetDC();
  // A fresh device context carries the system's default font; measuring with it would give widths
  // that differ from what the box draws. The old font goes back in before the context is released.
  HGDIOBJ previousFont = ::SelectObject(dc, typeBox_.GetFont());
  // The closed box shows its entry whole: an entry whose patterns would be
  // cut there ("Full backup files (*") is the file type's name alone.
  const int room = typeBox_.textRoom();
  int widest = 0;
  for (std::size_t index = 0; index < filterNames_.size(); ++index) {
    CowString entry = filterPatterns_[index].isEmpty()
                          ? filterNames_[index]
                          : filterNames_[index] + u" (" + filterPatterns_[index] + u")";
    // With room for 150 pixels, a "Text Files (*.txt)" measuring 180 is entered as "Text Files".
    if (measureText(dc, entry.c_str(), entry.length()).cx > room) entry = filterNames_[index];
    // Entries are added in the order of filterNames_, so a position in the box is also the index
    // into both filter lists. A box that sorts its entries would break this.
    typeBox_.AddString(entry.c_str());
    // Measured again because the entry may just have been shortened.
    widest = std::max(widest, static_cast<int>(measureText(dc, entry.c_str(), entry.length()).cx));
  }
  ::SelectObject(dc, previousFont);
  typeBox_.ReleaseDC(dc);
  typeBox_.SetCurSel(filterIndex_);
  // The opened list needs space beside its widest entry for a scroll bar and for the border on
  // both sides.
  typeBox_.SendMessage(CB_SETDROPPEDWIDTH,
                       static_cast<WPARAM>(widest + ::GetSystemMetrics(SM_CXVSCROLL) +
                                           2 * ::GetSystemMetrics(SM_CXEDGE)));
}

// ---- Listing -------------------------------------------------------------------------------

void COpenFileDlgBase::refresh() {
  // Reading comes before showing, since showItems() only draws what items_ holds. The path line
  // and the Up button follow the folder that was read.
  reload();
  showItems();
  if (CWnd* pathLine = GetDlgItem(kFileDlgPathLine)) {
    pathLine->SetWindowText(
        zelutils::compactPathToWidth(pathLine->m_hWnd, currentFolder_, true).c_str());
  }
  enableItem(kFileDlgUp, !atRoot());
}

void COpenFileDlgBase::freeItems() {
  // Rows point into items_, so they are removed first. The window test is needed because the
  // destructor also calls this, when the list may have no window.
  if (list_.m_hWnd != nullptr) list_.DeleteAllItems();
  // This pointer refers to one of the entries about to be freed.
  selectAfterShow_ = nullptr;
  items_.clear();
}

void COpenFileDlgBase::reload() {
  freeItems();
  // Folders are read with a pattern of their own, so that they stay reachable whatever file type
  // is chosen. The second pass adds the files and is skipped when only folders are wanted.
  enumerate(CowString(u"*.*"), true);
  if (folderMode_ != kFolderDialogFoldersOnly) enumerate(listingPattern(), false);
  sortItems();
}

bool COpenFileDlgBase::listed(const CowString& name) const {
  return std::any_of(items_.begin(), items_.end(), [&name](const auto& item) {
    return zelutils::compareNoCase(item->name(), name.c_str()) == 0;
  });
}

void COpenFileDlgBase::enumerate(const CowString& patterns, bool folderPass) {
  std::vector<CowString> list = splitTrimmed(patterns, u';');
  // The count is taken before the loop because the loop appends to the same list. "*.kjf" gets the
  // companion "*.kjf.Locked" at the end, after the patterns that were given.
  const std::size_t given = list.size();
  for (std::size_t index = 0; index < given; ++index) {
    if (endsWith(list[index], CowString(u".kjf"), false)) list.push_back(list[index] + u".Locked");
  }
  // When the pattern in force asks for ".bak", folders standing beside a job file of the same name
  // are listed as well; otherwise they are left out below.
  const bool keepJobFolders = contains(listingPattern(), u".bak");
  for (const CowString& pattern : list) {
    const bool lockPattern = endsWith(pattern, CowString(u".Locked"), false);
    // The extension a listed file must have, when the pattern names one.
    CowString wanted = lastExtension(pattern);
    // An extension of "*" or one with a wildcard cannot be compared literally, so the check on the
    // extension is switched off for it.
    if (wanted == u"*" || hasWildcard(wanted)) wanted = CowString();
    WIN32_FIND_DATAW find{};
    HANDLE search = ::FindFirstFileW((currentFolder_ + pattern).c_str(), &find);
    // Nothing matching is an ordinary outcome; the next pattern still gets its turn.
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      CowString name(find.cFileName);
      if (name == u"." || name == u"..") continue;
      if ((find.dwFileAttributes & kHiddenOrSystem) != 0) continue;
      const bool folder = (find.dwFileAttributes & kDirectory) != 0;
      if (folder != folderPass) continue;
      // The system's search can also match a file's short name, so that "*.htm" finds "a.html".
      // Comparing the extension again drops such matches.
      if (!folderPass && !wanted.isEmpty() &&
          zelutils::compareNoCase(lastExtension(name), wanted) != 0) {
        continue;
      }
      // A folder "Part1" is left out when "Part1.kjf" or "Part1.locked" lies beside it.
      if (folderPass && !keepJobFolders &&
          (zelutils::fileExists(currentFolder_ + name + u".kjf") ||
           zelutils::fileExists(currentFolder_ + name + u".locked"))) {
        continue;
      }
      if (lockPattern) {
        // ".Locked" has 7 characters, so "Part1.kjf.Locked" is listed as "Part1.kjf".
        name = name.left(name.length() - 7);
        // The companion patterns run after the given ones, so a job whose own file was found is
        // already in items_ and is not listed a second time.
        if (listed(name)) continue;
        // Only the name is replaced. Size, time and attributes remain those of the lock file.
        std::fill(std::begin(find.cFileName), std::end(find.cFileName), u'\0');
        std::copy_n(name.c_str(), name.length(), find.cFileName);
      }
      addItem(currentFolder_ + name, find);
    } while (::FindNextFileW(search, &find) != FALSE);
    ::FindClose(search);
  }
}

void COpenFileDlgBase::addItem(const CowString& path, const WIN32_FIND_DATAW& find) {
  const bool folder = (find.dwFileAttributes & kDirectory) != 0;
  const CowString name = zelutils::fileNameOf(path);
  // Excluded names have to match exactly, case included, and apply to files only.
  if (!folder &&
      std::find(excludedNames_.begin(), excludedNames_.end(), name) != excludedNames_.end()) {
    return;
  }
  auto item = std::make_unique<FileItem>();
  item->find = find;
  item->iconIndex = iconCache_.iconIndexFor(path);
  // The type from the entry's own attributes: a job listed from its lock
  // file has no file of its plain name.
  SHFILEINFOW info{};
  ::SHGetFileInfoW(path.c_str(), find.dwFileAttributes, &info, sizeof(info),
                   SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES);
  std::copy(std::begin(info.szTypeName), std::end(info.szTypeName), item->typeName);
  if (item->typeName[0] == 0) DBGCHK("A listed entry has no type text");
  // The entry is held by a unique_ptr, so its address stays the same while items_ grows or is
  // sorted. The pointers kept in the list rows rely on that.
  items_.push_back(std::move(item));
}

void COpenFileDlgBase::sortItems() {
  const int column = sortColumn_;
  // Each column remembers its own direction.
  const bool ascending = sortAscending_[column];
  std::sort(items_.begin(), items_.end(), [column, ascending](const auto& a, const auto& b) {
    // Folders come before files in both directions, because this is decided before the direction
    // is applied.
    if (a->isFolder() != b->isFolder()) return a->isFolder();
    const int order = compareInColumn(column, *a, *b);
    // Both branches are strict: an entry never comes before its equal, as std::sort demands.
    return ascending ? order < 0 : order > 0;
  });
}

void COpenFileDlgBase::showItems() {
  list_.DeleteAllItems();
  for (std::size_t index = 0; index < items_.size(); ++index) {
    const FileItem& item = *items_[index];
    const int row = list_.InsertItem(static_cast<int>(index), item.name(), item.iconIndex);
    // The row carries the entry's address, and itemOfRow() turns it back into the entry.
    list_.SetItemData(row, reinterpret_cast<DWORD_PTR>(&item));
    if (!listView_) showDetails(row, item);
  }
  if (listView_) {
    list_.SetColumnWidth(0, LVSCW_AUTOSIZE);
  } else {
    setSortArrow(sortColumn_, true);
    list_.fitAllColumns(259, -1, -1);
  }
  setViewBitmap();
  // switchView() sets this to carry the selection across the rebuild. After a reload it is null,
  // since freeItems() clears it, and nothing is selected.
  if (selectAfterShow_ != nullptr) {
    const int row = rowOfItem(selectAfterShow_);
    if (row >= 0) {
      selectRow(row);
      list_.SetFocus();
    }
  }
}

void COpenFileDlgBase::showDetails(int row, const FileItem& item) {
  // The sort constants double as column numbers. A folder's size cell is left empty.
  if (!item.isFolder()) list_.SetItemText(row, SortBySize, sizeText(sizeOf(item.find)).c_str());
  list_.SetItemText(row, SortByType, item.typeName);
  list_.SetItemText(row, SortByModified, timeText(item.find.ftLastWriteTime).c_str());
}

void COpenFileDlgBase::setViewBitmap() {
  viewButton_.setBitmap(listView_ ? kListViewBitmaps : kDetailsViewBitmaps, nullptr, -1);
}

void COpenFileDlgBase::setSortArrow(int column, bool show) {
  CZelHeaderCtrl& header = list_.header();
  // Without a header there is nothing to mark.
  if (header.m_hWnd == nullptr) return;
  // The two arrow images are loaded on first use and kept. Image 0 comes from the first bitmap and
  // image 1 from the second; the cell size is taken from the first.
  if (arrows_.m_hImageList == nullptr) {
    CBitmap first;
    CBitmap second;
    loadBitmapOfClass(first, kArrowFirstBitmaps);
    loadBitmapOfClass(second, kArrowSecondBitmaps);
    BITMAP size{};
    first.GetBitmap(&size);
    if (size.bmWidth > 0 &&
        arrows_.Create(size.bmWidth, size.bmHeight, ILC_MASK | ILC_COLORDDB, 2, 0)) {
      arrows_.Add(first, schemeColour(6));
      arrows_.Add(second, schemeColour(6));
    }
  }
  header.SendMessage(HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(arrows_.m_hImageList));
  HDITEMW item{};
  item.mask = HDI_FORMAT;
  // The present format is read first, so that only the image flag changes and the column's
  // alignment survives. A column that does not exist ends the method here.
  if (header.SendMessage(HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item)) == 0) return;
  item.mask = HDI_FORMAT | HDI_IMAGE;
  if (show) {
    item.fmt |= HDF_IMAGE;
    item.iImage = sortAscending_[column] ? 1 : 0;
  } else {
    item.fmt &= ~HDF_IMAGE;
    item.iImage = -1;
  }
  header.SendMessage(HDM_SETITEMW, column, reinterpret_cast<LPARAM>(&item));
}

FileItem* COpenFileDlgBase::itemOfRow(int row) const {
  // Callers pass the result of GetNextItem straight in, so -1 for "no row" has to be accepted and
  // gives null.
  if (row < 0 || row >= list_.GetItemCount()) return nullptr;
  auto* item = reinterpret_cast<FileItem*>(list_.GetItemData(row));
  // The stored pointer is only compared, never followed, until it is known to belong to items_.
  const bool ours = std::any_of(items_.begin(), items_.end(),
                                [item](const auto& owned) { return owned.get() == item; });
  return ours ? item : nullptr;
}

int COpenFileDlgBase::rowOfItem(const FileItem* item) const {
  for (int row = 0; row < list_.GetItemCount(); ++row) {
    if (reinterpret_cast<const FileItem*>(list_.GetItemData(row)) == item) return row;
  }
  return -1;
}

void COpenFileDlgBase::selectRow(int row) {
  list_.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  list_.EnsureVisible(row, false);
}

// ---- Views and sorting ---------------------------------------------------------------------

void COpenFileDlgBase::switchView() {
  const int focused = list_.GetNextItem(-1, LVNI_FOCUSED | LVNI_SELECTED);
  // Has to happen before the rows are deleted. The row that is both focused and selected is
  // preferred, then the first selected one; with neither, the pointer becomes null.
  selectAfterShow_ = itemOfRow(focused >= 0 ? focused : list_.GetNextItem(-1, LVNI_SELECTED));
  list_.DeleteAllItems();
  listView_ = !listView_;
  if (!listView_) {
    list_.ModifyStyle(LVS_TYPEMASK | LVS_NOCOLUMNHEADER, LVS_REPORT);
    // Inserted in the order of the sort constants, so that a clicked column's number can be used
    // directly as sortColumn_.
    list_.insertColumn(SortByName, zelutils::translateText("Name").c_str(), LVCFMT_LEFT, -1, -1);
    list_.insertColumn(SortBySize, zelutils::translateText("Size").c_str(), LVCFMT_RIGHT, -1, -1);
    list_.insertColumn(SortByType, zelutils::translateText("Type").c_str(), LVCFMT_LEFT, -1, -1);
    list_.insertColumn(SortByModified, zelutils::translateText("Modified").c_str(), LVCFMT_LEFT, -1,
                       -1);
    if (list_.header().m_hWnd != nullptr) list_.header().ModifyStyle(0, HDS_BUTTONS);
  } else {
    // Deletes the first column until the message reports that none is left.
    while (list_.SendMessage(LVM_DELETECOLUMN, 0) != 0) {
    }
    list_.ModifyStyle(LVS_TYPEMASK, LVS_LIST | LVS_NOCOLUMNHEADER);
  }
  // items_ is not read again, so the remembered entry is still valid when its row is looked up.
  showItems();
}

void COpenFileDlgBase::onColumnClick(int column) {
  // The number is used as an index into sortAscending_, so it has to be in range.
  if (column < SortByName || column > SortByModified) return;
  if (column == sortColumn_) {
    sortAscending_[column] = !sortAscending_[column];
  } else {
    // The arrow is taken off the old column while sortColumn_ still names it; showItems() puts it
    // on the new one. The new column starts with the direction it had last.
    setSortArrow(sortColumn_, false);
    sortColumn_ = column;
  }
  sortItems();
  showItems();
}

void COpenFileDlgBase::onSelectionChange(const NMLISTVIEW& change) {
  if ((change.uChanged & LVIF_STATE) == 0) return;
  // The exclusive or leaves the bits that differ, so a change that only moves the focus is
  // ignored.
  if (((change.uNewState ^ change.uOldState) & LVIS_SELECTED) == 0) return;
  const FileItem* item = itemOfRow(change.iItem);
  // A folder does not overwrite the name in the field, which lets a typed file name survive the
  // walk through folders.
  if (item == nullptr || item->isFolder()) return;
  fileName_ = item->name();
  nameEdit_.SetWindowText(fileName_.c_str());
}

// ---- Moving between folders ----------------------------------------------------------------

void COpenFileDlgBase::openItem(const CowString& name) {
  // The list is asked before the disk, because the entry already knows whether it is a folder.
  const auto found = std::find_if(items_.begin(), items_.end(),
                                  [&name](const auto& item) { return name == item->name(); });
  const bool folder = found != items_.end() ? (*found)->isFolder()
                                            : zelutils::isDirectoryPath(currentFolder_ + name);
  if (!folder) {
    // Opening a file amounts to confirming the dialog. OnOK() reads the name from the field, where
    // onSelectionChange() has put it. In the folder modes a file does nothing.
    if (!isFolderMode()) OnOK();
    return;
  }
  if (currentFolder_.isEmpty()) {
    navigateTo(name);
  } else {
    const int colon = name.find(u':');
    // A name with a colon is reduced to the letter before it and the colon: in "Disk (C:)" the
    // colon is at 7, and two characters from 6 give "C:".
    currentFolder_ += (colon >= 1 ? name.mid(colon - 1, 2) : name) + u"\\";
  }
  refresh();
}

void COpenFileDlgBase::goUp() {
  // Without its closing separator, "\A\B\" is "\A\B"; the last separator is at 2, and the first 3
  // characters give "\A\". From "\A\" the separator is at 0, which means the root.
  const CowString trimmed = currentFolder_.left(currentFolder_.length() - 1);
  const int separator = zelutils::lastSeparatorIndex(trimmed);
  currentFolder_ = separator <= 0 ? CowString(u"/") : trimmed.left(separator + 1);
  refresh();
}

void COpenFileDlgBase::onTypeChosen() {
  const int chosen = typeBox_.GetCurSel();
  if (chosen < 0 || chosen >= static_cast<int>(filterPatterns_.size())) {
    DBGCHK("The chosen file type is outside the file dialog's list");
    return;
  }
  filterIndex_ = chosen;
  currentPattern_ = filterPatterns_[chosen];
  // Choosing a type ends the listing by a typed pattern, so that the chosen type takes effect.
  typedPattern_ = CowString();
  refresh();
}

// ---- Changing entries ----------------------------------------------------------------------

bool COpenFileDlgBase::renameItem(int row, const CowString& caption) {
  FileItem* item = itemOfRow(row);
  if (item == nullptr) return false;
  const CowString oldName(item->name());
  CowString newName = oldName;
  // The dialog shows the entry's own icon: a folder's for a new folder, the
  // file's or folder's that is renamed.
  CRenameDlg dialog(this, &newName, caption, iconCache_.pictureOf(item->iconIndex));
  // Cancelling returns before any check, and the row is left alone.
  if (dialog.DoModal() != IDOK) return false;
  bool renamed = false;
  const CowString forbidden = zelutils::forbiddenCharsIn(newName, zelutils::kNameKindFileName);
  if (newName.isEmpty()) {
    warn("You should type a filename.");
  } else if (!forbidden.isEmpty()) {
    // Said with the characters, so that the person knows what to change.
    CowString shown;
    for (const char16_t c : forbidden.view()) {
      shown += (shown.isEmpty() ? CowString() : CowString(u" ")) + CowString(&c, 1);
    }
    msgBoxDisp().showWarning(zelutils::translateText("Cannot rename folder.") + u"\n" +
                             zelutils::translateText("A name cannot contain these characters:") +
                             u" " + shown);
  } else if (newName == u"." || newName == u".." ||
             !zelutils::isValidName(newName, kMaxPath, zelutils::kNameKindFileName)) {
    // A name that would leave the folder, or one too long, moves nothing.
    warn("Cannot rename folder.");
  } else if (newName == oldName) {
    // Keeping the name counts as success, which newFolder() needs: accepting the proposed name
    // must not remove the new folder.
    renamed = true;
  } else if (::MoveFileW((currentFolder_ + oldName).c_str(), (currentFolder_ + newName).c_str()) !=
             FALSE) {
    // Row and entry are both updated in place, without a reload, so the row number is still good
    // for the caller.
    list_.SetItemText(row, 0, newName.c_str());
    std::fill(std::begin(item->find.cFileName), std::end(item->find.cFileName), u'\0');
    // At most 259 of the 260 characters are copied, which leaves the zero filled in above as the
    // terminator.
    std::copy_n(newName.c_str(), std::min(newName.length(), kMaxPath - 1), item->find.cFileName);
    renamed = true;
  } else {
    warn("Cannot rename folder.");
  }
  selectRow(row);
  return renamed;
}

void COpenFileDlgBase::newFolder() {
  // In the folder modes a name held in fileName_ is used as the proposal.
  const CowString base =
      isFolderMode() && !fileName_.isEmpty() ? fileName_ : zelutils::translateText("New Folder");
  CowString created = currentFolder_ + base;
  bool made = ::CreateDirectoryW(created.c_str(), nullptr) != FALSE;
  for (int number = 2;
       !made && ::GetLastError() == ERROR_ALREADY_EXISTS && number <= kLastNewFolderNumber;
       ++number) {
    created = zelutils::formatString(u"%ls%ls (%ld)", currentFolder_.c_str(), base.c_str(),
                                     static_cast<long>(number));
    made = ::CreateDirectoryW(created.c_str(), nullptr) != FALSE;
  }
  if (!made) {
    warn("Cannot create new folder.");
    return;
  }
  const CowString name = zelutils::fileNameOf(created);
  // Drawing stays off until the end, so the rebuilt lists in between do not flicker. The reload is
  // needed because renaming works on a row.
  list_.SetRedraw(false);
  reload();
  showItems();
  int row = -1;
  for (int index = 0; index < list_.GetItemCount(); ++index) {
    const FileItem* item = itemOfRow(index);
    if (item != nullptr && name == item->name()) row = index;
  }
  if (row >= 0) selectRow(row);
  // The folder already exists on disk while its name is being asked for. Once named it is opened;
  // a cancelled or refused name removes it again.
  if (row >= 0 && renameItem(row, name)) {
    // Read from the row again, as the rename may have changed the name.
    const FileItem* item = itemOfRow(row);
    openItem(item != nullptr ? CowString(item->name()) : name);
  } else {
    zelutils::removeTree(created);
  }
  reload();
  showItems();
  list_.SetRedraw(true);
  refresh();
}

void COpenFileDlgBase::deleteSelected() {
  CowString kept;
  // No row is removed inside the loop, so row numbers stay valid while the selection is walked.
  // The list is rebuilt once, afterwards.
  for (int row = list_.GetNextItem(-1, LVNI_SELECTED); row >= 0;
       row = list_.GetNextItem(row, LVNI_SELECTED)) {
    const FileItem* item = itemOfRow(row);
    if (item == nullptr) continue;
    const CowString path = currentFolder_ + item->name();
    // A read-only file stays, and so does a job listed from its lock file.
    const bool deleted =
        item->isFolder() ? zelutils::removeTree(path) : ::DeleteFileW(path.c_str()) != FALSE;
    if (!deleted) kept += CowString(u"\n") + item->name();
  }
  refresh();
  if (!kept.isEmpty()) {
    msgBoxDisp().showWarning(zelutils::translateText("Cannot delete:") + kept);
  }
}

// ---- Ending --------------------------------------------------------------------------------

void COpenFileDlgBase::OnOK() {
  getItemTextString(kFileDlgNameEdit, fileName_);
  if (isFolderMode()) {
    // The folder highlighted in the list is the one chosen; without one,
    // the folder shown.
    const FileItem* item = itemOfRow(list_.GetNextItem(-1, LVNI_SELECTED));
    chosenFolder_ =
        item != nullptr && item->isFolder() ? currentFolder_ + item->name() : currentFolder_;
  } else {
    if (fileName_.isEmpty()) {
      warn("No file was selected");
      return;
    }
    // Applies to opening only. The dialog stays open, now listing by the typed pattern; when
    // saving, such a name is turned down by the check further below.
    if (isOpen_ && hasWildcard(fileName_)) {
      // A pattern is no file's name: it lists what it matches.
      typedPattern_ = fileName_;
      refresh();
      return;
    }
    if (isOpen_) {
      const CowString completed = fileNameWithExtension();
      // A difference in case alone does not replace what was typed.
      if (zelutils::compareNoCase(completed, fileName_) != 0) fileName_ = completed;
      const CowString full = currentFolder_ + fileName_;
      // A job that exists only as its lock file counts as present: "Part1.kjf" is accepted when
      // just "Part1.kjf.Locked" is there, matching how enumerate() lists it.
      if (!zelutils::fileExists(full) && !zelutils::fileExists(full + u".Locked")) {
        warn("There is no such file");
        return;
      }
    } else {
      // The checks use the completed path, while fileName_ stays as typed; getSelectedPath() adds
      // the ending again.
      const CowString full = currentFolder_ + fileNameWithExtension();
      if (!zelutils::isValidName(full, kMaxPath, zelutils::kNameKindPath)) {
        warn("Can't create file. Please, don't use symbols <>\"?*|");
        return;
      }
      // Any answer but Yes returns to the open dialog.
      if (zelutils::fileExists(full) &&
          messageBox(zelutils::translateText("This file already exists. Rewrite?"),
                     zelutils::translateText("Confirm"), kConfirmStyle,
                     MessageBoxOptions{}) != kAnswerYes) {
        return;
      }
    }
  }
  CDlgBase::OnOK();
}

void COpenFileDlgBase::OnCancel() {
  // Rows and entries are cleared while the list window still exists.
  freeItems();
  CDlgBase::OnCancel();
}

int COpenFileDlgBase::onEnterKey() {
  OnOK();
  return 1;
}

void COpenFileDlgBase::onScreenClassChanged() {
  CDlgBase::onScreenClassChanged();
  // Rebuilding the view also sets the view button's bitmap again and shortens the path anew for
  // its line.
  refresh();
}

// ---- Messages ------------------------------------------------------------------------------

LRESULT COpenFileDlgBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_MEASUREITEM || lParam == 0) {
    return CDlgBase::WindowProc(message, wParam, lParam);
  }
  auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
  // The base class measures first; the sizes below are filled in only if it left both at 0.
  const LRESULT result = CDlgBase::WindowProc(message, wParam, lParam);
  // A menu item no toolkit menu measured; the invisible first item of a
  // toolkit menu's copy keeps its 0 x 0 (it would show as an empty band).
  if (measure->CtlType == ODT_MENU && measure->itemWidth == 0 && measure->itemHeight == 0 &&
      measure->itemData != kInvisibleMenuItemData) {
    // An item number of 0 is taken as a separator and gets 10 x 6; other items get 100 x 20.
    const bool separator = measure->itemID == 0;
    measure->itemWidth = separator ? 10 : 100;
    measure->itemHeight = separator ? 6 : 20;
    return TRUE;
  }
  return result;
}

bool COpenFileDlgBase::OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  const UINT command = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  // Handled ahead of the click test, because a selection change carries a code other than
  // BN_CLICKED. The base class still sees the message.
  if (command == kFileDlgTypeBox && lParam != 0) {
    if (code == CBN_SELCHANGE) onTypeChosen();
    return CDlgBase::OnCommand(wParam, lParam, result);
  }
  // BN_CLICKED is 0, the same high word that menu commands carry, so buttons and the posted menu
  // choices both reach the switch.
  if (code != BN_CLICKED) return CDlgBase::OnCommand(wParam, lParam, result);
  switch (command) {
    case kFileDlgUp:
      goUp();
      break;
    case kFileDlgNewFolder:
      newFolder();
      break;
    case kFileDlgViewSwitch:
      switchView();
      break;
    case kCommandGoDefault:
      // If the folder has disappeared, navigateTo() changes nothing and the refresh lists the
      // current one again.
      navigateTo(defaultFolder_);
      refresh();
      break;
    case kCommandGoRecent:
      navigateTo(recentFolder_);
      refresh();
      break;
    case kCommandGoMyDevice:
      currentFolder_ = u"/";
      refresh();
      break;
    case kCommandGoDocuments:
      navigateTo(zelutils::AppPaths::instance().homeFolder());
      refresh();
      break;
    case kCommandFileOpen: {
      const FileItem* item = itemOfRow(list_.GetNextItem(-1, LVNI_SELECTED));
      if (item != nullptr) openItem(item->name());
      break;
    }
    case kCommandFileDelete:
      deleteSelected();
      break;
    case kCommandFileRename: {
      // With several rows selected, the first one is renamed.
      const int row = list_.GetNextItem(-1, LVNI_SELECTED);
      if (row >= 0) renameItem(row, CowString());
      break;
    }
    default:
      return CDlgBase::OnCommand(wParam, lParam, result);
  }
  result = 0;
  return true;
}

bool COpenFileDlgBase::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header == nullptr || header->idFrom != static_cast<UINT_PTR>(kFileDlgList)) {
    return CDlgBase::OnNotify(wParam, lParam, result);
  }
  switch (header->code) {
    case LVN_ITEMCHANGED:
      onSelectionChange(*reinterpret_cast<const NMLISTVIEW*>(lParam));
      result = 0;
      return true;
    case LVN_COLUMNCLICK:
      onColumnClick(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
      result = 0;
      return true;
    case NM_DBLCLK: {
      // A double click beside the entries reports row -1, for which itemOfRow() gives null.
      const FileItem* item = itemOfRow(reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem);
      if (item != nullptr) openItem(item->name());
      result = 0;
      return true;
    }
    case LVN_BEGINLABELEDITW:
      // In-place editing is refused in favour of the rename dialog.
      PostMessage(WM_COMMAND, MAKEWPARAM(kCommandFileRename, BN_CLICKED), 0);
      result = 1;
      return true;
    default:
      return CDlgBase::OnNotify(wParam, lParam, result);
  }
}

}  // namespace kfUiUtils
