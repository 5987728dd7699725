// The install data's scripted custom pages (page kinds 13 to 22). The page's
// template holds only its title, an invisible content area and an invisible
// reference control one dialog unit in size; CustomPageContent makes the
// rest at run time from the page's layout: labels, edit fields bound to
// installer variables and "..." buttons that browse for a folder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "installer/wizard/WizardPage.h"
#include "instlogic/wizard/CustomPageControlHost.h"
#include "instlogic/wizard/CustomPageLayout.h"
#include "kfUiUtils/controls/KeyboardEdit.h"
#include "shim/mfc/Wnd.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {
class PageCustomLogic;
}  // namespace instlogic

namespace installer {

// The id of the first window a custom page's content makes; the others
// follow in the order they are made.
inline constexpr int kFirstContentControlId = 9000;

// A custom page's single-line field: Enter moves on to the next control
// instead of pressing the page's default button.
class CustomPageEdit : public kfUiUtils::CKeyboardEdit {
 public:
  bool PreTranslateMessage(MSG* message) override;
  const char* runtimeClassName() const override { return "CustomPageEdit"; }
};

// The windows of a custom page's controls, made on the page dialog.
class CustomPageContent : public instlogic::CustomPageControlHost {
 public:
  CustomPageContent() = default;
  ~CustomPageContent() override;
  CustomPageContent(const CustomPageContent&) = delete;
  CustomPageContent& operator=(const CustomPageContent&) = delete;

  // The page the windows are made on; null before the first layout.
  void setParent(CWnd* parent) { parent_ = parent; }
  CWnd* parent() const { return parent_; }

  // Destroys the windows made before, then makes one per control of the
  // layout in name order: a label, a field (only for an existing persistent
  // variable, showing its value for the platform) or a "..." button. False
  // without a parent and for a control of an unknown kind.
  bool build(instlogic::CustomPageLayout& layout, std::int32_t targetPlatform) override;
  // Every id from kFirstContentControlId on belongs to the content.
  bool ownsControlId(std::int32_t controlId) override {
    return controlId >= kFirstContentControlId;
  }

  // The control name of a window id; empty for an id not made.
  zelutils::CowString nameOfId(int controlId) const;
  // The window of a control name; null for an empty or unknown name and
  // without a parent.
  HWND windowOfName(const zelutils::CowString& name) const;
  void destroyControls();

  const std::vector<std::shared_ptr<CWnd>>& controls() const { return controls_; }

 private:
  // Makes one window at the layout rectangle (screen coordinates).
  bool create(const zelutils::CowString& name, std::shared_ptr<CWnd> window, LPCWSTR className,
              const zelutils::CowString& text, DWORD style, DWORD exStyle,
              const instlogic::PixelRect& screenRect);

  CWnd* parent_ = nullptr;
  std::vector<std::shared_ptr<CWnd>> controls_;
  std::map<int, zelutils::CowString> names_;
};

// The resources hold the QVGA and the PPC members; the page base falls back
// to the QVGA one for the others.
inline constexpr kfUiUtils::TemplateIdSet kCustomPageTemplates{
    {1, 177}, {1, 178}, {1, 179}, {1, 176}};

// The page of a custom page kind over its PageCustomLogic. Every refresh runs
// the page's activation script and lays the content out again; Next and Back
// run the page's scripts; a field's text reaches its variable when the field
// loses the focus, when a folder is browsed into it, and before Next and
// Back.
class CustomPageDialog : public WizardPage {
 public:
  CustomPageDialog(instlogic::PageLogic* logic, InstallerWizardDlg& frame);
  ~CustomPageDialog() override;

  void refresh() override;
  CowString getTitleText() override;
  bool onNext() override;
  bool onBack() override;
  // Backspace belongs to the fields.
  int onBackspaceKey() override { return 0; }

  void DoDataExchange(CDataExchange* exchange) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  const char* runtimeClassName() const override { return "CustomPageDialog"; }

  const std::shared_ptr<CustomPageContent>& content() const { return content_; }

 private:
  // The live logic, or null once the controller replaced it.
  instlogic::PageCustomLogic* customLogic() const;
  // A content control's command: a field's focus loss or a browse button's
  // click; false for everything else.
  bool onContentCommand(UINT message, WPARAM wParam, LPARAM lParam);
  void onFieldKillFocus(HWND field);
  void onBrowse(HWND button);
  // The focused field's text into its variable, as its focus loss would.
  void storeFocusedField();
  // False, after a box that names the characters, when a folder field holds
  // a character that the device forbids in a folder's name; that field then
  // has the focus.
  bool foldersAreValid(instlogic::PageCustomLogic& logic);

  CStatic area_;
  CStatic unit_;
  std::shared_ptr<CustomPageContent> content_;
};

}  // namespace installer
