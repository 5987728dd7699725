// The wizard frame: the modal, full-screen dialog of a run with windows. It
// holds one page at a time (made by makeWizardPage for the controller's
// current page kind), moves on and back when its page posts Next or Back,
// shows the boxes other threads hand to it (0xA3B9), offers the title-bar
// menu (Minimize, Use Proxy Settings, About, Exit) and keeps its caption.
// Kinds without a page pass by themselves in the direction of travel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "installer/wizard/WizardPage.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/InstallerOptions.h"
#include "kfUiUtils/dialogs/DlgBase.h"

namespace installer {

// The frame's template (QVGA; the other classes' are not among the
// resources), its window class and the program's icon.
inline constexpr UINT kWizardFrameTemplate = 108;
inline constexpr kfUiUtils::TemplateIdSet kWizardFrameTemplates{
    {1, 106}, {1, 105}, {1, kWizardFrameTemplate}, {1, 107}};
inline constexpr UINT kApplicationIcon = 190;

// The title-bar menu's commands.
inline constexpr UINT kCommandMinimize = 40100;
inline constexpr UINT kCommandUseProxy = 40101;
inline constexpr UINT kCommandAbout = 57664;  // ID_APP_ABOUT, the application's

// The frame's window class, registered on first use.
void registerWizardFrameClass();

class InstallerWizardDlg : public kfUiUtils::CDlgBase {
 public:
  InstallerWizardDlg(const instlogic::InstallerOptions& options,
                     instlogic::InstallerController& controller, CWnd* parent = nullptr);
  ~InstallerWizardDlg() override;

  instlogic::InstallerController& controller() const { return controller_; }
  const instlogic::InstallerOptions& options() const { return options_; }

  // Replaces the page by the one of the controller's current kind. A kind
  // without a page passes by itself: its logic's automatic step, then Next
  // (or Back when the frame came back to it).
  void createCurrentPage();
  // The caption: the title with " (step)" when the run shows steps.
  void updateTitle();
  // The title-bar menu's entries, then updateTitle (after a language change).
  void rebuildTitleMenu();
  // The end page's tick on the title bar's cancel button.
  void showTickButton();
  // Asks where the newer installer the bulletin offers is to be stored (a
  // suitable storage is taken without asking) and switches the run to its
  // download; false when there is none, no place for it, or the user gives
  // up. The boxes are owned by the page.
  bool saveNewVersionInstaller(CWnd& page);

  // The page shown, or null (between two pages).
  WizardPage* currentPage() const { return page_.get(); }
  // The page's window, readable from any thread; null without a page.
  HWND currentPageWindow() const { return pageWindow_.load(); }
  // Whether the frame asked for its end; Next and Back are ignored after it.
  bool isEnding() const { return ending_; }

  // ---- Toolkit and class library
  INT_PTR DoModal() override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void checkDialogSize() override;
  // A new screen class (the screen turned): the frame takes the whole screen
  // again; its WM_SIZE does the rest.
  void onScreenClassChanged() override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "InstallerWizardDlg"; }

 private:
  // Whether Next or Back from the page is taken now: not while the wizard
  // ends, nor before the current page was shown.
  bool acceptsPageStep();
  void onNext();
  void onBack();
  // Next on the end page: the wizard ends, with result 1 when the
  // installation finished (with or without changes) and, in the new-version
  // mode, the new installer started; else 2.
  void finishOnEndPage();
  // Step 1 of a page switch: the old page's beforeDestroy, window and object.
  void destroyPage();
  // Ends the modal run with the result (1 through OnOK, else OnCancel's 2).
  void endWizard(bool succeeded);
  void onUserMessage(WPARAM kind, LPARAM text);
  void onSize(int width, int height);
  void toggleUseProxy();

  instlogic::InstallerOptions options_;
  instlogic::InstallerController& controller_;
  std::unique_ptr<WizardPage> page_;
  std::atomic<HWND> pageWindow_{nullptr};
  HICON icon_ = nullptr;
  bool ending_ = false;
  // The direction of the last switch: a kind without a page passes on in it.
  bool movingBack_ = false;
  // The frame's last size (0 x 0 before the first).
  SIZE storedSize_{0, 0};
};

}  // namespace installer
