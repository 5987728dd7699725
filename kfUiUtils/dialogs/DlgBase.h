// The base of every dialog of the program: one template per screen class, the
// title bar drawn into its top, the painter's background and control colours,
// the wrapping of plain child controls, a key map that turns hardware keys
// into virtual operations, the count of open child dialogs (an end waits for
// the last of them), the window stack, and a one-shot timer that runs once
// the dialog is on screen.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kfUiUtils/dialogs/DlgPainter.h"
#include "kfUiUtils/dialogs/Titlebar.h"
#include "kfUiUtils/dialogs/ToolkitMessages.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "kfutils/WindowsEventSink.h"
#include "shim/mfc/Dialog.h"
#include "zelutils/zeltext/CowString.h"

namespace kfUiUtils {

struct MessageBoxOptions;

class CDlgBase : public CDialog, public ScreenPolicy {
 public:
  // Picks the template of the current screen class (its QVGA member when the
  // resources lack it) and tells the parent it has one more open child.
  CDlgBase(const TemplateIdSet& templates, CWnd* parent, bool counted);
  ~CDlgBase() override;

  // ---- Title-bar options (read at initialisation)
  void showOkButtonOnly();
  void useCloseButton() {
    closeStyle_ = true;
    backStyle_ = false;
  }
  void hideBackButton() { backStyle_ = false; }
  void hideHomeButton() {
    homeFlag_ = false;
    homeWhenNested_ = false;
  }
  void hideTitleMenu() { menuFlag_ = false; }
  void hideCaption() { captionFlag_ = false; }
  void keepOffWindowStack() { offStack_ = true; }
  void setFullScreenAllowed(bool allowed) { fullScreenAllowed_ = allowed; }
  bool isFullScreenAllowed() const override { return fullScreenAllowed_; }
  // On a non-standard screen, and for a template that does not fit its place
  // as it is: the resources keep the QVGA members only, which are too large
  // for a narrower screen and too small for a larger one at a lower
  // resolution, and a member of the class may be drawn for another
  // resolution than the screen's.
  bool laysTemplateOutForScreen() const override;
  void setTapOpensKeyboard(bool opens) { tapOpensKeyboard_ = opens; }
  void setOkHomeGoesHome(bool goes) { okHomeGoesHome_ = goes; }
  // After creation: a button with command 50073 in that item.
  void addExtraTitleButton(char letter);

  // ---- Title-bar menu (item 'A')
  void appendTitleMenuItem(const char16_t* text, UINT command);
  void appendTitleMenuSeparator();
  void removeTitleMenuItem(int position);
  int findTitleMenuItem(UINT command) const;
  bool checkTitleMenuItem(UINT command, bool check);
  Titlebar& getTitleBar() { return titlebar_; }
  // The window text and, with the caption shown, the caption.
  void setCaption(const char16_t* text);

  // ---- Child controls by id (a missing one is logged; 0 is answered)
  CWnd* getDlgItemChecked(int id, bool report) const;
  bool getItemTextString(int id, zelutils::CowString& text) const;
  int getItemText(int id, char16_t* buffer, int size) const;
  bool enableItem(int id, bool enable);
  bool showItem(int id, bool show);
  int sendGetCheck(int id) const;
  bool focusItem(int id);
  void setItemTextQuiet(int id, const char16_t* text);
  bool hideItems(const int* ids, int count);
  void ddxTextCopy(CDataExchange* exchange, int id, const zelutils::CowString& text);
  // A toolkit message box owned by this dialog; the button pressed.
  std::int32_t messageBox(const zelutils::CowString& text, const zelutils::CowString& caption,
                          std::uint32_t style, const MessageBoxOptions& options);

