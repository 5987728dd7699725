/*
 * Shows the progress of a running installation and turns its end into the wizard's next step.
 * Reports come in through the listener methods, which store their values in shared_ under mutex_
 * and post a message; the handlers copy the values under the same lock and then update the
 * controls. The overall and item statuses also act as state machines: a handler marks an end as
 * handled, so that it takes effect once. The logic is started once, from checkDialogSize, and
 * finish or finishSimple leads through onOverall to Next or to the closing of the frame.
 */
#include "installer/pages/InstallationPage.h"

#include <algorithm>

#include "core/model/BannerElement.h"
#include "core/model/InstallData.h"
#include "installer/CInstallerApp.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "instlogic/engine/InstallationObserver.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageInstallationLogic.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/mfc/WinThread.h"
#include "zelutils/zeltext/TextUtils.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {
namespace {

constexpr int kItemCaption = 1054;
constexpr int kItemName = 1055;
constexpr int kItemCounter = 1053;
constexpr int kItemBar = 1052;
constexpr int kPhaseCaption = 1050;
constexpr int kTimeText = 1056;
constexpr int kOverallBar = 1051;
constexpr int kBanner = 1075;

}  // namespace

zelutils::CowString remainingTimeText(std::uint32_t seconds) {
  // Values with the top bit set, which is what a negative 32-bit number becomes when unsigned,
  // give an empty text instead of a huge time.
  if (seconds >= 0x80000000u) return {};
  // 60 still reads "60 seconds remaining"; from 61 on the division rounds down, so both 61 and 119
  // read "1 minutes remaining".
  if (seconds <= 60) {
    return zelutils::formatPlaceholders(zelutils::translate(u"{1} seconds remaining").c_str(),
                                        zelutils::formatUInt(seconds));
  }
  return zelutils::formatPlaceholders(zelutils::translate(u"{1} minutes remaining").c_str(),
                                      zelutils::formatUInt(seconds / 60));
}

std::uint64_t itemBarPosition(std::uint64_t done, std::uint64_t total) {
  // Below 1024 bytes the divisor total / 1024 would be zero.
  if (total < 1024) return 0;
  // Works in whole kilobytes, which keeps the multiplication by 100 far from overflow. 1572864 of
  // 3145728 bytes gives 1536 * 100 / 3072 = 50; a count above the total is held at 100.
  return std::min<std::uint64_t>(100, (done / 1024) * 100 / (total / 1024));
}

InstallationPage::InstallationPage(instlogic::PageLogic* logic, InstallerWizardDlg& frame)
    : WizardPage(logic, kTemplates, frame),
      installLogic_(dynamic_cast<instlogic::PageInstallationLogic*>(logic)) {
  // From here on the logic may report to the page; beforeDestroy takes the registration back. A
  // logic of another kind leaves installLogic_ null, which the methods below test for.
  if (installLogic_ != nullptr) installLogic_->setListener(this);
}

InstallationPage::~InstallationPage() = default;

instlogic::PageInstallationLogic* InstallationPage::liveLogic() const {
  return logicAs<instlogic::PageInstallationLogic>();
}

void InstallationPage::beforeDestroy() {
  // Waits for a report in progress; the page's lock is not held here.
  if (instlogic::PageInstallationLogic* live = liveLogic()) live->setListener(nullptr);
}

bool InstallationPage::OnInitDialog() {
  // The banner control needs its window before fillBanners runs, which returns at once without
  // one.
  banner_.SubclassDlgItem(kBanner, this);
  return WizardPage::OnInitDialog();
}

// Posting does not wait for the handler, so a reporting thread is never held up by the user
// interface. Before the window exists the message is dropped, but values already stored in shared_
// remain.
void InstallationPage::post(UINT message, WPARAM wParam) const {
  if (m_hWnd != nullptr) ::PostMessageW(m_hWnd, message, wParam, 0);
}

// ---- Controls -------------------------------------------------------------------------

