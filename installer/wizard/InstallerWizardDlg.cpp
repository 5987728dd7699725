/*
 * Runs the wizard's frame window, swapping one page for the next as the controller's page sequence
 * moves and turning Next, Back and Exit into a page switch or the end of the modal run. Steps
 * arrive as messages in onMessage, pass acceptsPageStep, move the controller and then reach
 * createCurrentPage, which reads the new kind and builds its page. Kinds without a page are walked
 * through in the direction held in movingBack_, so that flag has to be set before the switch. Both
 * ways out, finishOnEndPage and OnCancel, destroy the page first and then call endWizard, whose
 * ending_ flag stops later steps and cancels.
 */
#include "installer/wizard/InstallerWizardDlg.h"

#include <memory>

#include "installer/CInstallerApp.h"
#include "installer/TaskbarFuncs.h"
#include "installer/wizard/PageFactory.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/web/HttpClient.h"
#include "instlogic/wizard/PageSequence.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/Titlebar.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "kfUiUtils/msgbox/MsgBoxDisp.h"
#include "shim/kernel/Modules.h"
#include "shim/user/Dialogs.h"
#include "shim/user/Resources.h"
#include "zelutils/MessageDisplay.h"
#include "zelutils/zeltext/TextUtils.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {

using zelutils::CowString;

namespace {

constexpr WPARAM kIconSmall = 0;
constexpr WPARAM kIconBig = 1;
constexpr int kShowNoActivate = 13;
constexpr kfUiUtils::BitmapSet kTickBitmaps{11006, 13007, 11007};
// Kinds without a page pass by themselves; a sequence of nothing but such
// kinds stops after this many steps.
constexpr int kMaxPassedKinds = 64;

}  // namespace

void registerWizardFrameClass() {
  WNDCLASSW existing{};
  if (GetClassInfoW(nullptr, kMainWindowClass, &existing) != FALSE) return;
  WNDCLASSW frameClass{};
  frameClass.lpfnWndProc = &DefDlgProcW;
  // DefDlgProcW keeps its own state in the window's extra bytes, so a private dialog class has to
  // reserve DLGWINDOWEXTRA of them.
  frameClass.cbWndExtra = DLGWINDOWEXTRA;
  frameClass.hInstance = GetModuleHandleW(nullptr);
  frameClass.lpszClassName = kMainWindowClass;
  RegisterClassW(&frameClass);
}

// The options are copied into the frame, but the controller is held by reference and must outlive
// it. An icon from LoadIconW is shared, so nothing here destroys it.
InstallerWizardDlg::InstallerWizardDlg(const instlogic::InstallerOptions& options,
                                       instlogic::InstallerController& controller, CWnd* parent)
    : CDlgBase(kWizardFrameTemplates, parent, true),
      options_(options),
      controller_(controller),
      icon_(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kApplicationIcon))) {
  useCloseButton();
  hideHomeButton();
}

// The page goes first, as it was made with a reference to this frame. Destroying the window here,
// while the object is still an InstallerWizardDlg, lets WM_DESTROY reach this class's onMessage,
// which brings the taskbar back; from the base's destructor the override would no longer be
// called.
InstallerWizardDlg::~InstallerWizardDlg() {
  destroyPage();
  if (m_hWnd != nullptr) DestroyWindow();
}

INT_PTR InstallerWizardDlg::DoModal() {
  registerWizardFrameClass();
  // Cleared for each run: with the flag left from an earlier end, steps and cancels would be
  // dropped.
  ending_ = false;
  return CDlgBase::DoModal();
}

bool InstallerWizardDlg::OnInitDialog() {
  // Hidden for as long as the window lives; onMessage shows it again on WM_DESTROY.
  TaskbarFuncs::showTaskbar(false);
  CDlgBase::OnInitDialog();
  SendMessage(WM_SETICON, kIconBig, reinterpret_cast<LPARAM>(icon_));
  SendMessage(WM_SETICON, kIconSmall, reinterpret_cast<LPARAM>(icon_));
  // Full screen comes before the first page, because createCurrentPage takes the page's place from
  // the frame's client area.
  getTitleBar().makeFullScreen(this, true);
  createCurrentPage();
  SetForegroundWindow();
  return true;
}

// ---- Pages --------------------------------------------------------------------------------

void InstallerWizardDlg::destroyPage() {
  if (!page_) return;
  if (m_hWnd != nullptr && !IsWindowEnabled()) ShowWindow(kShowNoActivate);
  page_->beforeDestroy();
  // Cleared before the window is destroyed, so that a question asked from another thread from now
  // on gets the frame as its owner and not a dying page.
  pageWindow_ = nullptr;
  if (page_->m_hWnd != nullptr) page_->DestroyWindow();
  page_.reset();
}