  // ---- The guard of presses
  // One rule for every way of pressing what acts: a tap on a button of the
  // dialog (a push or toggle button, the title bar's among them) and the
  // keys that press one (Return and Escape; Space and Backspace unless a
  // text field has the focus) act only from the platform's double-tap time
  // (GetDoubleClickTime, on the replaceable clock) after the dialog was
  // shown. An earlier press is the second of a double tap or key meant for
  // what stood there before (the page before, the frame under a box): it is
  // eaten before anything sees it, and so is the release of a key whose
  // press was eaten. A later press acts at once.
  // Whether the dialog was shown: its one-shot timer after creation ran,
  // which comes once the input and paints queued before it were handled.
  bool isShown() const { return shown_; }
  // Whether a press that began at that time (a message time, on
  // GetTickCount's scale) acts.
  bool pressActsAt(DWORD pressTime) const;
  // How long from now until a press acts (0 once it does).
  std::uint32_t millisecondsBeforePressesAct() const;

  // ---- State
  int resultCode() const { return resultCode_; }
  int openChildren() const { return openChildren_; }
  int pendingEnd() const { return pendingEnd_; }
  bool ctrlHeld() const { return ctrlHeld_; }
  std::int32_t screenClass() const { return screenClass_; }
  HINSTANCE resourceInstance() const { return resourceInstance_; }
  const TemplateIdSet& templateIds() const { return templates_; }
  HWND lastKeyboardEdit() const { return lastKeyboardEdit_; }
  int depthAtInit() const { return depthAtInit_; }
  std::shared_ptr<kfutils::WindowsEventSink> eventSink() const { return sink_; }
  DlgPainter* painter() const { return painter_.get(); }

  // ---- The forty operations derived dialogs override, in their order
  virtual void trimTitleMenu(int first, int keep);
  virtual void updateKeyboardIndicator();
  virtual int onF1Key() { return 0; }
  virtual int onF2Key() { return 0; }
  virtual int onF3Key() { return 0; }
  virtual int onF4Key() { return 0; }
  virtual int onF5Key() { return 0; }
  virtual int onF6Key() { return 0; }
  virtual int onF7Key() { return 0; }
  virtual int onF8Key() { return 0; }
  virtual int onF9Key() { return 0; }
  virtual int onEnterKey();
  // Presses the title bar's close (or back) button, else its OK, unless it is
  // disabled: every dialog with a way out closes on Escape, also while a
  // control that takes every key (a multi-line edit) has the focus. 0
  // without either.
  virtual int onEscapeKey();
  virtual int onUpKey() { return 0; }
  virtual int onDownKey() { return 0; }
  virtual int onLeftKey() { return 0; }
  virtual int onRightKey() { return 0; }
  virtual int onSpare1() { return 0; }
  virtual int onSpare2() { return 0; }
  virtual int onUpKeyUp() { return 0; }
  virtual int onDownKeyUp() { return 0; }
  virtual int onLeftKeyUp() { return 0; }
  virtual int onRightKeyUp() { return 0; }
  virtual int onCtrlUpKey();
  virtual int onCtrlDownKey();
  virtual int onCtrlAddKeyUp() { return 0; }
  virtual int onCtrlSubtractKeyUp() { return 0; }
  virtual int onSpare3() { return 0; }
  virtual void onScreenClassChanged();
  virtual void onMessage41833(WPARAM /*wParam*/, LPARAM /*lParam*/) {}
  virtual void checkDialogSize();
  virtual void onCommand50073() {}
  virtual int onResume() { return 1; }
  virtual bool hasDialogParent();
  virtual bool stretchOnOddScreen() { return true; }
  virtual SIZE getRequiredSize();
  virtual void onTitleMenuButton();
  virtual void onHomeButton();
  virtual void onControlsWrapped() {}
  virtual int getDialogKind() { return 2; }
  // Nobody sees the screen any more (loseScreen), told once to each dialog:
  // to the top-level ones open then, and to every dialog shown afterwards
  // (a page too). The dialog ends as its close would: by its Cancel command
  // (the close cross); a page hands it to its parent; a message box answers
  // as one nobody sees.
  virtual void onScreenLost();

