#include "installer/dialogs/CustomPageDialog.h"

#include <utility>

#include "core/InstallerVariable.h"
#include "kfUiUtils/controls/ZelButton.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/UiState.h"
#include "shim/commctrl/StandardControls.h"

namespace installer {

using zelutils::CowString;

namespace {

constexpr DWORD kStaticStyle = WS_CHILD;
constexpr DWORD kStaticExStyle = WS_EX_NOPARENTNOTIFY;
constexpr DWORD kEditStyle = WS_CHILD | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kEditExStyle = WS_EX_CLIENTEDGE | WS_EX_NOPARENTNOTIFY;
constexpr DWORD kButtonStyle = WS_CHILD | WS_TABSTOP | BS_CENTER | BS_VCENTER;
constexpr DWORD kButtonExStyle = WS_EX_NOPARENTNOTIFY;

}  // namespace

// ---- CustomPageEdit ------------------------------------------------------------------

bool CustomPageEdit::PreTranslateMessage(MSG* message) {
  if (message->message == WM_KEYDOWN && message->wParam == static_cast<WPARAM>(VK_RETURN) &&
      (GetStyle() & ES_MULTILINE) == 0) {
    message->wParam = static_cast<WPARAM>(VK_TAB);
  }
  return CKeyboardEdit::PreTranslateMessage(message);
}

// ---- CustomPageContent ------------------------------------------------------------------

CustomPageContent::~CustomPageContent() { destroyControls(); }

void CustomPageContent::destroyControls() {
  for (const std::shared_ptr<CWnd>& control : controls_) {
    if (control->IsWindow()) control->DestroyWindow();
  }
  controls_.clear();
  names_.clear();
}

bool CustomPageContent::build(instlogic::CustomPageLayout& layout, std::int32_t targetPlatform) {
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
        return false;
    }
  }
  kfUiUtils::applyDialogFont(parent_->m_hWnd, kfUiUtils::uiState().boldFont);
  for (const std::shared_ptr<CWnd>& made : controls_) made->ShowWindow(SW_SHOW);
  return true;
}

bool CustomPageContent::create(const CowString& name, std::shared_ptr<CWnd> window,
                               LPCWSTR className, const CowString& text, DWORD style, DWORD exStyle,
                               const instlogic::PixelRect& screenRect) {
  POINT topLeft{screenRect.left, screenRect.top};
  POINT bottomRight{screenRect.right, screenRect.bottom};
  parent_->ScreenToClient(&topLeft);
  parent_->ScreenToClient(&bottomRight);
  RECT client{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  if ((parent_->GetExStyle() & WS_EX_LAYOUTRTL) != 0) std::swap(client.left, client.right);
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
  for (const auto& [id, known] : names_) {
    if (known == name) return ::GetDlgItem(parent_->m_hWnd, id);
  }
  return nullptr;
}

}  // namespace installer
