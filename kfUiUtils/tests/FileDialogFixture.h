// The fixture of the file dialog's tests: the dialog machinery's fixture with
// a default owner window that shows the toolkit's warning for each message
// handed to it (as the wizard frame does), the time zone UTC, and the folder
// "\Docs" of the test's device:
//   a.txt (10 bytes), B.TXT (1024), c.txt (1025), empty.txt (0), file2.txt,
//   file10.txt, job.kjf.Locked, the folder "site" with "site.kjf" beside it,
//   the folder "sub", a hidden "secret.txt", old.bak and notes.doc.
// Write times: a.txt the newest, then B.TXT, c.txt, empty.txt, file2.txt,
// file10.txt, each an hour older than the one before.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kfUiUtils/filedialog/OpenFileDlgBase.h"
#include "kfUiUtils/tests/DialogFixture.h"
#include "shim/user/Harness.h"
#include "testsupport/ScopedEnvironment.h"

namespace filedialogtest {

class FileDialogTest : public dialogtest::DialogTest {
 protected:
  FileDialogTest();
  ~FileDialogTest() override;

  HWND owner() const { return owner_; }
  // Writes a device file of that many bytes (folders made as needed).
  void writeFile(const std::u16string& path, std::size_t bytes) const;
  void makeFolder(const std::u16string& path) const;
  // The device entry's write time: hours before a fixed day, or a given
  // UTC time of day on that day.
  void setWriteTime(const std::u16string& path, int hoursBefore) const;
  void setWriteTimeOfDay(const std::u16string& path, int hour, int minute) const;
  // A folder's write time, hours before now (folders only compare among
  // themselves).
  void setFolderAge(const std::u16string& path, int hours) const;
  bool exists(const std::u16string& path) const;

  // Runs the dialog modally. Each step runs once the dialog is on screen and
  // idle, after the previous step's input was handled by the dialog's own
  // loop; after the last the dialog is cancelled unless it ended. The
  // dialog's result.
  using Step = std::function<void(kfUiUtils::COpenFileDlgBase&)>;
  int runDialog(kfUiUtils::COpenFileDlgBase& dialog, const Step& script);
  int runDialog(kfUiUtils::COpenFileDlgBase& dialog, const std::vector<Step>& steps);

  // The names in the list, top to bottom; a column's texts.
  static std::vector<std::u16string> listed(kfUiUtils::COpenFileDlgBase& dialog);
  static std::vector<std::u16string> column(kfUiUtils::COpenFileDlgBase& dialog, int column);
  static int rowOf(kfUiUtils::COpenFileDlgBase& dialog, const std::u16string& name);
  static RECT rowRect(kfUiUtils::COpenFileDlgBase& dialog, const std::u16string& name);
  // Input as a person gives it: a double tap on a row, a tap on a control.
  static void doubleTapRow(kfUiUtils::COpenFileDlgBase& dialog, const std::u16string& name);
  static void tapControl(HWND dialog, int id);
  static void selectRowNamed(kfUiUtils::COpenFileDlgBase& dialog, const std::u16string& name);
  static void clickHeading(kfUiUtils::COpenFileDlgBase& dialog, int column);
  static std::vector<std::u16string> selectedNames(kfUiUtils::COpenFileDlgBase& dialog);
  static void command(kfUiUtils::COpenFileDlgBase& dialog, UINT id);
  static void typeName(kfUiUtils::COpenFileDlgBase& dialog, const std::u16string& name);

  // Answers for the rename dialogs that open, given with keys as a person
  // would: a new name (typed, Enter) or none (Escape). The captions they
  // showed.
  void queueRename(std::optional<std::u16string> answer) { renames_.push_back(answer); }
  const std::vector<std::u16string>& renameCaptions() const { return renameCaptions_; }
  // Looks at each rename dialog before it is answered.
  void beforeRenameAnswer(std::function<void(HWND)> look) { lookAtRename_ = std::move(look); }

 private:
  testsupport::ScopedEnvironment timeZone_{"TZ", "UTC"};
  HWND owner_ = nullptr;
  std::vector<std::optional<std::u16string>> renames_;
  std::vector<std::u16string> renameCaptions_;
  std::function<void(HWND)> lookAtRename_;
  std::optional<shim::ui::IdleHookScope> renameHook_;
};

}  // namespace filedialogtest
