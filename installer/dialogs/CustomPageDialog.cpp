/*
 * Builds a scripted page's controls at run time and carries their texts to installer variables.
 * refresh runs the activation script and then hands the content object to the logic's layout; the
 * content's build makes the windows and records which id belongs to which control name. Windows
 * messages speak of ids and the logic of names, so the handlers translate through that record.
 * Texts are stored on focus loss, after browsing and before the Next and Back scripts. The logic
 * can vanish while the page still exists, so each handler fetches it anew and tests it for null.
 */
#include "installer/dialogs/CustomPageDialog.h"

#include <utility>

#include "core/settings/InstallerVariable.h"
#include "installer/CInstallerApp.h"
#include "installer/resources/SmallDialogIds.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "instlogic/wizard/PageCustomLogic.h"
#include "kfUiUtils/controls/ZelButton.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/dialogs/WaitCursor.h"
#include "kfUiUtils/filedialog/OpenFileDlgBase.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/mfc/Dialog.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {

using zelutils::CowString;

namespace {

// None of these styles has WS_VISIBLE: the windows start hidden, and build shows them together
// once they have their font.
constexpr DWORD kStaticStyle = WS_CHILD;
constexpr DWORD kStaticExStyle = WS_EX_NOPARENTNOTIFY;
constexpr DWORD kEditStyle = WS_CHILD | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kEditExStyle = WS_EX_CLIENTEDGE | WS_EX_NOPARENTNOTIFY;
constexpr DWORD kButtonStyle = WS_CHILD | WS_TABSTOP | BS_CENTER | BS_VCENTER;
constexpr DWORD kButtonExStyle = WS_EX_NOPARENTNOTIFY;

}  // namespace

// ---- CustomPageEdit ------------------------------------------------------------------

bool CustomPageEdit::PreTranslateMessage(MSG* message) {
  // The message is changed in place before the base class and the dialog's key handling see it, so
  // they meet a Tab. A multiline field keeps Enter for its line breaks.
  if (message->message == WM_KEYDOWN && message->wParam == static_cast<WPARAM>(VK_RETURN) &&
      (GetStyle() & ES_MULTILINE) == 0) {
    message->wParam = static_cast<WPARAM>(VK_TAB);
  }
  return CKeyboardEdit::PreTranslateMessage(message);
}

// ---- CustomPageContent ------------------------------------------------------------------

CustomPageContent::~CustomPageContent() { destroyControls(); }

// A window may already be gone with its parent, hence the IsWindow test. Clearing both containers
// together keeps them in step and lets the next build number its windows from the first id again.
void CustomPageContent::destroyControls() {
  for (const std::shared_ptr<CWnd>& control : controls_) {
    if (control->IsWindow()) control->DestroyWindow();
  }
  controls_.clear();
  names_.clear();
}

bool CustomPageContent::build(instlogic::CustomPageLayout& layout, std::int32_t targetPlatform) {
  // The old windows go first, even when the parent check below then fails, so a failed build never
  // leaves the controls of an earlier layout behind.
  destroyControls();
  if (parent_ == nullptr || !parent_->IsWindow()) return false;
  instlogic::CustomPageLayout::Iterator cursor = layout.iterator();
  CowString name;
  std::shared_ptr<instlogic::CustomControl> control;
  while (cursor.next(name, control)) {
    switch (control->kind) {
      case instlogic::CustomControlStatic:
        create(name, std::make_shared<CStatic>(), WC_STATIC, control->text, kStaticStyle,
               kStaticExStyle, control->rect);
        break;
      case instlogic::CustomControlEdit: {
        // A field of a missing or passing variable has nowhere to keep its
        // value: only its label shows.
        const std::shared_ptr<core::InstallerVariable> variable = layout.getBoundVariable(name);
        if (variable && variable->isPersistent()) {
          create(name, std::make_shared<CustomPageEdit>(), WC_EDIT,
                 variable->value(targetPlatform, 0), kEditStyle, kEditExStyle, control->rect);
        }
        break;
      }
      case instlogic::CustomControlButton:
        create(name, std::make_shared<kfUiUtils::CZelButton>(), WC_BUTTON, u"...", kButtonStyle,
               kButtonExStyle, control->rect);
        break;
      default:
        // The windows made so far stay in the list but are never shown, because the loop is left
        // before the ShowWindow pass.
        return false;
    }
  }
  // The font is applied while the windows are still hidden, so they first appear in their final
  // look.
  kfUiUtils::applyDialogFont(parent_->m_hWnd, kfUiUtils::uiState().boldFont);
  for (const std::shared_ptr<CWnd>& made : controls_) made->ShowWindow(SW_SHOW);
  return true;
}

