// The fixture of the soft keyboard's tests: the entry controls' dialog (a
// keyboard edit, a drop-down combo box) with the keyboard's resource module
// given to the toolkit and a settings store over a file of the test's own
// device. A test reaches the keyboard by tapping an edit and acts inside its
// modal loops through steps that run one per idle moment.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kfUiUtils/tests/EntryControlsFixture.h"
#include "kfutils/SettingsStore.h"
#include "shim/user/Harness.h"

namespace keyboardtest {

using Step = std::function<void()>;

class SoftKeyboardTest : public entrytest::EntryControlsTest {
 protected:
  SoftKeyboardTest();
  ~SoftKeyboardTest() override;

  // Writes the settings file (ini text) and gives the toolkit a new store
  // over it.
  void useSettings(const std::string& ini);
  // The settings file as it is on the device now.
  std::string settingsFile() const;

  HMODULE keyboardModule() const { return module_; }
  // The key-input dialog open now (any grid, on any screen), its grid's
  // template id (the QVGA member of its set, whichever member is shown), and
  // the accent picker of a letter index; null or 0 when none.
  HWND keyboard() const;
  int keyboardTemplate() const;
  HWND picker(int letterIndex) const;

  // Runs the steps one per idle moment, the first once a keyboard is open.
  // How many ran so far is stepsRun().
  [[nodiscard]] shim::ui::IdleHookScope drive(std::vector<Step> steps);
  int stepsRun() const { return *ran_; }
  // Taps the control of the dialog and runs its messages (and the keyboard's
  // loops) until all is idle again.
  void tapAndRun(HWND control);

  // Keys of the open keyboard: a tap, the text of a control, whether it is
  // shown and enabled.
  void tapKey(int id) const;
  std::u16string keyText(int id) const;
  bool keyShown(int id) const;
  bool keyEnabled(int id) const;
  // The keyboard's edit: its text and selection.
  std::u16string editText() const { return keyText(5001); }
  void setEdit(const std::u16string& text, int start, int end) const;
  std::pair<int, int> editSelection() const;

 private:
  HMODULE module_ = nullptr;
  std::unique_ptr<kfutils::SettingsStore> store_;
  std::shared_ptr<int> ran_ = std::make_shared<int>(0);
};

}  // namespace keyboardtest
