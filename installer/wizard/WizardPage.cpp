/*
 * Drives a wizard page's buttons, keys and pictures. Return and Backspace are turned into posted
 * button clicks, so keys and mouse meet in OnCommand, which asks the virtual onBack or onNext and,
 * if they agree, posts a message to the frame. Button texts depend on the frame's controller and
 * are set again by refresh. The page borrows its logic object from that controller and must reach
 * it through logic(), since a page switch can replace it while the page still exists.
 */
#include "installer/wizard/WizardPage.h"

#include "installer/wizard/InstallerWizardDlg.h"
#include "installer/wizard/PageFactory.h"
#include "instlogic/wizard/PageSequence.h"
#include "kfUiUtils/controls/BitmapStatic.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "kfUiUtils/msgbox/MsgBoxDisp.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Modules.h"
#include "shim/mfc/WinThread.h"
#include "zelutils/Logger.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {
namespace {

// In a key message's lParam this bit is set while Alt is held. A WM_SYSKEYDOWN without it is a
// plain key that arrived while no window had the keyboard focus.
constexpr LPARAM kAltContextBit = 1 << 29;

}  // namespace

// The template id is fixed here and is not updated by onScreenClassChanged, so pageTemplateId()
// keeps telling the class the page started with.
WizardPage::WizardPage(instlogic::PageLogic* logic, const kfUiUtils::TemplateIdSet& templates,
                       InstallerWizardDlg& frame)
    : CPropPgDlgBase(templates, &frame),
      pageTemplateId_(kfUiUtils::templateForScreenClass(templates)),
      logic_(logic),
      frame_(frame) {}

WizardPage::~WizardPage() {
  // The window goes while the derived parts still stand.
  if (m_hWnd != nullptr) DestroyWindow();
  // Freed after the window, because until then a static control may still be drawing one of them.
  // Bitmaps owned by a CBitmapStatic were not entered in this list, so none is deleted twice.
  for (HBITMAP bitmap : bitmaps_) DeleteObject(bitmap);
}

// Compares addresses and does not look into logic_, so the call stays valid after the controller
// has dropped the old object.
instlogic::PageLogic* WizardPage::logic() const {
  return frame_.controller().getPageLogic() == logic_ ? logic_ : nullptr;
}

bool WizardPage::createWindow() { return Create(templateId(), &frame_); }

// ---- The virtual operations' defaults ------------------------------------------------

zelutils::CowString WizardPage::getNextText() {
  const instlogic::PageSequence& sequence = frame_.controller().getPageSequence();
  // Kinds without a page between here and the installation pass unseen:
  // this button starts the run.
  if (sequence.getNextShownKind(&hasWizardPage) != instlogic::PageKindInstallation) {
    return zelutils::translate(u"Next");
  }
  // Reached when the next kind that has a page is the installation itself; modes not named here
  // fall to "Install".
  switch (sequence.getMode()) {
    case instlogic::WizardModeUninstall:
      return zelutils::translate(u"Uninstall");
    case instlogic::WizardModeRepairBroken:
    case instlogic::WizardModeRepair:
      return zelutils::translate(u"Repair");
    default:
      return zelutils::translate(u"Install");
  }
}

zelutils::CowString WizardPage::getBackText() { return zelutils::translate(u"Back"); }

// The handle tests let this run before DoDataExchange has attached the controls; the texts are
// then simply not set.
void WizardPage::refresh() {
  if (title_.m_hWnd != nullptr) {
    title_.SetFont(kfUiUtils::getDialogFont(), true);
    title_.SetWindowText(getTitleText().c_str());
  }
  refreshButtons();
  Invalidate(true);
}

void WizardPage::refreshButtons() {
  if (back_.m_hWnd != nullptr) {
    back_.ShowWindow(isBackVisible() ? SW_SHOW : SW_HIDE);
    back_.EnableWindow(isBackEnabled());
    back_.SetWindowText(getBackText().c_str());
  }
  if (next_.m_hWnd != nullptr) {
    next_.ShowWindow(isNextVisible() ? SW_SHOW : SW_HIDE);
    next_.EnableWindow(isNextEnabled());
    next_.SetWindowText(getNextText().c_str());
  }
}

// ---- Keys and clicks ------------------------------------------------------------------------

bool WizardPage::clickIfActive(kfUiUtils::CZelButton& button, int id) {
  if (button.m_hWnd == nullptr || !button.IsWindowVisible() || !button.IsWindowEnabled()) {
    return false;
  }
  PostMessage(WM_COMMAND, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(button.m_hWnd));
  return true;
}

int WizardPage::onEnterKey() {
  // Return acts where the focus frame stands: on a push button of the page
  // that has the focus (Back, a page's own button), else on Next.
  HWND focus = ::GetFocus();
  // A focused control that is no CZelButton, such as an edit field, gives null here and Return
  // falls through to Next. Next itself is left out because the last step presses it anyway.
  auto* button = focus != nullptr && focus != next_.m_hWnd && ::IsChild(m_hWnd, focus) != FALSE
                     ? dynamic_cast<kfUiUtils::CZelButton*>(CWnd::FromHandlePermanent(focus))
                     : nullptr;
  if (button != nullptr && button->isPushKind()) {
    clickIfActive(*button, button->GetDlgCtrlID());
    return 1;
  }
  clickIfActive(next_, kPageNextId);
  return 1;
}