void InstallerWizardDlg::createCurrentPage() {
  destroyPage();
  instlogic::PageSequence& sequence = controller_.getPageSequence();
  // With a limit of 64 the loop looks at up to 65 kinds, so a page that follows 64 passed kinds is
  // still found.
  for (int passed = 0; passed <= kMaxPassedKinds; ++passed) {
    // Kind and logic are read again on each round, since the step that ended the last round moved
    // the controller.
    const std::int32_t kind = sequence.getCurrentKind();
    instlogic::PageLogic* logic = controller_.getPageLogic();
    std::unique_ptr<WizardPage> page = makeWizardPage(kind, logic, *this);
    if (page) {
      RECT place{};
      GetClientRect(&place);
      // The title bar takes its height from the top of the client area: with 320 rows and a bar of
      // 24, the page gets rows 24 to 320.
      place.top += kfUiUtils::Titlebar::getTitleBarHeight();
      AfxSetResourceHandle(GetModuleHandleW(nullptr));
      page->setPlace(place);
      // page_ is set only once the window exists. On failure the new object goes with the local
      // pointer and the frame stays open without a page, which is why other methods test page_
      // before using it.
      if (!page->createWindow()) {
        instlogic::logError(u"The page of kind " + zelutils::formatInt(kind) +
                            u" could not be created");
        return;
      }
      page->MoveWindow(place, true);
      page_ = std::move(page);
      page_->ShowWindow(SW_SHOW);
      page_->refresh();
      // Published last, after refresh, so that other threads see the window only when the page is
      // filled in.
      pageWindow_ = page_->m_hWnd;
      updateTitle();
      PostMessage(WM_ACTIVATE, WA_ACTIVE, 0);
      return;
    }
    if (ending_) return;
    // No page for this kind: it passes by itself in the direction of travel.
    instlogic::logInfo(u"Page kind " + zelutils::formatInt(kind) + u" has no page; passing it " +
                       (movingBack_ ? u"backwards" : u"forwards"));
    // There is no kind after the last one, so the run ends here instead of moving on. What
    // onAutoNext answers makes no difference at this point, unlike in the ordinary forward step
    // below.
    if (kind == instlogic::PageKindEndInstall && !movingBack_) {
      // The end of the run: as Next on the end page.
      if (logic != nullptr) logic->onAutoNext();
      finishOnEndPage();
      return;
    }
    const std::int32_t index = sequence.getIndex();
    bool moved = false;
    if (movingBack_) {
      moved = controller_.back();
    } else {
      // Forwards, the logic takes its automatic step first, and the controller moves only if that
      // step agrees; a kind without logic cannot be passed this way. Backwards, no step of the
      // logic is run.
      moved = logic != nullptr && logic->onAutoNext() && controller_.next();
    }
    // A move that reports success but leaves the index unchanged counts as failed; otherwise the
    // same kind would be tried again until the limit.
    if (!moved || sequence.getIndex() == index) {
      instlogic::logError(u"Page kind " + zelutils::formatInt(kind) + u" could not be passed");
      return;
    }
  }
  instlogic::logError(u"The wizard found no page to show");
}

void InstallerWizardDlg::updateTitle() {
  const CowString title = getAppTitle(controller_, true);
  // A backup run shows no steps unless its update mode is the new-version one, where the caption
  // keeps them.
  const bool stepless =
      options_.uninstallMode ||
      (options_.createBackup && options_.updateMode != instlogic::UpdateModeNewVersion);
  const CowString step =
      stepless ? CowString() : controller_.getPageSequence().getStepText(&hasWizardPage);
  // A title "Setup" with the step text "2 of 5" gives "Setup (2 of 5)"; an empty step leaves the
  // title alone, without empty brackets.
  const CowString caption =
      step.isEmpty() ? title : zelutils::formatString(u"%s (%s)", title.c_str(), step.c_str());
  setCaption(caption.c_str());
}

// ---- Next, Back, the end --------------------------------------------------------------------

bool InstallerWizardDlg::acceptsPageStep() {
  // Within the modal loop, ContinueModal turns false as soon as an end is requested, though the
  // loop may still be handling messages; a step in that gap is dropped too.
  if (ending_ || (isInModalLoop() && !ContinueModal())) return false;
  // A step posted by the page before (a second tap on its Next) arrives
  // after the switch, before the new page was shown: it is not meant for
  // the new page.
  if (page_ && !page_->isShown()) {
    instlogic::logInfo(u"Next or Back before the page was shown: dropped");
    return false;
  }
  return true;
}

