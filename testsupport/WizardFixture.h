// The fixture of the wizard's window tests: a fresh simulated device (320 x
// 240, fake clock, watchdog), the program's resources and application object,
// a real installer controller over a small device product, the windowed
// message boxes and questions as in a run with windows, and a script that
// drives the modal frame from the idle hook: wait for a page kind, tap a
// control, press a key, answer a box. Taps, keys and answers come as a
// person gives them, once what they act on has been shown for the toolkit's
// guard of presses (the fake clock moved on).
//
// A test sets what it needs (the product, page logics through
// instlogic::setPageLogicFactoryForTesting, pages through
// installer::setWizardPageFactoryForTesting or useTestPages), calls
// startController, queues its script and calls runWizard. The script's steps
// run in order on the user-interface thread whenever it is idle and no
// message box is open; boxes are answered in order by answerBox & co.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "installer/CInstallerApp.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "installer/wizard/UserQuestionUi.h"
#include "installer/wizard/WizardPage.h"
#include "instlogic/wizard/PageLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "kfUiUtils/msgbox/MsgBoxDisp.h"
#include "shim/user/Answers.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/ToolkitBoxAnswers.h"
#include "testsupport/UiTest.h"

namespace testsupport {

// The test page's template (QVGA only): the shared bottom line of every page
// (title 1006 at the top, Back 1008 and Next 1009) and one edit.
inline constexpr UINT kTestPageTemplate = 890;
inline constexpr int kTestPageEdit = 1010;
inline constexpr kfUiUtils::TemplateIdSet kTestPageTemplates{
    {1, 891}, {1, 892}, {1, kTestPageTemplate}, {1, 893}};

// A page whose answers the test sets and which records what the frame does
// to it.
class TestWizardPage : public installer::WizardPage {
 public:
  TestWizardPage(std::int32_t kind, instlogic::PageLogic* logic,
                 installer::InstallerWizardDlg& frame);

  const std::int32_t kind;
  bool nextEnabled = true;
  bool nextVisible = true;
  bool backVisible = true;
  bool nextAnswer = true;
  std::int32_t cancelBlockedAnswer = 0;
  bool closeOnCancelAnswer = true;
  // What the frame did.
  int screenClassChanges = 0;
  // Where beforeDestroy tells the page's kind and whether its logic() was
  // still there (the fixture's destroyedPages).
  std::vector<std::pair<std::int32_t, bool>>* destroyLog = nullptr;

  CowString getTitleText() override;
  bool isNextEnabled() override { return nextEnabled; }
  bool isNextVisible() override { return nextVisible; }
  bool isBackVisible() override { return backVisible; }
  bool onNext() override { return nextAnswer; }
  std::int32_t cancelBlocked() override { return cancelBlockedAnswer; }
  bool closeOnCancel() override { return closeOnCancelAnswer; }
  void beforeDestroy() override;
  void onScreenClassChanged() override;
};

// A page logic that lets every Next and Back pass (or refuses them).
class TestPageLogic : public instlogic::PageLogic {
 public:
  using PageLogic::PageLogic;
  bool onNext() override { return nextAnswer; }
  bool onBack() override { return true; }
  bool nextAnswer = true;
};

class WizardTest : public UiTest {
 protected:
  WizardTest();
  ~WizardTest() override;

  // ---- The product and the controller
  // The product startController loads (a device product, "Test Program",
  // one feature "Main"); change it before the start.
  InstallDataSpec& product() { return product_; }
  // A further payload entry of the product (before the start).
  void addPayloadEntry(const instlogic::CowString& name, Bytes content);
  // Spoils one byte of an entry of the started product's payload, so that
  // its integrity check fails.
  void damagePayload();
  // A whole payload startController loads in place of the product's (for
  // runs that install feature packages).
  void usePayload(PayloadBuilder payload) { payload_ = std::move(payload); }
  // An installer file of the host (a packed product: program and payload)
  // whose bytes startController and runApplication load in place of the
  // product's payload.
  void useProductFile(std::filesystem::path file) { productFile_ = std::move(file); }
  // A new controller over the product with the options, the install data
  // loaded and started (under ASSERT_NO_FATAL_FAILURE). The windowed
  // questions become its message sink.
  void startController(const instlogic::InstallerOptions& options = {});
  instlogic::InstallerController& controller() { return *controller_; }
  const std::shared_ptr<DevicePlatformAccess>& platform() const { return platform_; }
  installer::CInstallerApp& app() { return *app_; }
  installer::UserQuestionUi& questions() { return *questions_; }
  // Every kind gets a TestPageLogic (call before startController).
  void useTestLogics();
  // A TestWizardPage for each kind in `kinds` (none: every kind).
  void useTestPages(std::set<std::int32_t> kinds = {});
  // The page sequence becomes these kinds in the wizard mode (the install
  // mode by default), at the first; the first kind is shown (its logic made).
  void setSequence(const std::vector<std::int32_t>& kinds,
                   std::int32_t mode = instlogic::WizardModeInstall);
  // The test pages destroyed so far: kind, and whether logic() answered
  // their logic in beforeDestroy.
  const std::vector<std::pair<std::int32_t, bool>>& destroyedPages() const {
    return destroyedPages_;
  }