int WizardPage::onBackspaceKey() { return clickIfActive(back_, kPageBackId) ? 1 : 0; }

bool WizardPage::preTranslateInput(MSG* message) {
  // Accepts the system form of the key only without Alt, so Alt+Backspace is not taken for Back.
  const bool keyDown = message->message == WM_KEYDOWN || (message->message == WM_SYSKEYDOWN &&
                                                          (message->lParam & kAltContextBit) == 0);
  if (keyDown && message->wParam == VK_BACK && onBackspaceKey() != 0) return true;
  return CPropPgDlgBase::preTranslateInput(message);
}

bool WizardPage::OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // This test must come before the two handlers below, as onBack and onNext may already act on the
  // page's logic.
  if (HIWORD(wParam) == BN_CLICKED &&
      (LOWORD(wParam) == kPageBackId || LOWORD(wParam) == kPageNextId) && !isShown()) {
    zelutils::logW(u"A click on Back or Next before the page was shown is dropped");
    result = 0;
    return true;
  }
  if (HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == kPageBackId) {
      // Posted rather than sent: the frame may destroy this page during the switch, which must not
      // happen while the page's own handler is still running.
      if (onBack()) frame_.PostMessage(kMessageWizardBack, 0, 0);
      result = 0;
      return true;
    }
    if (LOWORD(wParam) == kPageNextId) {
      if (onNext()) frame_.PostMessage(kMessageWizardNext, 0, 0);
      result = 0;
      return true;
    }
  }
  return CPropPgDlgBase::OnCommand(wParam, lParam, result);
}

// ---- Set-up --------------------------------------------------------------------------------

void WizardPage::DoDataExchange(CDataExchange* exchange) {
  CPropPgDlgBase::DoDataExchange(exchange);
  DDX_Control(exchange, kPageTitleId, title_);
  DDX_Control(exchange, kPageNextId, next_);
  DDX_Control(exchange, kPageBackId, back_);
}

bool WizardPage::OnInitDialog() { return CPropPgDlgBase::OnInitDialog(); }

void WizardPage::checkDialogSize() {
  CPropPgDlgBase::checkDialogSize();
  // A page whose first control is Back would frame Back while Return
  // presses Next: the focus goes to Next, which Return and Space press.
  // (The frame itself may not show yet: Next's own style says whether it
  // is shown.)
  if (::GetFocus() == back_.m_hWnd && next_.m_hWnd != nullptr &&
      (next_.GetStyle() & WS_VISIBLE) != 0 && next_.IsWindowEnabled()) {
    next_.SetFocus();
  }
}

void WizardPage::onScreenClassChanged() {
  // The class is set before the base lays the page out again. The resource handle is pointed at
  // the program's module, also beforehand, so that resources are looked up there. SWP_NOMOVE makes
  // the two zeros meaningless: the position stays.
  kfUiUtils::setCurrentScreenClass(kfUiUtils::getScreenClass());
  const RECT screen = kfUiUtils::getScreenRect();
  SetWindowPos(nullptr, 0, 0, screen.right - screen.left, screen.bottom - screen.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  AfxSetResourceHandle(GetModuleHandleW(nullptr));
  CPropPgDlgBase::onScreenClassChanged();
}

// ---- Helpers for the pages ------------------------------------------------------------------

void WizardPage::showBitmap(CWnd& control, const kfUiUtils::BitmapSet& bitmaps, int showCommand) {
  HBITMAP bitmap = kfUiUtils::loadBitmapOfClass(bitmaps, GetModuleHandleW(nullptr));
  if (bitmap != nullptr) {
    // The toolkit's bitmap static frees what it is given (a replaced bitmap at
    // once, the last one with its window); any other control leaves the
    // bitmap to the page.
    const auto* owner =
        dynamic_cast<const kfUiUtils::CBitmapStatic*>(CWnd::FromHandlePermanent(control.m_hWnd));
    if (owner == nullptr || !owner->ownsBitmap()) bitmaps_.push_back(bitmap);
    control.SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  }
  control.ShowWindow(showCommand);
}

void WizardPage::centreHorizontally(CWnd* control) {
  if (control == nullptr || !control->IsWindow()) return;
  RECT client{};
  GetClientRect(&client);
  RECT place{};
  control->GetWindowRect(&place);
  // MoveWindow of a child takes coordinates of the parent's client area, while GetWindowRect gives
  // screen ones. In a client area 800 wide, a control 200 wide gets left edge 300; one 900 wide
  // gets -50 and sticks out equally on both sides.
  ScreenToClient(&place);
  const int width = place.right - place.left;
  const int height = place.bottom - place.top;
  control->MoveWindow((client.right - client.left - width) / 2, place.top, width, height, true);
}

std::int32_t WizardPage::showMessageBox(HWND owner, const CowString& text, const CowString& caption,
                                        std::uint32_t style) {
  return kfUiUtils::showMessageBox(owner, text, caption, style);
}

}  // namespace installer