void InstallationPage::setText(int id, const CowString& text) {
  CWnd* control = GetDlgItem(id);
  if (control == nullptr) return;
  CString shown;
  control->GetWindowText(shown);
  // Progress messages come often and mostly repeat the same text; writing only a changed one
  // spares the control a needless repaint.
  if (CowString(shown.GetString()) != text) control->SetWindowText(text.c_str());
}

void InstallationPage::showControl(int id, bool show) {
  if (CWnd* control = GetDlgItem(id)) control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Positions run from 0 to 100, the range that refresh sets on both bars; anything larger is shown
// as full.
void InstallationPage::setBar(int id, std::uint64_t position) {
  ::SendDlgItemMessageW(m_hWnd, id, PBM_SETPOS,
                        static_cast<WPARAM>(std::min<std::uint64_t>(position, 100)), 0);
}

// The control's upper edge in the page's client coordinates, or 0 if the template has no such
// control.
int InstallationPage::topOf(int id) const {
  CWnd* control = GetDlgItem(id);
  if (control == nullptr) return 0;
  RECT rect{};
  control->GetWindowRect(&rect);
  ScreenToClient(&rect);
  return rect.top;
}

// Records where the template puts the two groups, each text as an offset from its bar. With bars
// at 40 and 100 the middle is 70; a caption at 25 has offset -15 and moves to 55 when its group is
// centred.
void InstallationPage::measureLayout() {
  itemTop_ = topOf(kItemBar);
  overallTop_ = topOf(kOverallBar);
  middleTop_ = (itemTop_ + overallTop_) / 2;
  if (CWnd* caption = GetDlgItem(kItemCaption)) {
    RECT rect{};
    caption->GetWindowRect(&rect);
    // Kept because onItem stretches the caption to the bar's width when an item ends and needs
    // this width to shrink it back.
    captionWidth_ = rect.right - rect.left;
  }
  // Emptied first, since refresh can run more than once and would otherwise list the members
  // twice.
  itemGroup_.members.clear();
  for (int id : {kItemCaption, kItemName, kItemCounter}) {
    itemGroup_.members.emplace_back(id, topOf(id) - itemTop_);
  }
  overallGroup_.members.clear();
  for (int id : {kPhaseCaption, kTimeText}) {
    overallGroup_.members.emplace_back(id, topOf(id) - overallTop_);
  }
}

// Moves a bar to the given top and its texts along with it by their offsets; left edges and sizes
// stay. Without the bar nothing in the group is touched.
void InstallationPage::placeGroup(const Group& group, bool show, int top) {
  CWnd* bar = GetDlgItem(group.bar);
  if (bar == nullptr) return;
  bar->ShowWindow(show ? SW_SHOW : SW_HIDE);
  if (topOf(group.bar) != top) {
    RECT rect{};
    bar->GetWindowRect(&rect);
    ScreenToClient(&rect);
    bar->SetWindowPos(nullptr, rect.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  for (const auto& [id, offset] : group.members) {
    CWnd* member = GetDlgItem(id);
    if (member == nullptr) continue;
    RECT rect{};
    member->GetWindowRect(&rect);
    ScreenToClient(&rect);
    member->SetWindowPos(nullptr, rect.left, top + offset, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    member->ShowWindow(show ? SW_SHOW : SW_HIDE);
  }
}

// A hidden group is put back at its own top, so that a later layout finds it there, and the
// remaining group takes the middle. The backup layout also hides the banner and moves the overall
// group up to the item group's place.
void InstallationPage::applyLayout(Layout layout) {
  switch (layout) {
    case LayoutOverallOnly:
      placeGroup(itemGroup_, false, itemTop_);
      placeGroup(overallGroup_, true, middleTop_);
      break;
    case LayoutItemOnly:
      placeGroup(overallGroup_, false, overallTop_);
      placeGroup(itemGroup_, true, middleTop_);
      break;
    case LayoutBoth:
      placeGroup(itemGroup_, true, itemTop_);
      placeGroup(overallGroup_, true, overallTop_);
      break;
    case LayoutBackup:
      placeGroup(itemGroup_, false, itemTop_);
      if (banner_.m_hWnd != nullptr) banner_.ShowWindow(SW_HIDE);
      placeGroup(overallGroup_, true, itemTop_);
      break;
  }
}

// Paints the page and its children at once instead of waiting for the next paint message, for
// example after the cancel question has closed over them.
void InstallationPage::repaintWithParent() {
  ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  if (CWnd* parent = GetParent()) parent->UpdateWindow();
}

// ---- Phases ---------------------------------------------------------------------------

void InstallationPage::showPhase(std::int32_t phase, LPARAM downloads) {
  setText(kTimeText, {});
  setBar(kOverallBar, 0);
  // The layout (none: unchanged), whether 1056 is shown (-1: unchanged) and
  // the caption (null: unchanged).
  struct Row {
    int layout;
    int timeText;
    const char16_t* caption;
  };
  // Starts with nothing to change, so a phase without a case resets the time text and the bar
  // above but keeps layout and caption.
  Row row{-1, -1, nullptr};
  const bool packageDownloads = (downloads & kPackageDownloads) != 0;
  const bool redistDownloads = (downloads & kRedistDownloads) != 0;
  switch (phase) {
    case instlogic::PhaseInstalling:
      // With package downloads both bars are needed, one for the item and one for the whole;
      // without them the overall bar stands alone in the middle.
      row = {packageDownloads ? LayoutBoth : LayoutOverallOnly, 1, u"Installing..."};
      break;
    case instlogic::PhaseCleaningFolders:
      row = {LayoutOverallOnly, -1, u"Cleaning installation folders..."};
      break;
    case instlogic::PhaseDownloadingNewInstaller:
      row = {LayoutItemOnly, 0, u"Downloading installer of the new version..."};
      break;
    case instlogic::PhaseRemovingFeatures:
      row = {-1, 1, u"Removing files..."};
      break;
    case instlogic::PhaseUninstallingProgram:
      row = {LayoutOverallOnly, 1, u"Uninstalling..."};
      break;
    case instlogic::PhaseInstallingRedistributables:
      row = {redistDownloads ? LayoutBoth : LayoutOverallOnly, -1,
             u"Installing redistributables..."};
      break;
    case instlogic::PhaseRemovingOldInstallation:
      row = {LayoutOverallOnly, -1, u"Removing old installation..."};
      break;
    case instlogic::PhaseBackup:
      row = {LayoutBackup, -1, u"Backup in progress..."};
      break;
    case instlogic::PhaseRestore:
      row = {LayoutOverallOnly, -1, u"Restoring backup in progress..."};
      break;
    case instlogic::PhaseRollingBack:
      row = {LayoutOverallOnly, -1, u"Rolling back..."};
      break;
    case instlogic::PhaseCheckingPackages:
      row = {LayoutOverallOnly, -1, u"Checking packages availability..."};
      break;
    default:  // PhaseInstallingFeatures and unknown phases change nothing
      break;
  }
  // The layout has to come first: the time text belongs to the overall group, so placing that
  // group shows or hides it, and the row's own choice must override this.
  if (row.layout >= 0) applyLayout(static_cast<Layout>(row.layout));
  if (row.timeText >= 0) showControl(kTimeText, row.timeText != 0);
  if (row.caption != nullptr) setText(kPhaseCaption, zelutils::translate(row.caption));
  Invalidate(true);
  UpdateWindow();
}

void InstallationPage::postPhase(std::int32_t phase) {
  // The download needs are looked up here and travel with the message, so that showPhase gets them
  // as they were when the phase was reported.
  LPARAM downloads = 0;
  if (installLogic_ != nullptr) {
    // Called from the logic's forward: the logic is alive.
    if (phase == instlogic::PhaseInstalling && installLogic_->needsPackageDownloads()) {
      downloads |= kPackageDownloads;
    }
    if (phase == instlogic::PhaseInstallingRedistributables &&
        installLogic_->needsRedistDownloads()) {
      downloads |= kRedistDownloads;
    }
    // Set before the message goes out, because onItem and onWaiting ask the logic for its phase to
    // choose their texts.
    installLogic_->setPhase(phase);
  }
  if (m_hWnd != nullptr) {
    ::PostMessageW(m_hWnd, kMessagePhase, static_cast<WPARAM>(phase), downloads);
  }
}

// ---- Refresh and the page's steps -----------------------------------------------------

void InstallationPage::refresh() {
  for (int id : {kItemCaption, kItemName, kItemCounter, kPhaseCaption, kTimeText}) {
    setText(id, {});
  }
  // Measured before showPhase, whose layout moves the very controls whose places are read here.
  measureLayout();
  LPARAM downloads = 0;
  if (instlogic::PageInstallationLogic* live = liveLogic()) {
    if (live->needsPackageDownloads()) downloads |= kPackageDownloads;
  }
  showPhase(instlogic::PhaseInstalling, downloads);
  // The range must be set before positions on a scale of 100 mean anything; both bars then start
  // empty.
  for (int bar : {kItemBar, kOverallBar}) {
    ::SendDlgItemMessageW(m_hWnd, bar, PBM_SETRANGE32, 0, 100);
    setBar(bar, 0);
  }
  repaintWithParent();
  // A later refresh must not restart the clock from which onOverall computes the elapsed time.
  if (!refreshed_) {
    startTime_ = std::time(nullptr);
    refreshed_ = true;
  }
  fillBanners();
  centreHorizontally(&banner_);
  WizardPage::refresh();
}

void InstallationPage::fillBanners() {
  if (banner_.m_hWnd == nullptr) return;
  // The list is rebuilt from nothing, so a second call, as after a change of screen class, does
  // not add the banners twice.
  banner_.clear();
  instlogic::PageInstallationLogic* live = liveLogic();
  if (live == nullptr) return;
  bool added = false;
  const std::int32_t kind = bannerScreenKind(kfUiUtils::getScreenClass());
  const std::int32_t count = live->getBannerCount();
  for (std::int32_t i = 0; i < count; ++i) {
    CowString link;
    CowString path = live->getBannerImagePath(i, kind, link);
    // A banner without an image of the screen's kind shows its QVGA one.
    bool qvgaStandIn = false;
    if (path.isEmpty() && kind != core::ScreenQvga) {
      path = live->getBannerImagePath(i, core::ScreenQvga, link);
      qvgaStandIn = !path.isEmpty();
      if (qvgaStandIn) {
        reportQvgaStandIn(getFrame().controller().getInstallData().banner(i)->baseName(), kind);
      }
    }
    // A banner with neither an image of this kind nor a QVGA one is left out; if that holds for
    // all of them, the control is hidden below.
    if (path.isEmpty()) continue;
    banner_.add(path, link, qvgaStandIn);
    added = true;
  }
  if (added) {
    banner_.ShowWindow(SW_SHOW);
    // A negative interval becomes 0 before the cast; -1 would otherwise turn into 4294967295.
    banner_.start(static_cast<UINT>(std::max(live->getBannerInterval(), 0)));
  } else {
    banner_.ShowWindow(SW_HIDE);
  }
}

void InstallationPage::onScreenClassChanged() {
  // Which image a banner shows depends on the screen class, so the paths are fetched again.
  fillBanners();
  WizardPage::onScreenClassChanged();
}

void InstallationPage::checkDialogSize() {
  WizardPage::checkDialogSize();
  if (started_) return;
  if (instlogic::PageInstallationLogic* live = liveLogic()) {
    // Set before the call, so that a size check arriving while start runs cannot start the logic a
    // second time. Without a live logic it stays false and the next check tries again.
    started_ = true;
    live->start();
  }
}

// Cancel is only passed on as a request, and the answer is 1 whether or not a logic is there. The
// user is asked in confirmCancel.
std::int32_t InstallationPage::cancelBlocked() {
  if (instlogic::PageInstallationLogic* live = liveLogic()) live->requestCancel();
  return 1;
}

// ---- The listener (the worker's thread) -----------------------------------------------

void InstallationPage::beginOverall(std::uint64_t totalKb) {
  // No message is posted here; the total serves as the divisor in setOverallDone, and the running
  // status lets onOverall move the bar.
  const std::lock_guard lock(mutex_);
  shared_.overallTotal = totalKb;
  shared_.overallStatus = StatusRunning;
}

void InstallationPage::beginBackupOverall(std::uint64_t totalKb) { beginOverall(totalKb); }

// Turns kilobytes into a percentage: 250 of 1000 gives 25. The inner block releases the lock
// before the message is posted, so the handler does not have to wait for it.
void InstallationPage::setOverallDone(const CowString& text, std::uint64_t doneKb) {
  {
    const std::lock_guard lock(mutex_);
    // Without a total there is nothing to divide by, and the report is dropped.
    if (shared_.overallTotal == 0) return;
    shared_.overallPosition = doneKb * 100 / shared_.overallTotal;
    shared_.itemText = text;
  }
  post(kMessageOverall);
}

// Takes a position that is already a percentage, yet still ignores it until beginOverall has given
// a total.
void InstallationPage::setOverallValue(const CowString& text, std::uint64_t position) {
  {
    const std::lock_guard lock(mutex_);
    if (shared_.overallTotal == 0) return;
    shared_.overallPosition = position;
    shared_.itemText = text;
  }
  post(kMessageOverall);
}

void InstallationPage::finish(bool success, bool changed, bool closeWizard) {
  {
    const std::lock_guard lock(mutex_);
    // Failure outranks the changed flag: finish(false, true, ...) stores StatusFailed, while
    // finish(true, false, ...) stores StatusUnchanged.
    shared_.overallStatus = !success ? StatusFailed : changed ? StatusChanged : StatusUnchanged;
    shared_.closeWizard = closeWizard;
  }
  post(kMessageOverall);
}

// Counts every success as a change and leaves closeWizard as it was.
void InstallationPage::finishSimple(bool success) {
  {
    const std::lock_guard lock(mutex_);
    shared_.overallStatus = success ? StatusChanged : StatusFailed;
  }
  post(kMessageOverall);
}

void InstallationPage::setWaitingForDownload(bool waiting) {
  post(kMessageWaiting, waiting ? 1 : 0);
}

void InstallationPage::setItemProgress(const CowString& name, std::uint64_t bytesDone) {
  {
    const std::lock_guard lock(mutex_);
    shared_.itemDone = bytesDone;
    shared_.itemName = name;
  }
  post(kMessageItem);
}

// Posts nothing itself: the running status waits for the next item message, where onItem resets
// the controls for the new download.
void InstallationPage::beginItem(std::uint64_t totalBytes) {
  const std::lock_guard lock(mutex_);
  shared_.itemTotal = totalBytes;
  shared_.itemStatus = StatusRunning;
}

void InstallationPage::endItem(bool failed) {
  {
    const std::lock_guard lock(mutex_);
    // StatusChanged stands for a completed download here; onItem picks its closing caption from
    // it.
    shared_.itemStatus = failed ? StatusFailed : StatusChanged;
  }
  post(kMessageItem);
}

void InstallationPage::setSecondsRemaining(std::uint32_t seconds) {
  {
    const std::lock_guard lock(mutex_);
    shared_.secondsRemaining = seconds;
  }
  post(kMessageRemaining);
}

void InstallationPage::beginValidation() { post(kMessageValidation, 1); }

void InstallationPage::endValidation() { post(kMessageValidation, 0); }

void InstallationPage::beginRedistributables(std::int32_t count) {
  {
    const std::lock_guard lock(mutex_);
    shared_.redistributableCount = count;
    shared_.overallPosition = 0;
    shared_.itemText = CowString();
  }
  // The phase is stored before the message is posted, so that handlers already find it. The
  // download flag travels in wParam here, whereas kMessagePhase carries it in lParam.
  if (installLogic_ != nullptr) installLogic_->setPhase(instlogic::PhaseInstallingRedistributables);
  post(kMessageRedistributables,
       installLogic_ != nullptr && installLogic_->needsRedistDownloads() ? kRedistDownloads : 0);
}

// Takes the first half of a redistributable's share and stepRedistributable the second. With a
// count of 4 each half is 100 / 8 = 12, so all eight halves add up to 96; rounding down keeps the
// sum from passing 100.
void InstallationPage::setRedistributable(const CowString& name) {
  {
    const std::lock_guard lock(mutex_);
    // Without a count (none, or no begin) there is no step to take.
    if (shared_.redistributableCount > 0) {
      shared_.overallPosition +=
          100 / (2 * static_cast<std::uint64_t>(shared_.redistributableCount));
    }
    shared_.itemText = name;
  }
  post(kMessageRedistributable);
}

void InstallationPage::stepRedistributable() {
  {
    const std::lock_guard lock(mutex_);
    if (shared_.redistributableCount > 0) {
      shared_.overallPosition +=
          100 / (2 * static_cast<std::uint64_t>(shared_.redistributableCount));
    }
    // Makes the next item message count as the start of a new download, so onItem brings back the
    // caption and the counter.
    shared_.itemStatus = StatusRunning;
  }
  post(kMessageOverallStep);
}

void InstallationPage::updateOverall() { post(kMessageOverallStep); }

void InstallationPage::setPhase(std::int32_t phase) { postPhase(phase); }

void InstallationPage::keepOnTop(std::uint32_t /*first*/, std::uint32_t /*second*/) {}

// Unlike setOverallValue, this needs no total, and its message moves the bar without looking at
// the overall status.
void InstallationPage::setOverallPosition(const CowString& text, std::uint64_t position) {
  {
    const std::lock_guard lock(mutex_);
    shared_.overallPosition = position;
    shared_.itemText = text;
  }
  post(kMessagePosition);
}

void InstallationPage::confirmCancel() {
  instlogic::PageInstallationLogic* live = installLogic_;
  if (live == nullptr) return;
  const instlogic::InstallerOptions& options = getFrame().options();
  // The question speaks of a backup only if one was requested and the update is not to a new
  // version.
  const bool backup = options.createBackup && options.updateMode != instlogic::UpdateModeNewVersion;
  // Messages can still be handled while the box is open; this flag makes onOverall hold back an
  // end that arrives in the meantime.
  cancelQuestionOpen_ = true;
  const std::int32_t answer = showMessageBox(
      m_hWnd,
      zelutils::translate(backup ? u"Are you sure you want to abort the backup process?"
                                 : u"Are you sure you want to abort installation?"),
      getAppTitle(getFrame().controller(), true), MB_YESNO | MB_ICONQUESTION);
  cancelQuestionOpen_ = false;
  if (answer == IDYES) {
    live->cancelInstallation();
  } else {
    repaintWithParent();
    live->resumeInstallation();
  }
  // An end held back during the question left its status unhandled, so posting the message again
  // lets onOverall carry it out now.
  if (finishPending_) {
    finishPending_ = false;
    post(kMessageOverall);
  }
}

// ---- Handlers (the user-interface thread) ---------------------------------------------

void InstallationPage::onOverall() {
  std::int32_t status = StatusHandled;
  std::uint64_t position = 0;
  bool closeWizard = false;
  {
    const std::lock_guard lock(mutex_);
    // Everything is copied in one locked step, so that status, position and closeWizard belong
    // together; the controls and boxes below are used without the lock.
    status = shared_.overallStatus;
    position = shared_.overallPosition;
    closeWizard = shared_.closeWizard;
    // While the cancel question is open the end waits for its answer: the
    // frame must not replace the page under its box.
    if ((status == StatusChanged || status == StatusUnchanged || status == StatusFailed) &&
        !cancelQuestionOpen_) {
      // Claims the end: a second overall message then finds it handled and cannot trigger Next or
      // close the frame again.
      shared_.overallStatus = StatusHandled;
    }
  }
  if (status != StatusRunning && status != StatusChanged && status != StatusUnchanged &&
      status != StatusFailed) {
    return;
  }
  // The end shows the last position too: reports posted before it are
  // read after it and find the status handled.
  setBar(kOverallBar, position);
  if (status == StatusRunning) return;
  if (cancelQuestionOpen_) {
    finishPending_ = true;
    return;
  }
  if (getFrame().options().takeTimes) {
    const auto elapsed = static_cast<std::int64_t>(std::time(nullptr) - startTime_);
    AfxMessageBox(zelutils::formatString(u"Elapsed: %I64d", elapsed).c_str());
  }
  if (closeWizard) {
    // No end page follows: a run refused for a reason says it here.
    const CowString reason = getFrame().controller().getFailureReason();
    if (status == StatusFailed && !reason.isEmpty()) {
      showMessageBox(m_hWnd, reason, getAppTitle(getFrame().controller(), true),
                     MB_OK | MB_ICONERROR);
    }
    // The frame's result is 2 after a failure and 1 for both kinds of success.
    getFrame().EndDialog(status == StatusFailed ? 2 : 1);
  } else {
    // Posted rather than called, so this handler has returned before the frame moves on from the
    // page.
    getFrame().PostMessage(kMessageWizardNext, 0, 0);
  }
}

void InstallationPage::onItem() {
  std::int32_t status = StatusHandled;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  CowString name;
  {
    const std::lock_guard lock(mutex_);
    status = shared_.itemStatus;
    // The first message of an item moves it to progress, so the controls are reset once per item;
    // an end is likewise shown once.
    if (status == StatusRunning) shared_.itemStatus = StatusProgress;
    if (status == StatusChanged || status == StatusFailed) shared_.itemStatus = StatusHandled;
    done = shared_.itemDone;
    total = shared_.itemTotal;
    name = shared_.itemName;
  }
  if (status == StatusRunning) {
    // A new item after a finished one: the caption back to its own width
    // and the name shown again.
    if (CWnd* caption = GetDlgItem(kItemCaption); caption != nullptr && captionWidth_ > 0) {
      RECT rect{};
      caption->GetWindowRect(&rect);
      caption->SetWindowPos(nullptr, 0, 0, captionWidth_, rect.bottom - rect.top,
                            SWP_NOMOVE | SWP_NOZORDER);
    }
    setText(kItemCaption, zelutils::translate(u"Downloading..."));
    setText(kItemName, {});
    setText(kItemCounter, {});
    showControl(kItemCounter, true);
    showControl(kItemName, true);
    setBar(kItemBar, 0);
    // Falls into the progress branch, because the message that starts an item already carries its
    // first figures.
    status = StatusProgress;
  }
  if (status == StatusProgress) {
    setBar(kItemBar, itemBarPosition(done, total));
    // Bytes are divided by 1048576 for display: 1572864 of 3145728 reads "1.50 MB/3.00 MB".
    setText(kItemCounter,
            zelutils::formatString(u"%.2f MB/%.2f MB", static_cast<double>(done) / 1048576.0,
                                   static_cast<double>(total) / 1048576.0));
    const bool redistributables =
        installLogic_ != nullptr &&
        installLogic_->getPhase() == instlogic::PhaseInstallingRedistributables;
    // While redistributables are installed the name goes to the time text's place and its usual
    // control is hidden.
    if (redistributables) {
      showControl(kItemName, false);
      setText(kTimeText, name);
    } else {
      setText(kItemName, name);
    }
  } else if (status == StatusChanged || status == StatusFailed) {
    // The bar is filled after a failure too; only the caption tells the two ends apart.
    setBar(kItemBar, 100);
    showControl(kItemCounter, false);
    showControl(kItemName, false);
    CWnd* caption = GetDlgItem(kItemCaption);
    CWnd* bar = GetDlgItem(kItemBar);
    if (caption != nullptr && bar != nullptr) {
      RECT barRect{};
      bar->GetWindowRect(&barRect);
      RECT rect{};
      caption->GetWindowRect(&rect);
      // With name and counter hidden, the caption may take the bar's full width for its closing
      // text. SWP_NOMOVE makes the zero coordinates irrelevant.
      caption->SetWindowPos(nullptr, 0, 0, barRect.right - barRect.left, rect.bottom - rect.top,
                            SWP_NOMOVE | SWP_NOZORDER);
    }
    setText(kItemCaption, zelutils::translate(status == StatusChanged ? u"Download completed"
                                                                      : u"Download failed"));
  }
}

void InstallationPage::onWaiting(bool waiting) {
  const bool redistributables =
      installLogic_ != nullptr &&
      installLogic_->getPhase() == instlogic::PhaseInstallingRedistributables;
  // When the wait is over the caption has to be rebuilt from the logic's phase, since the message
  // says only that waiting ended.
  setText(kPhaseCaption, zelutils::translate(waiting            ? u"Waiting for download..."
                                             : redistributables ? u"Installing redistributables..."
                                                                : u"Installing..."));
}

void InstallationPage::onValidation(bool validating) {
  setText(kPhaseCaption, zelutils::translate(validating ? u"Validating..." : u"Installing..."));
  // A remaining time is not shown during validation and comes back with the end of it.
  showControl(kTimeText, !validating);
}

void InstallationPage::onRemaining() {
  std::uint32_t seconds = 0;
  {
    const std::lock_guard lock(mutex_);
    seconds = shared_.secondsRemaining;
  }
  setText(kTimeText, remainingTimeText(seconds));
}

bool InstallationPage::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  std::uint64_t position = 0;
  CowString itemText;
  // Only these three messages use the position directly; the others take what they need under the
  // lock in their own handlers.
  if (message == kMessagePosition || message == kMessageOverallStep ||
      message == kMessageRedistributable) {
    const std::lock_guard lock(mutex_);
    position = shared_.overallPosition;
    itemText = shared_.itemText;
  }
  switch (message) {
    case kMessageOverall:
      onOverall();
      break;
    case kMessageItem:
      onItem();
      break;
    case kMessageWaiting:
      onWaiting(wParam != 0);
      break;
    case kMessageValidation:
      onValidation(wParam != 0);
      break;
    case kMessageRemaining:
      onRemaining();
      break;
    case kMessagePosition:
    // The bar shows the newest stored position, not the one at posting time, so queued messages
    // may draw the same value again.
    case kMessageOverallStep:
      setBar(kOverallBar, position);
      break;
    case kMessageRedistributable:
      setBar(kOverallBar, position);
      setText(kTimeText, itemText);
      break;
    case kMessageRedistributables:
      showPhase(instlogic::PhaseInstallingRedistributables, static_cast<LPARAM>(wParam));
      // The phase's row leaves the time text to the layout; it must be visible here, because the
      // redistributables' names are written into it.
      showControl(kTimeText, true);
      break;
    case kMessagePhase:
      showPhase(static_cast<std::int32_t>(wParam), lParam);
      break;
    default:
      return WizardPage::onMessage(message, wParam, lParam, result);
  }
  // The page's own messages end here with result 0; all others have gone to the base.
  result = 0;
  return true;
}

}  // namespace installer