  // ---- The script (steps run in order while runWizard runs)
  // Done once the frame shows a page of the kind.
  void waitForPage(std::int32_t kind);
  // Done once the condition holds.
  void waitUntil(std::function<bool()> condition);
  // Runs the action once.
  void then(std::function<void()> action);
  // A tap on the centre of the current page's control, once the page takes
  // taps there (the clock moved on to the end of the toolkit's guard of
  // presses, kfUiUtils::millisecondsBeforePressesAct).
  void tapControl(int id);
  // A tap on the title bar's cancel button (the close cross), likewise.
  void tapCancel();
  // A tap on the centre of a window (for actions of then()), once its
  // dialog takes it (kfUiUtils::millisecondsBeforePressesAct).
  static void tapCentre(HWND window);
  // A key press (down and up) on the focused window, likewise.
  void pressKey(int virtualKey);
  // Answers for the message boxes to come, in order.
  void answerBox(const std::u16string& label) { boxes_.tap(label); }
  ToolkitBoxAnswers& boxes() { return boxes_; }

  // Runs the frame modally over the controller with the script; the
  // frame's result. The script must be used up and the wizard ended by it.
  INT_PTR runWizard();
  // The whole run of the application object with a screen, the script
  // driving its wizard: the product is written to "\\product.kires" and
  // the command text follows "use_full_installer \\product.kires". The
  // exit code stored (-1000 when none was).
  std::int32_t runApplication(const std::u16string& commandText);
  // The whole run of the application as the installed maintenance copy
  // "setup.exe" at a device path, with its payload "setup.kires" beside it
  // (named by use_full_installer: the run in this process has no program
  // file of its own to find it beside), with a screen and the script, as a
  // new process on this device: a new application object, and the
  // toolkit's and the installer's process-wide state afresh. The exit code
  // stored (-1000 when none was).
  std::int32_t runInstalledCopy(const std::u16string& programPath,
                                const std::u16string& commandText);
  // The frame while runWizard, runApplication or runInstalledCopy shows it;
  // null otherwise.
  installer::InstallerWizardDlg* frame() const;
  // The current page as a test page (null without one or for another class).
  TestWizardPage* testPage() const;
  // A PNG of the screen in the device folder, copied to KORVAN_SNAPSHOT_DIR.
  using UiTest::saveSnapshot;
  void saveSnapshot(const char* name) const { UiTest::saveSnapshot(nullptr, name); }

 private:
  struct Step {
    std::function<bool()> ready;  // null: an action
    std::function<void()> action;
  };
  void runScript();
  // Ends the script's run: the steps left are reported.
  void finishScript();
  // The product's payload at its device path.
  void writeProduct();
  // InitInstance of the application over the script; the exit code stored.
  std::int32_t runInitInstance(const std::u16string& text);

  std::optional<installer::CInstallerApp> app_;
  std::shared_ptr<DevicePlatformAccess> platform_;
  InstallDataSpec product_;
  std::vector<std::pair<instlogic::CowString, Bytes>> extraEntries_;
  std::optional<PayloadBuilder> payload_;
  std::optional<std::filesystem::path> productFile_;
  std::unique_ptr<instlogic::InstallerController> controller_;
  std::shared_ptr<installer::UserQuestionUi> questions_;
  std::optional<kfUiUtils::WindowedMessageService> windowed_;
  ToolkitBoxAnswers boxes_;
  std::vector<Step> steps_;
  std::size_t nextStep_ = 0;
  bool inScript_ = false;
  installer::InstallerWizardDlg* frame_ = nullptr;
  bool findFrame_ = false;
  std::vector<std::pair<std::int32_t, bool>> destroyedPages_;
};

}  // namespace testsupport