// Adds a window to the list and the name record only when it was really created. build goes on
// with the next control after a failure.
bool CustomPageContent::create(const CowString& name, std::shared_ptr<CWnd> window,
                               LPCWSTR className, const CowString& text, DWORD style, DWORD exStyle,
                               const instlogic::PixelRect& screenRect) {
  POINT topLeft{screenRect.left, screenRect.top};
  POINT bottomRight{screenRect.right, screenRect.bottom};
  parent_->ScreenToClient(&topLeft);
  parent_->ScreenToClient(&bottomRight);
  RECT client{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  // In a mirrored parent the client x axis runs from the right, so the converted left edge is the
  // larger one. In a client area 240 wide that starts at screen x 0, the screen range 10 to 110
  // becomes about 230 to 130; the swap makes it 130 to 230 and the width positive again.
  if ((parent_->GetExStyle() & WS_EX_LAYOUTRTL) != 0) std::swap(client.left, client.right);
  // The number of windows made so far gives the id: the first gets 9000, the third 9002. A failed
  // creation does not raise the count, so its id goes to the next window and no gap arises.
  const int id = kFirstContentControlId + static_cast<int>(controls_.size());
  if (!window->CreateEx(exStyle, className, text.c_str(), style, client, parent_,
                        static_cast<UINT>(id))) {
    return false;
  }
  controls_.push_back(std::move(window));
  names_[id] = name;
  return true;
}

CowString CustomPageContent::nameOfId(int controlId) const {
  const auto found = names_.find(controlId);
  return found != names_.end() ? found->second : CowString();
}

HWND CustomPageContent::windowOfName(const CowString& name) const {
  if (name.isEmpty() || parent_ == nullptr) return nullptr;
  // The record is keyed by id, so a name is found by a linear search. GetDlgItem returns null when
  // the window itself no longer exists.
  for (const auto& [id, known] : names_) {
    if (known == name) return ::GetDlgItem(parent_->m_hWnd, id);
  }
  return nullptr;
}

// ---- CustomPageDialog ------------------------------------------------------------------

CustomPageDialog::CustomPageDialog(instlogic::PageLogic* logic, InstallerWizardDlg& frame)
    : WizardPage(logic, kCustomPageTemplates, frame),
      content_(std::make_shared<CustomPageContent>()) {}

// The content is shared and others may hold it longer than the page, so its controls are dropped
// here instead of in its own destructor.
CustomPageDialog::~CustomPageDialog() {
  // The windows go with the page; the content only forgets them.
  if (content_) content_->destroyControls();
}

// The cast is unchecked: the page must be created with a PageCustomLogic. A null logic stays null,
// and the callers test for it.
instlogic::PageCustomLogic* CustomPageDialog::customLogic() const {
  return static_cast<instlogic::PageCustomLogic*>(logic());
}

void CustomPageDialog::DoDataExchange(CDataExchange* exchange) {
  WizardPage::DoDataExchange(exchange);
  DDX_Control(exchange, resources::kCustomPageArea, area_);
  DDX_Control(exchange, resources::kCustomPageUnit, unit_);
}

void CustomPageDialog::refresh() {
  WizardPage::refresh();
  instlogic::PageCustomLogic* logic = customLogic();
  // area_ and unit_ have no window until DoDataExchange has bound them, and without their
  // rectangles nothing can be laid out.
  if (logic == nullptr || area_.m_hWnd == nullptr || unit_.m_hWnd == nullptr) return;
  RECT unit{};
  RECT area{};
  unit_.GetWindowRect(&unit);
  area_.GetWindowRect(&area);
  // The script must run before the layout: build reads the variables when it makes the fields, so
  // values set by the script show at once.
  logic->runActivationScript();
  content_->setParent(this);
  // The area is passed in screen coordinates, which create later converts to the parent's client
  // coordinates. The last two arguments are the pixel width and height of the reference control.
  logic->layoutContent(content_.get(), {area.left, area.top, area.right, area.bottom},
                       unit.right - unit.left, unit.bottom - unit.top);
}

zelutils::CowString CustomPageDialog::getTitleText() {
  instlogic::PageCustomLogic* logic = customLogic();
  return logic != nullptr ? logic->getTitle() : CowString();
}

// Next and Back can be triggered while a field still has the focus; no EN_KILLFOCUS has come then,
// and the scripts would see the variable's old value.
void CustomPageDialog::storeFocusedField() {
  HWND focus = ::GetFocus();
  if (focus != nullptr && ::GetParent(focus) == m_hWnd &&
      content_->ownsControlId(::GetDlgCtrlID(focus))) {
    onFieldKillFocus(focus);
  }
}

// The order matters: the focused text is stored first, then the folders are checked, and the
// script runs only when they pass. onBack leaves out the folder check, so an unusable folder does
// not stop the way back.
bool CustomPageDialog::onNext() {
  storeFocusedField();
  instlogic::PageCustomLogic* logic = customLogic();
  return logic != nullptr && foldersAreValid(*logic) && logic->runNextScript();
}

// Asks about every control, labels and buttons included; the logic decides by name and text, and
// an empty answer means no objection. The text comes from the window, not from the variable. The
// first bad field ends the loop, so the user sees one box at a time.
bool CustomPageDialog::foldersAreValid(instlogic::PageCustomLogic& logic) {
  for (const std::shared_ptr<CWnd>& control : content_->controls()) {
    const CowString name = content_->nameOfId(control->GetDlgCtrlID());
    const CowString value = kfUiUtils::getWindowTextString(control->m_hWnd);
    const CowString forbidden = logic.forbiddenFolderChars(name, value);
    if (forbidden.isEmpty()) continue;
    CowString listed;
    for (const char16_t c : forbidden.view()) {
      // Puts a space between the characters: "<>" is listed as "< >".
      if (!listed.isEmpty()) listed += u" ";
      listed += CowString(&c, 1);
    }
    showMessageBox(m_hWnd,
                   zelutils::translateFormat2(
                       "The folder {1} cannot be used.\nA folder name cannot contain these "
                       "characters:\n{2}",
                       value, listed),
                   getAppTitle(getFrame().controller(), true), MB_OK | MB_ICONWARNING);
    control->SetFocus();
    ::SendMessageW(control->m_hWnd, EM_SETSEL, 0, -1);
    return false;
  }
  return true;
}

bool CustomPageDialog::onBack() {
  storeFocusedField();
  instlogic::PageCustomLogic* logic = customLogic();
  return logic != nullptr && logic->runBackScript();
}

LRESULT CustomPageDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (onContentCommand(message, wParam, lParam)) return 0;
  return WizardPage::WindowProc(message, wParam, lParam);
}

