// The fixture of the dialog machinery's tests: the window stand-in's, with
// the program's resources and a few test templates in the program's module,
// the toolkit's process-wide values put back, and a count of DBGCHK reports.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "kfUiUtils/dialogs/DlgBase.h"
#include "kfUiUtils/tests/ToolkitTest.h"
#include "shim/user/Harness.h"
#include "zelutils/tests/AssertionRecorder.h"

namespace dialogtest {

// Template kTestDialog (183 x 137 dialog units, Tahoma 9, "Test dialog"):
// a text static, an edit, a read-only edit, a drop-down list, a list view, a
// picture and a second text static. kMovedDialog has the same controls
// elsewhere, without kSecondText and with kOnlyInMoved.
inline constexpr UINT kTestDialog = 900;
inline constexpr UINT kMovedDialog = 901;
inline constexpr UINT kPageDialog = 902;
inline constexpr int kText = 1001;
inline constexpr int kEdit = 1002;
inline constexpr int kReadOnlyEdit = 1003;
inline constexpr int kCombo = 1004;
inline constexpr int kList = 1005;
inline constexpr int kPicture = 1006;
inline constexpr int kSecondText = 1007;
inline constexpr int kOnlyInMoved = 1008;

// The QVGA member is the only one the module holds.
inline constexpr kfUiUtils::TemplateIdSet kTestSet{{1, 910}, {1, 911}, {1, kTestDialog}, {1, 912}};
inline constexpr kfUiUtils::TemplateIdSet kMovedSet{
    {1, 910}, {1, 911}, {1, kMovedDialog}, {1, 912}};
inline constexpr kfUiUtils::TemplateIdSet kPageSet{{1, 913}, {1, 914}, {1, kPageDialog}, {1, 915}};

class DialogTest : public kfUiUtils::tests::ToolkitTest {
 protected:
  DialogTest();
  ~DialogTest() override;

  // DBGCHK reports since the fixture started.
  int checks() const { return reports_.count(); }
  // A control's window rectangle in its dialog's client coordinates.
  static RECT placeOf(HWND dialog, int id);
  // The screen rectangle of a combo box's list, dropped down for a moment.
  static RECT droppedListRect(HWND combo);
  // The PNG snapshot saveSnapshot wrote under that name.
  std::filesystem::path snapshotFile(const char* name) const { return deviceFolder() / name; }

 private:
  zelutils::tests::AssertionRecorder reports_;
};

// A toolkit dialog that records what the base calls.
class TestDlg : public kfUiUtils::CDlgBase {
 public:
  explicit TestDlg(CWnd* parent = nullptr, const kfUiUtils::TemplateIdSet& set = kTestSet)
      : CDlgBase(set, parent, true) {}

  std::vector<std::string> calls;
  int upKeyAnswer = 0;
  int ctrlUpKeyAnswer = 0;
  int sizeChecks = 0;
  int classChanges = 0;
  int stretched = 0;

  int onUpKey() override {
    calls.push_back("up");
    return upKeyAnswer;
  }
  int onCtrlUpKey() override {
    calls.push_back("ctrl-up");
    CDlgBase::onCtrlUpKey();
    return ctrlUpKeyAnswer;
  }
  int onCtrlAddKeyUp() override {
    calls.push_back("ctrl-add-up");
    return 1;
  }
  void checkDialogSize() override {
    ++sizeChecks;
    CDlgBase::checkDialogSize();
  }
  void onScreenClassChanged() override {
    ++classChanges;
    CDlgBase::onScreenClassChanged();
  }
  void onMessage41833(WPARAM, LPARAM) override { ++stretched; }
};

}  // namespace dialogtest