  // ---- The class library's operations
  INT_PTR DoModal() override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  // The wait cursor's hook, the guard of presses, then preTranslateInput:
  // dialogs take their input there, so that none sees a press the guard
  // eats.
  bool PreTranslateMessage(MSG* message) final;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void PostNcDestroy() override {}
  const char* runtimeClassName() const override { return "CDlgBase"; }

 protected:
  // The key map, then the class library's dialog keys and the soft
  // keyboard's tap; true eats the message.
  virtual bool preTranslateInput(MSG* message);
  // Steps shared with the property page.
  void createEventSink();
  void startShownTimer() { SetTimer(kTimerDialogShown, 0); }
  // The template of the class reloaded and the controls moved to it.
  void relayoutForClass(bool stretch);
  void setScreenClassValue(std::int32_t screenClass) { screenClass_ = screenClass; }
  // Whether the template, in the dialog's pixels, fits the screen (a page:
  // its window) as it is (DlgUtils' templateFits).
  bool templateFitsItsPlace(UINT id) const;
  // The nearest ancestor the class library knows (null: none), and Home
  // posted on to it.
  HWND homeReceiver() const;
  static void passHomeOn(HWND receiver);
  // The pending end, or 0.
  void setPendingEnd(int end) { pendingEnd_ = end; }
  void paintTitlebar();
  bool eraseBackground(HDC dc);

  int resultCode_ = 1;

 private:
  void buildTitleButtons();
  void addHelpEntry();
  void okAndHome();
  void childDialogMessage(WPARAM wParam, LPARAM lParam);
  void onScreenSettingsChanged(bool storeGlobal);
  void openKeyboardFor(HWND control);
  bool measureComboItem(LPARAM lParam);
  int titleMenuInsertionPoint();
  // The guard of presses: true when the message is a press (or the release
  // of a key) that must not act yet.
  bool dropsEarlyPress(const MSG& message);
  // Whether a tap on the window presses a button of this dialog.
  bool isGuardedButton(HWND window) const;

  bool ctrlHeld_ = false;
  bool okFlag_ = false;
  bool okHomeFlag_ = false;
  bool homeFlag_ = true;
  bool homeWhenNested_ = false;
  bool closeStyle_ = false;
  bool backStyle_ = true;
  bool captionFlag_ = true;
  bool menuFlag_ = true;
  bool secondOkFlag_ = false;
  bool offStack_ = false;
  bool hasDialogParent_ = false;
  bool okHomeGoesHome_ = true;
  bool tapOpensKeyboard_ = true;
  Titlebar titlebar_;
  std::unique_ptr<DlgPainter> painter_;
  int depthAtInit_ = 0;
  bool counted_ = false;
  bool fullScreenAllowed_ = true;
  HWND lastKeyboardEdit_ = nullptr;
  TemplateIdSet templates_;
  SIZE lastSize_{0, 0};
  std::int32_t screenClass_ = 0;
  HINSTANCE resourceInstance_ = nullptr;
  int openChildren_ = 0;
  int pendingEnd_ = 0;
  std::shared_ptr<kfutils::WindowsEventSink> sink_;
  HWND parentWindow_ = nullptr;
  bool shown_ = false;
  DWORD shownAt_ = 0;  // GetTickCount when shown_ became true
  bool toldScreenLost_ = false;
  // Keys whose press the guard ate; their release is eaten too.
  std::vector<WPARAM> eatenKeys_;
  // Expires with the object: Home tells by it whether a Cancel deleted it.
  const std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

// Nobody sees the screen any more: the live window's display went away.
// Callable from any thread. Every toolkit dialog open now or shown later ends
// as its close would (CDlgBase::onScreenLost), so that the program ends as a
// person's close would end it, with every question answered as by nobody.
void loseScreen();

// How long until a press on the window acts (CDlgBase::
// millisecondsBeforePressesAct of the toolkit dialog that judges it: the
// window itself when it is one, else its nearest ancestor that is one, on
// this thread); 0 without one. For tests and scripts that press as a person
// does, once the window is there.
std::uint32_t millisecondsBeforePressesAct(HWND window);

}  // namespace kfUiUtils