bool CustomPageDialog::onContentCommand(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!content_ || message != WM_COMMAND) return false;
  HWND control = reinterpret_cast<HWND>(lParam);
  // Commands from menus and accelerators carry no window handle and go on to the base class.
  if (control == nullptr || ::IsWindow(control) == FALSE ||
      !content_->ownsControlId(LOWORD(wParam))) {
    return false;
  }
  switch (HIWORD(wParam)) {
    case EN_KILLFOCUS:
      onFieldKillFocus(control);
      return true;
    // BN_CLICKED shares its value with a label's STN_CLICKED, but the labels are made without
    // SS_NOTIFY and send no clicks.
    case BN_CLICKED:
      onBrowse(control);
      return true;
    default:
      return false;
  }
}

void CustomPageDialog::onFieldKillFocus(HWND field) {
  // After a page switch the logic is gone: nothing to store into.
  instlogic::PageCustomLogic* logic = customLogic();
  if (logic == nullptr) return;
  const CowString name = content_->nameOfId(::GetDlgCtrlID(field));
  // The way from id to name and back to a window filters out ids in the content's range that were
  // never made: their name is empty and gives no window.
  HWND window = content_->windowOfName(name);
  if (window == nullptr) return;
  logic->setVariableFromField(name, kfUiUtils::getWindowTextString(window));
}

// Follows the button's name to its linked field and that field's window. Nothing happens when
// there is no link, or when build left the field out for want of a persistent variable.
void CustomPageDialog::onBrowse(HWND button) {
  instlogic::PageCustomLogic* logic = customLogic();
  if (logic == nullptr) return;
  CowString fieldName;
  if (!logic->getLinkedFieldName(content_->nameOfId(::GetDlgCtrlID(button)), fieldName)) return;
  HWND field = content_->windowOfName(fieldName);
  if (field == nullptr) return;
  kfUiUtils::startWaitCursor();
  {
    // A folder is chosen here: the dialog lists no files.
    kfUiUtils::COpenFileDlgBase dialog(true, zelutils::translate(u"Select a folder").c_str(),
                                       nullptr, 0, nullptr, nullptr, nullptr, false, nullptr,
                                       kfUiUtils::kFolderDialogFoldersOnly);
    if (dialog.run() == IDOK) {
      CowString path = dialog.getSelectedPath();
      path.replace(u"/", u"\\");
      // In the field's own form: a separator behind the folder only where
      // the field's path had one.
      const CowString before = kfUiUtils::getWindowTextString(field);
      if (!before.isEmpty() && zelutils::isSeparator(before[before.length() - 1])) {
        path = zelutils::withTrailingSeparator(path);
      }
      ::SetWindowTextW(field, path.c_str());
      ::SendMessageW(field, EM_SETSEL, 0xFFFF, 0xFFFF);
      ::SendMessageW(field, EM_SCROLLCARET, 0, 0);
      // The dialog may have ended the page's logic (a page switch behind
      // it): only a live one stores the path.
      if (instlogic::PageCustomLogic* live = customLogic()) {
        // Setting the window text causes no focus loss, so the path has to be stored explicitly.
        live->setVariableFromField(fieldName, path);
      }
    }
    kfUiUtils::stopWaitCursor();
  }
}

}  // namespace installer
