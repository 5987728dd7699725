// The base of every page the wizard frame shows: a child property page with a
// title line (1006) and the Back (1008) and Next (1009) buttons on its bottom
// line. It holds the page's logic, which the controller owns and replaces at
// every page switch, and turns a click on Back or Next into WM_USER+952 or
// WM_USER+951 to the frame. Each page overrides the virtual operations to give
// its buttons texts, visibility and enabling, and to decide what a click does.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "instlogic/wizard/PageLogic.h"
#include "kfUiUtils/controls/ZelButton.h"
#include "kfUiUtils/dialogs/PropPgDlgBase.h"
#include "shim/mfc/Controls.h"
#include "zelutils/zeltext/CowString.h"

namespace installer {

class InstallerWizardDlg;

// The messages a page posts to the frame (both parameters 0).
inline constexpr UINT kMessageWizardNext = WM_USER + 951;  // 0x7B7
inline constexpr UINT kMessageWizardBack = WM_USER + 952;  // 0x7B8

// The controls every page template has.
inline constexpr int kPageTitleId = 1006;
inline constexpr int kPageBackId = 1008;
inline constexpr int kPageNextId = 1009;

class WizardPage : public kfUiUtils::CPropPgDlgBase {
 public:
  using CowString = zelutils::CowString;

  // The logic is the controller's live one for the page's kind; the frame is
  // the page's parent.
  WizardPage(instlogic::PageLogic* logic, const kfUiUtils::TemplateIdSet& templates,
             InstallerWizardDlg& frame);
  ~WizardPage() override;

  // ---- What pages override, in this order
  // Title font and text, the buttons' visibility, enabling and texts, then
  // the whole page invalidated.
  virtual void refresh();
  // Runs before the frame destroys the page.
  virtual void beforeDestroy() {}
  virtual bool isNextEnabled() { return true; }
  virtual bool isBackEnabled() { return true; }
  // "Next", but on the last page before the installation page (kinds
  // without a page between pass unseen) the run it starts: "Install",
  // "Uninstall" or "Repair".
  virtual CowString getNextText();
  virtual CowString getBackText();
  virtual CowString getTitleText() { return CowString(); }
  virtual bool isNextVisible() { return true; }
  virtual bool isBackVisible() { return true; }
  // Not 0: the frame's Cancel does nothing.
  virtual std::int32_t cancelBlocked() { return 0; }
  // A click on Back or Next goes on to the frame only on true.
  virtual bool onBack() { return true; }
  virtual bool onNext() { return true; }
  // Whether a confirmed Cancel ends the wizard.
  virtual bool closeOnCancel() { return true; }
  // Backspace: a click on Back when it is shown and enabled (eaten), else
  // passed on (0).
  virtual int onBackspaceKey();

  // ---- The toolkit's and the class library's operations
  void DoDataExchange(CDataExchange* exchange) override;
  bool OnInitDialog() override;
  // The focused push button of the page (Back, a page's own button), where
  // the focus frame stands, else Next, when it is shown and enabled; the key
  // is always eaten.
  int onEnterKey() override;
  // The page follows the screen's new class: resized to the screen, then
  // laid out from the class's template.
  void onScreenClassChanged() override;
  bool OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // The page has been shown (the toolkit's first timer after its creation,
  // which runs once what was queued before, taps and paints, is done). The
  // focus the page gave Back, its first control, goes on to Next.
  void checkDialogSize() override;
  const char* runtimeClassName() const override { return "WizardPage"; }

  // ---- For the frame and the pages
  // The page's logic while it is still the controller's live one; null once
  // the controller replaced it (during a page switch), so a page reaches the
  // logic only through this and does nothing on null.
  instlogic::PageLogic* logic() const;
  // The same as the page's own logic class (null as above, or for a logic of
  // another class).
  template <class Logic>
  Logic* logicAs() const {
    return dynamic_cast<Logic*>(logic());
  }
  InstallerWizardDlg& getFrame() const { return frame_; }
  // Until the page has been shown (isShown) a click on Back or Next is not
  // the user's answer to this page (a tap meant for the page before,
  // arriving during the switch) and does nothing; the toolkit's guard of
  // presses keeps the second tap of a double tap, or a second Return, from
  // acting on it for the double-tap time after that.
  // The template id chosen for the screen class at construction.
  UINT pageTemplateId() const { return pageTemplateId_; }
  // The page's window (the frame places it below its title bar).
  bool createWindow();

  // Loads the set's bitmap of the screen class from the program's module
  // (kfUiUtils::loadBitmapOfClass) into the static control (STM_SETIMAGE)
  // and shows the control with the show command.
  void showBitmap(CWnd& control, const kfUiUtils::BitmapSet& bitmaps, int showCommand);
  // Centres the control horizontally in the page, keeping its top and size.
  void centreHorizontally(CWnd* control);
  // The toolkit's box: without an owner with its automatic owner, else owned
  // by that window with default options. The button pressed.
  static std::int32_t showMessageBox(HWND owner, const CowString& text, const CowString& caption,
                                     std::uint32_t style);

 protected:
  // Backspace (onBackspaceKey), then the toolkit's keys.
  bool preTranslateInput(MSG* message) override;

  CStatic title_;
  kfUiUtils::CZelButton next_;
  kfUiUtils::CZelButton back_;

 private:
  // Step 3 of refresh: the two buttons.
  void refreshButtons();
  // Posts a click of the button to the page when it is there, shown and
  // enabled.
  bool clickIfActive(kfUiUtils::CZelButton& button, int id);

  UINT pageTemplateId_;
  instlogic::PageLogic* logic_;
  // The bitmaps showBitmap loaded, freed with the page.
  std::vector<HBITMAP> bitmaps_;
  InstallerWizardDlg& frame_;
};

}  // namespace installer
