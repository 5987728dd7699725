/*
 * Runs a dialog as a page of its parent. The place stored by setPlace is applied at WM_INITDIALOG,
 * before the base class handles that message; OnInitDialog then pauses the 3D window, translates,
 * sets the font and starts hidden. Later events flow upwards: activation and Escape are sent to
 * the parent, a lost screen is posted to it.
 */
#include "kfUiUtils/dialogs/PropPgDlgBase.h"

#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/dialogs/WndFuncs.h"
#include "shim/mfc/GdiWrappers.h"
#include "zelutils/win/WindowTranslation.h"

namespace kfUiUtils {

CPropPgDlgBase::CPropPgDlgBase(const TemplateIdSet& templates, CWnd* parent)
    : CDlgBase(templates, parent, false) {
  hideTitleMenu();
  hideCaption();
}

bool CPropPgDlgBase::OnInitDialog() {
  // Calls CDialog directly and so skips any CDlgBase version; the steps a page needs follow here.
  CDialog::OnInitDialog();
  SendPause3D(1);
  createEventSink();
  zelutils::translateWindow(m_hWnd);
  applyDialogFont(m_hWnd, uiState().boldFont);
  ShowWindow(SW_HIDE);
  getTitleBar().makeFullScreen(this, true);
  startShownTimer();
  return true;
}

void CPropPgDlgBase::fitTemplateTo(const RECT& place) {
  const SIZE templateSize = getTemplatePixelSize(resourceInstance(), templateId(), m_hWnd);
  const SIZE room{place.right - place.left, place.bottom - place.top};
  if (templateSize.cx <= 0 || templateSize.cy <= 0) return;
  if (isNonStandardScreen() || !templateFits(templateSize, room)) {
    stretchToTarget(m_hWnd, &place, &templateSize, true);
  }
}

int CPropPgDlgBase::onEscapeKey() {
  CWnd* parent = CWnd::FromHandlePermanent(::GetParent(m_hWnd));
  if (parent == nullptr) return 0;
  // The low word 2 is IDCANCEL and the high word 1 is the code of an accelerator key. Being sent,
  // it returns only after the parent has handled it.
  parent->SendMessage(WM_COMMAND, 0x10002, 0);
  return 1;
}

void CPropPgDlgBase::onScreenLost() {
  if (HWND parent = ::GetParent(m_hWnd)) {
    ::PostMessageW(parent, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  }
}

void CPropPgDlgBase::onScreenClassChanged() {
  const std::int32_t now = getScreenClass();
  // Without a real change of class the layout is left alone.
  if (now == screenClass()) return;
  setScreenClassValue(now);
  relayoutForClass(false);
}

void CPropPgDlgBase::checkDialogSize() {
  CDlgBase::checkDialogSize();
  SetFocus();
}

int CPropPgDlgBase::onResume() {
  SendResume3D();
  return 1;
}

int CPropPgDlgBase::pause3D() {
  SendPause3D(1);
  return 1;
}

SIZE CPropPgDlgBase::getRequiredSize() { return getRequiredDialogSize(getScreenClass(), true); }

bool CPropPgDlgBase::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_INITDIALOG:
      // Laid out for its place before any initialisation subclasses or
      // wraps a control.
      if (place_) fitTemplateTo(*place_);
      return CDlgBase::onMessage(message, wParam, lParam, result);
    case WM_PAINT: {
      // Constructing the paint DC validates the update region; without it Windows would keep
      // sending WM_PAINT. Nothing is drawn here.
      CPaintDC dc(this);
      result = 0;
      return true;
    }
    case WM_ACTIVATE: {
      CDlgBase::onMessage(message, wParam, lParam, result);
      if (LOWORD(wParam) != WA_INACTIVE) {
        showFullScreen(m_hWnd, false);
        pushOnWindowStack(m_hWnd);
      }
      // The parent is told of deactivation too, and can tell the two apart by wParam.
      if (CWnd* parent = CWnd::FromHandlePermanent(::GetParent(m_hWnd))) {
        parent->SendMessage(kMessagePageActivated, wParam, reinterpret_cast<LPARAM>(this));
      }
      return true;
    }
    // Swallowed, so CDlgBase does not react to these in a page.
    case WM_SETTINGCHANGE:
    case kMessageScreenClassCheck:
      result = 0;
      return true;
    default:
      return CDlgBase::onMessage(message, wParam, lParam, result);
  }
}

}  // namespace kfUiUtils
