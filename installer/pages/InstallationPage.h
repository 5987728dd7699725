// The installation page (kind 11): the progress of the installation worker.
// A phase caption, an item group (the file or package being downloaded or
// copied, with its own bar and a "MB of MB" counter), the overall bar with
// the remaining time, and the install data's rotating banners. Back and Next
// are hidden; the end of the run moves the wizard on (or ends it).
//
// The worker reports through InstallProgressListener. Every report only
// stores under the page's lock and posts a message to the page; the
// handlers, on the user-interface thread, read under the same lock and
// update the controls. No report waits for the user-interface thread, which
// may be joining the worker.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "installer/dialogs/BannerCtrl.h"
#include "installer/wizard/WizardPage.h"
#include "instlogic/wizard/InstallProgressListener.h"

namespace instlogic {
class PageInstallationLogic;
}

namespace installer {

class InstallationPage : public WizardPage, public instlogic::InstallProgressListener {
 public:
  using CowString = zelutils::CowString;
  static constexpr kfUiUtils::TemplateIdSet kTemplates{{1, 114}, {1, 113}, {1, 115}, {1, 111}};

  // The page's messages (the worker's reports, posted).
  static constexpr UINT kMessageOverall = WM_USER + 1000;
  static constexpr UINT kMessageItem = WM_USER + 1005;
  static constexpr UINT kMessageWaiting = WM_USER + 1010;     // wParam: waiting
  static constexpr UINT kMessageValidation = WM_USER + 1015;  // wParam: validating
  static constexpr UINT kMessageRemaining = WM_USER + 1020;
  static constexpr UINT kMessagePosition = WM_USER + 1025;
  static constexpr UINT kMessageRedistributable = WM_USER + 1030;
  static constexpr UINT kMessageRedistributables = WM_USER + 1035;
  static constexpr UINT kMessageOverallStep = WM_USER + 1040;
  // wParam: the phase; lParam: kPackageDownloads | kRedistDownloads, the
  // downloads that phase shows beside the overall progress.
  static constexpr UINT kMessagePhase = WM_USER + 1045;
  static constexpr LPARAM kPackageDownloads = 1;
  static constexpr LPARAM kRedistDownloads = 2;

  // Registers the page as the logic's listener.
  InstallationPage(instlogic::PageLogic* logic, InstallerWizardDlg& frame);
  ~InstallationPage() override;

  // ---- WizardPage
  void refresh() override;
  void beforeDestroy() override;
  bool isNextEnabled() override { return false; }
  bool isBackEnabled() override { return false; }
  bool isNextVisible() override { return false; }
  bool isBackVisible() override { return false; }
  // Asks the logic to cancel (it pauses the run and has the page ask); the
  // frame never asks or closes by itself.
  std::int32_t cancelBlocked() override;
  // The page is on screen: the installation starts (once).
  void checkDialogSize() override;
  void onScreenClassChanged() override;
  bool OnInitDialog() override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "InstallationPage"; }

  // ---- InstallProgressListener
  void beginOverall(std::uint64_t totalKb) override;
  void setOverallDone(const CowString& text, std::uint64_t doneKb) override;
  void finish(bool success, bool changed, bool closeWizard) override;
  void confirmCancel() override;
  void setWaitingForDownload(bool waiting) override;
  void setItemProgress(const CowString& name, std::uint64_t bytesDone) override;
  void beginItem(std::uint64_t totalBytes) override;
  void endItem(bool failed) override;
  void setSecondsRemaining(std::uint32_t seconds) override;
  void beginValidation() override;
  void beginRedistributables(std::int32_t count) override;
  void setRedistributable(const CowString& name) override;
  void stepRedistributable() override;
  void updateOverall() override;
  void endValidation() override;
  void setPhase(std::int32_t phase) override;
  void keepOnTop(std::uint32_t first, std::uint32_t second) override;
  void setOverallPosition(const CowString& text, std::uint64_t position) override;
  void beginBackupOverall(std::uint64_t totalKb) override;
  void setOverallValue(const CowString& text, std::uint64_t position) override;
  void finishSimple(bool success) override;

  BannerCtrl& banner() { return banner_; }

 private:
  // Statuses of the overall run and of the item.
  enum Status : std::int32_t {
    StatusRunning = 0,  // the item: new
    StatusProgress = 1,
    StatusChanged = 2,  // the item: completed
    StatusUnchanged = 3,
    StatusFailed = 4,
    StatusHandled = 5,
  };
  enum Layout { LayoutOverallOnly, LayoutItemOnly, LayoutBoth, LayoutBackup };

  // What the reports store, guarded by mutex_.
  struct Shared {
    std::uint64_t overallPosition = 0;  // percent
    std::uint64_t overallTotal = 0;     // KB
    std::int32_t overallStatus = StatusHandled;
    bool closeWizard = false;
    std::uint64_t itemDone = 0;   // bytes
    std::uint64_t itemTotal = 0;  // bytes
    std::int32_t itemStatus = StatusHandled;
    std::int32_t redistributableCount = 0;
    CowString itemText;
    CowString itemName;
    std::uint32_t secondsRemaining = 0xFFFFFFFF;
  };
  // A bar and the other members of its group with their offsets from it.
  struct Group {
    int bar;
    std::vector<std::pair<int, int>> members;
  };

  instlogic::PageInstallationLogic* liveLogic() const;
  // The phase is stored in the logic at once; the controls follow on the
  // user-interface thread.
  void postPhase(std::int32_t phase);
  void showPhase(std::int32_t phase, LPARAM downloads);
  void placeGroup(const Group& group, bool show, int top);
  void applyLayout(Layout layout);
  void measureLayout();
  void fillBanners();
  // Posts a message to the page (any thread).
  void post(UINT message, WPARAM wParam = 0) const;

  void onOverall();
  void onItem();
  void onWaiting(bool waiting);
  void onValidation(bool validating);
  void onRemaining();
  void setBar(int id, std::uint64_t position);
  void setText(int id, const CowString& text);
  void showControl(int id, bool show);
  int topOf(int id) const;
  // The page and its parent repainted at once.
  void repaintWithParent();

  instlogic::PageInstallationLogic* installLogic_;
  BannerCtrl banner_;
  mutable std::mutex mutex_;
  Shared shared_;
  // User-interface thread only.
  Group itemGroup_{1052, {}};
  Group overallGroup_{1051, {}};
  int itemTop_ = 0;
  int overallTop_ = 0;
  int middleTop_ = 0;
  int captionWidth_ = 0;  // the item caption's own width
  std::time_t startTime_ = 0;
  bool refreshed_ = false;
  bool started_ = false;
  bool cancelQuestionOpen_ = false;
  bool finishPending_ = false;
};

// The remaining-time text: empty for no estimate (0xFFFFFFFF, and any value
// from 0x80000000 on, which no real estimate reaches); seconds up to 60,
// else whole minutes.
zelutils::CowString remainingTimeText(std::uint32_t seconds);
// The item bar's position: done against total in KiB steps, 0 below one
// KiB, at most 100.
std::uint64_t itemBarPosition(std::uint64_t done, std::uint64_t total);

}  // namespace installer