void InstallerWizardDlg::onNext() {
  if (!acceptsPageStep()) return;
  // The end kind never asks the controller for a next one; its Next is what closes the wizard.
  if (controller_.getPageSequence().getCurrentKind() == instlogic::PageKindEndInstall) {
    finishOnEndPage();
    return;
  }
  movingBack_ = false;
  // When the controller refuses to move, the present page simply stays.
  if (controller_.next()) createCurrentPage();
}

void InstallerWizardDlg::finishOnEndPage() {
  const std::int32_t state = controller_.getInstallState();
  bool succeeded =
      state == instlogic::InstallStateChanged || state == instlogic::InstallStateUnchanged;
  // The new installer is started only after a successful run in new-version mode. If the launch
  // fails, the user is told and the wizard ends as unsuccessful, even though the install state was
  // good.
  if (succeeded && controller_.getPageSequence().getMode() == instlogic::WizardModeNewVersion &&
      !controller_.launchNewVersionInstaller()) {
    WizardPage::showMessageBox(
        m_hWnd, zelutils::translate(u"Failed to launch the installer of the new version"),
        getAppTitle(controller_, true), zelutils::kBoxOk | zelutils::kBoxIconWarning);
    succeeded = false;
  }
  destroyPage();
  endWizard(succeeded);
}

void InstallerWizardDlg::onBack() {
  if (!acceptsPageStep()) return;
  // Needed before createCurrentPage: going back from the third kind over a second one without a
  // page then lands on the first, instead of being sent forwards to the third again.
  movingBack_ = true;
  if (controller_.back()) createCurrentPage();
}

// The base's versions are named explicitly, because this class's OnOK does nothing and its
// OnCancel returns at once when ending_ is set; calling those would leave the modal loop running.
void InstallerWizardDlg::endWizard(bool succeeded) {
  ending_ = true;
  if (succeeded) {
    CDlgBase::OnOK();
  } else {
    CDlgBase::OnCancel();
  }
}

void InstallerWizardDlg::OnOK() {
  // The wizard succeeds only through Next on the end page; an OK command
  // (Enter with no page to take it) ends nothing.
}

// The tests run from the cheapest to the most final: an end already under way, a page that blocks
// cancelling, the user's answer, then the page's own consent. A refusal at any of them leaves page
// and wizard as they were.
void InstallerWizardDlg::OnCancel() {
  if (ending_) return;
  if (page_ && page_->cancelBlocked() != 0) return;
  // The copied shared_ptr keeps the question object alive while its box is open. Without a sink
  // the wizard closes unasked.
  const std::shared_ptr<instlogic::UserQuestions> questions = controller_.getMessageSink();
  if (questions && !questions->confirmExit()) return;
  // page_ is tested anew because messages may have been handled while the question was open.
  if (page_ && !page_->closeOnCancel()) return;
  cancelled_ = true;
  destroyPage();
  endWizard(false);
}

// ---- Title bar ---------------------------------------------------------------------------------

void InstallerWizardDlg::checkDialogSize() {
  PostMessage(WM_ACTIVATE, WA_ACTIVE, 0);
  getTitleBar().makeFullScreen(this, true);
  rebuildTitleMenu();
}

void InstallerWizardDlg::onScreenClassChanged() { getTitleBar().makeFullScreen(this, true); }

void InstallerWizardDlg::rebuildTitleMenu() {
  trimTitleMenu(0, 0);
  appendTitleMenuItem(zelutils::translate(u"Minimize").c_str(), kCommandMinimize);
  // The entry exists only when the system has a proxy; its tick is taken from the setting in
  // instlogic, so a rebuilt menu shows the present choice.
  if (controller_.hasSystemProxy()) {
    appendTitleMenuItem(zelutils::translate(u"Use Proxy Settings").c_str(), kCommandUseProxy);
    if (instlogic::getUseSystemProxy()) checkTitleMenuItem(kCommandUseProxy, true);
  }
  appendTitleMenuItem(zelutils::translate(u"About").c_str(), kCommandAbout);
  appendTitleMenuSeparator();
  // Exit carries IDCANCEL, so it takes the same way through OnCancel, with its question, as any
  // other cancel.
  appendTitleMenuItem(zelutils::translate(u"Exit").c_str(), IDCANCEL);
  const int help = findTitleMenuItem(kfUiUtils::kCommandHelp);
  // Removes the help entry and the one before it, the higher position first so that the lower one
  // stays valid: help at 5 removes 5, then 4. At position 0 there is no entry before it, so
  // nothing is removed.
  if (help >= 1) {
    removeTitleMenuItem(help);
    removeTitleMenuItem(help - 1);
  }
  updateTitle();
}

