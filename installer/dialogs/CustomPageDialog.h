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

#include "instlogic/wizard/CustomPageControlHost.h"
#include "instlogic/wizard/CustomPageLayout.h"
#include "kfUiUtils/controls/KeyboardEdit.h"
#include "shim/mfc/Wnd.h"
#include "zelutils/zeltext/CowString.h"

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

}  // namespace installer
