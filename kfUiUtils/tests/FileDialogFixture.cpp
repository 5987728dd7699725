/*
 * Sets up the device folder, owner window and rename answers that the file dialog's tests start
 * from, and drives a modal dialog from inside its own message loop. runDialog installs an idle
 * hook and then blocks in the dialog's run(); the hook calls the test's steps one at a time, and
 * the steps use the row, heading and control helpers to turn names into input. A second idle hook,
 * installed by the constructor, answers rename dialogs from renames_, so an answer has to be
 * queued before the step that opens its dialog. The destructor takes that hook away first and then
 * fails the test if answers are left.
 */
#include "kfUiUtils/tests/FileDialogFixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/ToolkitMessages.h"
#include "kfUiUtils/filedialog/RenameDlg.h"
#include "kfUiUtils/msgbox/MsgBoxDisp.h"
#include "shim/commctrl/CommonControls.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Time.h"
#include "zelutils/zeltext/CowString.h"

namespace filedialogtest {
namespace {

using kfUiUtils::CFileListCtrl;
using kfUiUtils::COpenFileDlgBase;

// The owner shows each message handed to it as a warning box.
LRESULT ownerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kfUiUtils::kMessageUserMessage && lParam != 0) {
    // The receiver owns the string behind lParam. It is copied and deleted before the box is
    // shown, so the box works on the copy alone.
    auto* text = reinterpret_cast<zelutils::CowString*>(lParam);
    const zelutils::CowString copy = *text;
    delete text;
    kfUiUtils::messageBoxWithOptions(window, copy, u"Warning", 0x30,
                                     kfUiUtils::MessageBoxOptions{});
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// FILETIME counts units of 100 ns, so an hour is 36,000,000,000 of them. The subtraction is done
// on the joined 64-bit value because a borrow has to reach the high half. For example,
// fixedTime(12, 0, 5) is 07:00 on the fixed day, and fixedTime(12, 0, 13) is 23:00 on the day
// before.
FILETIME fixedTime(int hour, int minute, int hoursBefore) {
  SYSTEMTIME time{};
  time.wYear = 2026;
  time.wMonth = 3;
  time.wDay = 14;
  time.wHour = static_cast<WORD>(hour);
  time.wMinute = static_cast<WORD>(minute);
  FILETIME file{};
  SystemTimeToFileTime(&time, &file);
  std::uint64_t value =
      (static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
  value -= static_cast<std::uint64_t>(hoursBefore) * 36000000000ULL;
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

void writeTime(const std::u16string& path, const FILETIME& time) {
  HANDLE file =
      CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The null pointers leave the creation and access times as they are.
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
  CloseHandle(file);
}

POINT middleOf(const RECT& rect) {
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

}  // namespace

FileDialogTest::FileDialogTest() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ownerProcedure;
  windowClass.lpszClassName = u"FileDialogTestOwner";
  // The result is not checked, so a class still registered by an earlier fixture in the same
  // process does not stop the set-up.
  RegisterClassW(&windowClass);
  owner_ = CreateWindowExW(0, u"FileDialogTestOwner", u"Owner", WS_POPUP | WS_VISIBLE, 0, 0, 320,
                           240, nullptr, nullptr, nullptr, nullptr);
  kfUiUtils::setDefaultOwnerWindow(owner_);
  kfUiUtils::rememberUiThread();

  // Where \Docs does not exist yet, this first call creates it through writeFile's second attempt.
  writeFile(u"\\Docs\\a.txt", 10);
  writeFile(u"\\Docs\\B.TXT", 1024);
  writeFile(u"\\Docs\\c.txt", 1025);
  writeFile(u"\\Docs\\empty.txt", 0);
  writeFile(u"\\Docs\\file2.txt", 5);
  writeFile(u"\\Docs\\file10.txt", 5);
  writeFile(u"\\Docs\\job.kjf.Locked", 3);
  makeFolder(u"\\Docs\\site");
  writeFile(u"\\Docs\\site.kjf", 3);
  makeFolder(u"\\Docs\\sub");
  writeFile(u"\\Docs\\secret.txt", 3);
  SetFileAttributesW(u"\\Docs\\secret.txt", FILE_ATTRIBUTE_HIDDEN);
  writeFile(u"\\Docs\\old.bak", 3);
  writeFile(u"\\Docs\\notes.doc", 3);
  // The counter runs from 0 to 5, so a.txt gets 12:00 and file10.txt 07:00. Entries that are not
  // in this list keep the time of their creation, so a test should not count on their place in a
  // date order.
  int hours = 0;
  for (const char16_t* name :
       {u"a.txt", u"B.TXT", u"c.txt", u"empty.txt", u"file2.txt", u"file10.txt"}) {
    setWriteTime(std::u16string(u"\\Docs\\") + name, hours++);
  }

  // The rename dialogs are answered from the queue.
  renameHook_.emplace(shim::ui::answerWindows(
      [](HWND window) {
        // A window without a permanent MFC object gives null here, and the cast of null is null
        // again, so such windows are left alone.
        return dynamic_cast<kfUiUtils::CRenameDlg*>(CWnd::FromHandlePermanent(window)) != nullptr;
      },
      [this](HWND window) {
        char16_t caption[100] = {};
        GetWindowTextW(window, caption, 100);
        renameCaptions_.push_back(caption);
        if (lookAtRename_) lookAtRename_(window);
        // An empty queue is recorded as a failure but handled like "no name": Escape is still
        // pressed, so that the modal dialog gets its answer and the test can go on.
        if (renames_.empty()) ADD_FAILURE() << "a rename dialog without an answer";
        const std::optional<std::u16string> answer =
            renames_.empty() ? std::nullopt : renames_.front();
        // The answer is taken off before any key is pressed, so a further rename dialog finds the
        // next one in front.
        if (!renames_.empty()) renames_.erase(renames_.begin());
        // Keys, as a person gives them: what a person cannot reach stays open.
        shim::ui::advanceClock(kfUiUtils::millisecondsBeforePressesAct(window));
        if (!answer) {
          shim::ui::keyPress(VK_ESCAPE);
          return;
        }
        // The text replaces whatever name the dialog proposed; only the Enter goes in as a key.
        SetDlgItemTextW(window, kfUiUtils::kRenameNameEdit, answer->c_str());
        shim::ui::keyPress(VK_RETURN);
      }));
}

FileDialogTest::~FileDialogTest() {
  // The hook's callbacks use this object's members, so it goes before anything else is taken down.
  renameHook_.reset();
  kfUiUtils::setDefaultOwnerWindow(nullptr);
  if (IsWindow(owner_) != FALSE) DestroyWindow(owner_);
  EXPECT_TRUE(renames_.empty()) << "rename answers left over";
}

// An existing file is emptied and rewritten. If the file cannot be created, the missing folders
// are taken as the cause: they are made and the creation is tried once more. For a file in the
// root, such as "\a.txt", the folder part is empty and makeFolder does nothing.
void FileDialogTest::writeFile(const std::u16string& path, std::size_t bytes) const {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const std::size_t separator = path.rfind(u'\\');
    ASSERT_NE(separator, std::u16string::npos);
    makeFolder(path.substr(0, separator));
    file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  }
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::string data(bytes, 'x');
  DWORD written = 0;
  if (bytes > 0) {
    EXPECT_TRUE(WriteFile(file, data.data(), static_cast<DWORD>(bytes), &written, nullptr));
  }
  CloseHandle(file);
}

// Creates each prefix of the path in turn: "\Docs\sub" gives "\Docs" and then "\Docs\sub". The
// search starts at 1 to step over the leading backslash. Results are ignored because a prefix
// often exists already.
void FileDialogTest::makeFolder(const std::u16string& path) const {
  std::size_t from = 1;
  while (from <= path.size()) {
    const std::size_t next = path.find(u'\\', from);
    const std::u16string part = path.substr(0, next);
    CreateDirectoryW(part.c_str(), nullptr);
    if (next == std::u16string::npos) break;
    from = next + 1;
  }
}

void FileDialogTest::setWriteTime(const std::u16string& path, int hoursBefore) const {
  writeTime(path, fixedTime(12, 0, hoursBefore));
}

void FileDialogTest::setWriteTimeOfDay(const std::u16string& path, int hour, int minute) const {
  writeTime(path, fixedTime(hour, minute, 0));
}

// Rebuilds the device path below the host folder that stands for the device, part by part, and
// sets the time there. The age counts from the real clock, not from fixedTime's day, so it cannot
// be compared with the files' times. A missing folder makes last_write_time throw.
void FileDialogTest::setFolderAge(const std::u16string& path, int hours) const {
  std::filesystem::path host = deviceFsRoot();
  std::size_t from = 1;
  while (from < path.size()) {
    const std::size_t next = path.find(u'\\', from);
    host /= std::filesystem::path(path.substr(from, next - from));
    if (next == std::u16string::npos) break;
    from = next + 1;
  }
  std::filesystem::last_write_time(
      host, std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours));
}

bool FileDialogTest::exists(const std::u16string& path) const {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int FileDialogTest::runDialog(COpenFileDlgBase& dialog, const Step& script) {
  return runDialog(dialog, std::vector<Step>{script});
}

int FileDialogTest::runDialog(COpenFileDlgBase& dialog, const std::vector<Step>& steps) {
  std::size_t next = 0;
  bool running = false;
  bool cancelled = false;
  auto hook = shim::ui::onIdle([&] {
    // Steps pump messages themselves, which can bring this hook in again while one is still at
    // work. The running flag turns such calls away, so one step ends before the next begins.
    if (running || dialog.m_hWnd == nullptr || IsWindowVisible(dialog.m_hWnd) == FALSE) return;
    if (next < steps.size()) {
      running = true;
      // A person acts on the dialog once it is there.
      shim::ui::advanceClock(kfUiUtils::millisecondsBeforePressesAct(dialog.m_hWnd));
      steps[next++](dialog);
      running = false;
      // Wakes the loop, which then sees an end the step made.
      if (dialog.m_hWnd != nullptr) PostMessageW(dialog.m_hWnd, WM_NULL, 0, 0);
      return;
    }
    // ContinueModal is false once the modal loop has been told to end, so a result chosen by a
    // step is not overridden. The cancelled flag keeps the command from being posted at every
    // later idle.
    if (!cancelled && dialog.ContinueModal()) {
      cancelled = true;
      PostMessageW(dialog.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    }
  });
  const int result = dialog.run();
  // If the second of three steps closes the dialog, next is 2 and the test fails here, though the
  // result is still returned.
  EXPECT_EQ(next, steps.size()) << "steps left when the dialog ended";
  return result;
}

std::vector<std::u16string> FileDialogTest::listed(COpenFileDlgBase& dialog) {
  return column(dialog, 0);
}

std::vector<std::u16string> FileDialogTest::column(COpenFileDlgBase& dialog, int column) {
  std::vector<std::u16string> texts;
  for (int row = 0; row < dialog.fileList().GetItemCount(); ++row) {
    texts.push_back(dialog.fileList().GetItemText(row, column).GetString());
  }
  return texts;
}

// The comparison is exact, including case, and the first match wins; -1 means no such row.
int FileDialogTest::rowOf(COpenFileDlgBase& dialog, const std::u16string& name) {
  const std::vector<std::u16string> names = listed(dialog);
  for (std::size_t row = 0; row < names.size(); ++row) {
    if (names[row] == name) return static_cast<int>(row);
  }
  return -1;
}

RECT FileDialogTest::rowRect(COpenFileDlgBase& dialog, const std::u16string& name) {
  // LVM_GETITEMRECT reads the wanted kind of rectangle from left and then overwrites it. For an
  // unknown name nothing is sent and the rectangle holds no position, so the tapping helpers check
  // rowOf first.
  RECT bounds{LVIR_BOUNDS, 0, 0, 0};
  const int row = rowOf(dialog, name);
  if (row >= 0) {
    dialog.fileList().SendMessage(LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
  }
  return bounds;
}

void FileDialogTest::doubleTapRow(COpenFileDlgBase& dialog, const std::u16string& name) {
  ASSERT_GE(rowOf(dialog, name), 0) << "no row named so";
  const RECT bounds = rowRect(dialog, name);
  // The bounds span all columns and may be wider than the list, so the tap goes 8 pixels in from
  // the left edge, not to the middle. Nothing is scrolled: the row must already be in view.
  shim::ui::doubleTap(dialog.fileList().m_hWnd,
                      POINT{bounds.left + 8, (bounds.top + bounds.bottom) / 2});
  shim::ui::pumpUntilIdle();
}

void FileDialogTest::selectRowNamed(COpenFileDlgBase& dialog, const std::u16string& name) {
  ASSERT_GE(rowOf(dialog, name), 0) << "no row named so";
  const RECT bounds = rowRect(dialog, name);
  shim::ui::tap(dialog.fileList().m_hWnd, POINT{bounds.left + 8, (bounds.top + bounds.bottom) / 2});
  shim::ui::pumpUntilIdle();
}

void FileDialogTest::clickHeading(COpenFileDlgBase& dialog, int column) {
  HWND header = dialog.fileList().header().m_hWnd;
  ASSERT_NE(header, nullptr);
  RECT item{};
  SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column),
               reinterpret_cast<LPARAM>(&item));
  // Away from the dividers, and within the list (the wider columns reach
  // beyond it).
  RECT client{};
  GetClientRect(header, &client);
  if (item.left + 10 >= client.right) {
    // Scrolled out of view: the notification a tap on it gives.
    NMLISTVIEW click{};
    click.hdr = {dialog.fileList().m_hWnd, static_cast<UINT_PTR>(kfUiUtils::kFileDlgList),
                 LVN_COLUMNCLICK};
    click.iItem = -1;
    click.iSubItem = column;
    // Sent straight to the dialog, so it has been handled on return and needs no pumping.
    dialog.SendMessage(WM_NOTIFY, kfUiUtils::kFileDlgList, reinterpret_cast<LPARAM>(&click));
    return;
  }
  // Takes the heading's middle unless that lies beyond the visible part. With client.right at 240,
  // a heading from 100 to 180 is tapped at 140, and one from 200 to 400 at 236 instead of 300.
  const int x = std::min((item.left + item.right) / 2, std::max(item.left + 10, client.right - 4));
  shim::ui::tap(header, POINT{x, (item.top + item.bottom) / 2});
  shim::ui::pumpUntilIdle();
}

std::vector<std::u16string> FileDialogTest::selectedNames(COpenFileDlgBase& dialog) {
  std::vector<std::u16string> names;
  CFileListCtrl& list = dialog.fileList();
  // Starting from -1 makes the search include row 0.
  for (int row = list.GetNextItem(-1, LVNI_SELECTED); row >= 0;
       row = list.GetNextItem(row, LVNI_SELECTED)) {
    names.push_back(list.GetItemText(row, 0).GetString());
  }
  return names;
}

void FileDialogTest::tapControl(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  ASSERT_NE(control, nullptr);
  RECT client{};
  GetClientRect(control, &client);
  shim::ui::tap(control, middleOf(client));
  shim::ui::pumpUntilIdle();
}

// The command reaches the dialog without passing through a control, so it makes no difference
// whether a button for it is enabled or visible; tapControl is the way to test that.
void FileDialogTest::command(COpenFileDlgBase& dialog, UINT id) {
  dialog.SendMessage(WM_COMMAND, id, 0);
  shim::ui::pumpUntilIdle();
}

// Replaces the whole text and confirms nothing; the step still has to press a key or send a
// command.
void FileDialogTest::typeName(COpenFileDlgBase& dialog, const std::u16string& name) {
  SetDlgItemTextW(dialog.m_hWnd, kfUiUtils::kFileDlgNameEdit, name.c_str());
}

}  // namespace filedialogtest