void InstallerWizardDlg::toggleUseProxy() {
  // The setting is kept in instlogic and the tick only mirrors it, so both are changed together.
  const bool use = !instlogic::getUseSystemProxy();
  instlogic::setUseSystemProxy(use);
  checkTitleMenuItem(kCommandUseProxy, use);
}

void InstallerWizardDlg::showTickButton() {
  getTitleBar().setButtonBitmap('Z', kTickBitmaps, GetModuleHandleW(nullptr));
  getTitleBar().layout(this, kfUiUtils::getDialogFont(), 0);
}

// ---- Messages --------------------------------------------------------------------------------

void InstallerWizardDlg::onUserMessage(WPARAM kind, LPARAM text) {
  // The text is ours from here on, whatever happens to the box.
  const std::unique_ptr<CowString> owned(reinterpret_cast<CowString*>(text));
  CowString caption;
  std::uint32_t style = 0;
  // Only 0 and 3 have a look of their own; any other value, 1 and 2 included, is shown as
  // information.
  switch (kind) {
    case 0:
      caption = zelutils::translate(u"Warning");
      style = zelutils::kBoxIconWarning;
      break;
    case 3:
      caption = zelutils::translate(u"Error");
      style = zelutils::kBoxIconError;
      break;
    default:
      caption = zelutils::translate(u"Info");
      style = zelutils::kBoxIconInformation;
      break;
  }
  // A null text is treated as an empty one.
  kfUiUtils::messageBoxFiltered(owned ? *owned : CowString(), caption, style);
}

void InstallerWizardDlg::onSize(int width, int height) {
  if (width == storedSize_.cx && height == storedSize_.cy) return;
  // Minimised (0 x 0) is no new size: the frame comes back as it was.
  if (width == 0 && height == 0) return;
  kfUiUtils::setDefaultOwnerWindow(m_hWnd);
  const bool wasPortrait = storedSize_.cx < storedSize_.cy;
  const bool isPortrait = width < height;
  // The first real size is no turn, as there is nothing to compare it with. Going from 240 x 320
  // to 320 x 240 is one; a square counts as landscape.
  if (storedSize_.cx != 0 && wasPortrait != isPortrait) {
    // Stored before the calls below, so that a WM_SIZE they cause with the same size returns at
    // once instead of running the turn twice.
    storedSize_ = SIZE{width, height};
    kfUiUtils::setCurrentScreenClass(kfUiUtils::getScreenClass());
    setScreenClassValue(kfUiUtils::getScreenClass());
    // The base's version is called directly, since this class's override would make the frame full
    // screen again from within its own resizing.
    CDlgBase::onScreenClassChanged();
    if (page_) {
      page_->onScreenClassChanged();
      page_->invalidatePage();
    }
    CenterWindow();
    HWND foreground = GetForegroundWindow();
    if (foreground != nullptr && kfUiUtils::sameThreadWindows(foreground, m_hWnd)) {
      // Posted, so that the window in front, if it belongs to this thread, is checked only after
      // this resize is done.
      PostMessage(kfUiUtils::kMessageScreenClassCheck, 0, reinterpret_cast<LPARAM>(foreground));
    }
  }
  kfUiUtils::Titlebar::refreshMetrics();
  storedSize_ = SIZE{width, height};
}

bool InstallerWizardDlg::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_DESTROY:
      TaskbarFuncs::showTaskbar(true);
      break;
    case WM_SIZE:
      // The base handles the size first and onSize works on the result; returning true keeps the
      // base from getting the message a second time below.
      CDlgBase::onMessage(message, wParam, lParam, result);
      onSize(LOWORD(lParam), HIWORD(lParam));
      return true;
    case kMessageWizardNext:
      onNext();
      result = 0;
      return true;
    case kMessageWizardBack:
      onBack();
      result = 0;
      return true;
    case kfUiUtils::kMessageUserMessage:
      onUserMessage(wParam, lParam);
      result = 0;
      return true;
    case WM_COMMAND:
      if (LOWORD(wParam) == kCommandMinimize) {
        // The menu it was chosen from has just gone: its place is painted
        // again first, or it would stay on the screen over the page.
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        ShowWindow(SW_MINIMIZE);
        result = 0;
        return true;
      }
      // Commands not taken here, About and Exit among them, go on to the base.
      if (LOWORD(wParam) == kCommandUseProxy) {
        toggleUseProxy();
        result = 0;
        return true;
      }
      break;
    default:
      break;
  }
  return CDlgBase::onMessage(message, wParam, lParam, result);
}

}  // namespace installer
