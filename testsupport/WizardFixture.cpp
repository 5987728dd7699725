/*
 * Runs the installer's wizard under a script, on a product the fixture writes to the test's
 * device. A test queues steps first, then starts a run; the dialog's modal loop calls the script
 * whenever the thread goes idle, and the script advances by at most one action each time.
 * runWizard creates the frame itself, after startController has made a controller, while
 * runApplication and runInstalledCopy go through the application's InitInstance and look the frame
 * up by its window class. After the run, steps not yet reached are a test failure.
 */
#include "testsupport/WizardFixture.h"

#include <cstdlib>
#include <filesystem>

#include "core/values/Platforms.h"
#include "installer/pages/WelcomePage.h"
#include "installer/resources/AppResources.h"
#include "installer/wizard/PageFactory.h"
#include "instlogic/wizard/PageSequence.h"
#include "instlogic/wizard/PageSwitching.h"
#include "kfUiUtils/ToolkitTesting.h"
#include "kfutils/ProductIdentity.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/Threads.h"
#include "shim/user/Answers.h"
#include "shim/user/Harness.h"
#include "shim/user/Resources.h"

namespace testsupport {
namespace {

constexpr const char16_t* kProductPayload = u"\\product.kires";
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The title and the two buttons carry the installer's own ids, so a script taps Back and Next here
// with the same ids as on the real pages.
constexpr shim::DialogItemTemplate kTestPageItems[] = {
    {.className = u"Static",
     .text = u"",
     .id = installer::kPageTitleId,
     .x = 2,
     .y = 0,
     .cx = 180,
     .cy = 12,
     .style = kChild | SS_LEFT},
    {.className = u"Edit",
     .text = u"abc",
     .id = kTestPageEdit,
     .x = 8,
     .y = 40,
     .cx = 120,
     .cy = 14,
     .style = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    {.className = u"Button",
     .text = u"Back",
     .id = installer::kPageBackId,
     .x = 95,
     .y = 105,
     .cx = 43,
     .cy = 16,
     .style = kChild | WS_TABSTOP | BS_PUSHBUTTON},
    {.className = u"Button",
     .text = u"Next",
     .id = installer::kPageNextId,
     .x = 139,
     .y = 105,
     .cx = 43,
     .cy = 16,
     .style = kChild | WS_TABSTOP | BS_PUSHBUTTON},
};

// In dialog units the page just holds its items: Next ends at 139 + 43 = 182 of 183 across and at
// 105 + 16 = 121 of 122 down.
constexpr shim::DialogTemplate kTestTemplates[] = {
    {.id = kTestPageTemplate,
     .cx = 183,
     .cy = 122,
     .style = WS_CHILD | DS_SETFONT | DS_CONTROL,
     .fontFace = u"Tahoma",
     .pointSize = 9,
     .items = kTestPageItems,
     .itemCount = std::size(kTestPageItems)},
};

// The resources of the program's module with the test page beside them.
const shim::ResourceSet& resourcesWithTestPage() {
  // Built before the set below, which takes its dialogs from it, and static so that it lasts as
  // long as the set does.
  static const std::vector<shim::DialogTemplate> dialogs = [] {
    std::vector<shim::DialogTemplate> all;
    const shim::ResourceSet app = installer::resources::appResourceSet();
    all.assign(app.dialogs.begin(), app.dialogs.end());
    all.insert(all.end(), std::begin(kTestTemplates), std::end(kTestTemplates));
    return all;
  }();
  static const shim::ResourceSet set = [] {
    shim::ResourceSet resources = installer::resources::appResourceSet();
    resources.dialogs = dialogs;
    return resources;
  }();
  return set;
}

}  // namespace

// ---- The test page --------------------------------------------------------------------------

TestWizardPage::TestWizardPage(std::int32_t pageKind, instlogic::PageLogic* logic,
                               installer::InstallerWizardDlg& frame)
    : WizardPage(logic, kTestPageTemplates, frame), kind(pageKind) {}

// Kind 7 gives "Test page 7", so a title or a snapshot tells which page is shown.
zelutils::CowString TestWizardPage::getTitleText() {
  return zelutils::CowString(u"Test page ") + zelutils::formatInt(kind);
}

void TestWizardPage::beforeDestroy() {
  // Notes the kind and whether the page still had its logic at this moment. A page without a log
  // set records nothing.
  if (destroyLog != nullptr) destroyLog->emplace_back(kind, logic() != nullptr);
}

void TestWizardPage::onScreenClassChanged() {
  ++screenClassChanges;
  WizardPage::onScreenClassChanged();
}

// ---- The fixture ----------------------------------------------------------------------------

WizardTest::WizardTest() : platform_(std::make_shared<DevicePlatformAccess>()) {
  // This state belongs to the process, not the fixture, and outlives a test. It is cleared here
  // and again in the destructor, so neither an earlier test nor a later one sees it.
  resetInstallerProcessState();
  installer::WelcomePage::forgetWelcomeImagesForTesting();
  installer::forgetReportedStandInsForTesting();
  kfUiUtils::resetToolkitStateForTesting();
  kfutils::setProductVariant(0);
  // Drops whatever set is registered for the module first, so that the registration below starts
  // from none and puts the test page in.
  shim::unregisterResources(GetModuleHandleW(nullptr));
  EXPECT_TRUE(shim::registerResources(GetModuleHandleW(nullptr), resourcesWithTestPage()));
  // Registers kind 7 with itself as the title bar's provider and the UI
  // thread; the resources are there already.
  app_.emplace();
  product_.features = {"Main"};
  windowed_.emplace();
}

WizardTest::~WizardTest() {
  controller_.reset();
  questions_.reset();
  // The page factory captures this fixture, so it must not stay installed once the fixture is
  // gone.
  installer::setWizardPageFactoryForTesting({});
  instlogic::setPageLogicFactoryForTesting({});
  windowed_.reset();
  app_.reset();
  resetInstallerProcessState();
  installer::WelcomePage::forgetWelcomeImagesForTesting();
  installer::forgetReportedStandInsForTesting();
  kfUiUtils::resetToolkitStateForTesting();
  shim::unregisterResources(GetModuleHandleW(nullptr));
}

// Three sources in order of precedence: a ready file, a payload the test built, or one assembled
// here from `product_` and the extra entries. With either of the first two, `product_` and the
// extra entries have no effect.
void WizardTest::writeProduct() {
  if (productFile_) {
    // With an error code the copy does not throw, and the assertion can name the file and the
    // reason.
    std::error_code error;
    std::filesystem::copy_file(*productFile_, deviceFsRoot() / "product.kires",
                               std::filesystem::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << *productFile_ << ": " << error.message();
    return;
  }
  if (payload_) {
    ASSERT_TRUE(payload_->writeTo(*platform_, kProductPayload));
    return;
  }
  PayloadBuilder payload;
  const std::string xml = installDataXml(product_);
  payload.add(u"Data", Bytes(xml.begin(), xml.end()));
  payload.add(u"Damageable", damageableEntry());
  for (const auto& [name, content] : extraEntries_) payload.add(name, content);
  payload.add(u"InstallerInfo",
              installerInfoBytes(core::InstallerKindFull, core::InstallerPlatformController,
                                 core::PlatformWm6));
  ASSERT_TRUE(payload.writeTo(*platform_, kProductPayload));
}

void WizardTest::startController(const instlogic::InstallerOptions& options) {
  // The former controller is destroyed before the new one is made, so the two never exist
  // together.
  controller_.reset();
  controller_ = std::make_unique<instlogic::InstallerController>(options, platform_, platform_);
  questions_ = std::make_shared<installer::UserQuestionUi>();
  questions_->setController(controller_.get());
  controller_->setMessageSink(questions_);
  // A failed assertion inside writeProduct returns only from writeProduct; this wrapper makes
  // startController stop as well.
  ASSERT_NO_FATAL_FAILURE(writeProduct());
  std::int32_t error = -1;
  ASSERT_TRUE(controller_->loadInstallData(kProductPayload, error)) << error;
  ASSERT_TRUE(controller_->startInstaller(error)) << error;
}

void WizardTest::addPayloadEntry(const instlogic::CowString& name, Bytes content) {
  extraEntries_.emplace_back(name, std::move(content));
}

void WizardTest::damagePayload() { damagePayloadFile(deviceFsRoot() / "product.kires"); }

void WizardTest::useTestLogics() {
  instlogic::setPageLogicFactoryForTesting(
      [](instlogic::InstallerController& controller, std::int32_t) {
        return std::make_unique<TestPageLogic>(controller);
      });
}

// An empty set means a test page for every kind. Otherwise the factory returns null for a kind
// outside the set. The set is captured by value because the factory is used long after this call
// has returned.
void WizardTest::useTestPages(std::set<std::int32_t> kinds) {
  installer::setWizardPageFactoryForTesting(
      [this, kinds](
          std::int32_t kind, instlogic::PageLogic* logic,
          installer::InstallerWizardDlg& frame) -> std::unique_ptr<installer::WizardPage> {
        if (!kinds.empty() && kinds.count(kind) == 0) return nullptr;
        auto page = std::make_unique<TestWizardPage>(kind, logic, frame);
        page->destroyLog = &destroyedPages_;
        return page;
      });
}

void WizardTest::setSequence(const std::vector<std::int32_t>& kinds, std::int32_t mode) {
  instlogic::PageSequence& sequence = controller().getPageSequence();
  sequence.setMode(mode);
  if (kinds.empty()) return;
  // Each insertion goes right after the current page, the first, so the rest are inserted from
  // last to first. For {1, 2, 3}: replaceAll(1), then 3 gives 1 3, then 2 gives 1 2 3. The loop
  // stops short of the front element, so a single kind inserts nothing.
  sequence.replaceAll(kinds.front());
  for (auto kind = kinds.rbegin(); kind + 1 != kinds.rend(); ++kind) {
    sequence.insertAfterCurrent(*kind);
  }
}

// ---- The script --------------------------------------------------------------------------------

installer::InstallerWizardDlg* WizardTest::frame() const {
  // runWizard sets `frame_` directly. During InitInstance the application owns the frame, so it is
  // searched for at each call, and the result is null until its window exists.
  if (frame_ != nullptr || !findFrame_) return frame_;
  HWND window = FindWindowW(installer::kMainWindowClass, nullptr);
  if (window == nullptr) return nullptr;
  return dynamic_cast<installer::InstallerWizardDlg*>(CWnd::FromHandlePermanent(window));
}

void WizardTest::waitForPage(std::int32_t kind) {
  waitUntil([this, kind] {
    installer::InstallerWizardDlg* shown = frame();
    return shown != nullptr && shown->currentPage() != nullptr &&
           shown->controller().getPageSequence().getCurrentKind() == kind;
  });
}

void WizardTest::waitUntil(std::function<bool()> condition) {
  // A step has either a condition or an action, never both; runScript tells them apart by whether
  // `ready` is set.
  steps_.push_back(Step{std::move(condition), {}});
}

void WizardTest::then(std::function<void()> action) {
  steps_.push_back(Step{{}, std::move(action)});
}

void WizardTest::tapControl(int id) {
  // The page and control are looked up when the step runs, not when it is queued, since the page
  // usually does not exist yet at that time.
  then([this, id] {
    installer::WizardPage* page = frame() != nullptr ? frame()->currentPage() : nullptr;
    ASSERT_NE(page, nullptr) << "no page to tap " << id << " on";
    HWND control = GetDlgItem(page->m_hWnd, id);
    ASSERT_NE(control, nullptr) << "no control " << id;
    // A person taps once the page is there, not as a double tap's second.
    tapCentre(control);
  });
}

void WizardTest::tapCentre(HWND window) {
  // The clock moves past the toolkit's guard against early presses first; a tap within it would
  // not act.
  shim::ui::advanceClock(kfUiUtils::millisecondsBeforePressesAct(window));
  shim::ui::tapCentre(window);
}

void WizardTest::tapCancel() {
  then([this] {
    ASSERT_NE(frame(), nullptr);
    HWND cross = shim::ui::titleBarCloseButton(frame()->m_hWnd);
    ASSERT_NE(cross, nullptr);
    tapCentre(cross);
  });
}

void WizardTest::pressKey(int virtualKey) {
  then([virtualKey] {
    shim::ui::advanceClock(kfUiUtils::millisecondsBeforePressesAct(GetFocus()));
    shim::ui::keyPress(virtualKey);
  });
}

void WizardTest::runScript() {
  installer::InstallerWizardDlg* shown = frame();
  // An action can pump messages and go idle again inside itself; `inScript_` keeps that inner call
  // from starting the next step too early.
  if (inScript_ || shown == nullptr) return;
  // Boxes are the answers' business; the script goes on once they are gone.
  HWND foreground = GetForegroundWindow();
  if (foreground != nullptr && isToolkitBox(foreground)) return;
  if (!shown->IsWindow()) return;
  // A dialog the run opened over the frame (a file dialog) is the script's
  // to drive; otherwise a disabled frame is between two states.
  const bool dialogOverFrame = foreground != nullptr && foreground != shown->m_hWnd &&
                               GetWindow(foreground, GW_OWNER) == shown->m_hWnd;
  if (!shown->IsWindowEnabled() && !dialogOverFrame) return;
  inScript_ = true;
  // Passes every condition that already holds, then runs one action and stops. With wait, tap,
  // wait queued, one idle call can pass the first wait and tap; the second wait is first asked at
  // the next idle. A condition that does not hold leaves `nextStep_` where it is, to be asked
  // again.
  while (nextStep_ < steps_.size()) {
    Step& step = steps_[nextStep_];
    if (step.ready) {
      if (!step.ready()) break;
      ++nextStep_;
      continue;
    }
    ++nextStep_;
    // A person acts on a dialog opened over the wizard once it is there.
    if (dialogOverFrame) {
      shim::ui::advanceClock(kfUiUtils::millisecondsBeforePressesAct(foreground));
    }
    step.action();
    break;  // the input or messages it made arrive first
  }
  inScript_ = false;
}

INT_PTR WizardTest::runWizard() {
  installer::InstallerWizardDlg frame(controller().getOptions(), controller());
  // The application and the questions get plain pointers to this local frame, so they are cleared
  // again before it goes out of scope.
  frame_ = &frame;
  app().m_pMainWnd = &frame;
  questions_->setOwner(&frame);
  INT_PTR result = 0;
  {
    // The hook serves this thread's idle moments and ends with the block, before `frame_` is
    // cleared.
    const shim::ui::IdleHookScope hook =
        shim::ui::onIdle([this] { runScript(); }, GetCurrentThreadId());
    result = frame.DoModal();
  }
  questions_->setOwner(nullptr);
  app().m_pMainWnd = nullptr;
  frame_ = nullptr;
  finishScript();
  return result;
}

std::int32_t WizardTest::runApplication(const std::u16string& commandText) {
  writeProduct();
  return runInitInstance(u"use_full_installer " + std::u16string(kProductPayload) + u" " +
                         commandText);
}

std::int32_t WizardTest::runInstalledCopy(const std::u16string& programPath,
                                          const std::u16string& commandText) {
  // Acts as a fresh start of the program within the same process: the state is cleared and a new
  // application object replaces the old one.
  resetInstallerProcessState();
  installer::WelcomePage::forgetWelcomeImagesForTesting();
  installer::forgetReportedStandInsForTesting();
  kfUiUtils::resetToolkitStateForTesting();
  app_.emplace();
  app().setProgramPathForTesting(zelutils::CowString(programPath.c_str()));
  // Keeps the folder with its separator: "\\Apps\\run.exe" gives "\\Apps\\setup.kires". Without a
  // separator, npos + 1 wraps to 0 and the name stands alone. The quotes below hold a path with
  // spaces together as one argument.
  const std::u16string payload =
      programPath.substr(0, programPath.find_last_of(u"\\/") + 1) + u"setup.kires";
  return runInitInstance(u"use_full_installer \"" + payload + u"\" " + commandText);
}

std::int32_t WizardTest::runInitInstance(const std::u16string& text) {
  app().setPlatformAccessForTesting(platform_);
  app().setScreenAvailable(true);
  findFrame_ = true;
  {
    const shim::ui::IdleHookScope hook =
        shim::ui::onIdle([this] { runScript(); }, GetCurrentThreadId());
    app().InitInstance(zelutils::CowString(text.c_str()));
  }
  findFrame_ = false;
  finishScript();
  // -1000 tells a run that set no exit code from one that set 0.
  return app().isExitCodeSet() ? app().exitCode() : -1000;
}

void WizardTest::finishScript() {
  // EXPECT rather than ASSERT, so the steps are cleared even after a failure and the next run in
  // the same test starts with an empty script.
  EXPECT_EQ(nextStep_, steps_.size()) << "the wizard ended before its script";
  steps_.clear();
  nextStep_ = 0;
}

TestWizardPage* WizardTest::testPage() const {
  if (frame() == nullptr) return nullptr;
  // Null as well when the current page is one of the installer's own.
  return dynamic_cast<TestWizardPage*>(frame()->currentPage());
}

}  // namespace testsupport
