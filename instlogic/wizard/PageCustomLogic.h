// A page that the install data defines (kinds 13 to 22). The page dialog
// runs the page's scripts and lays out its components; the logic itself
// lets the wizard go on and back.
#pragma once

#include <memory>

#include "core/CustomPageLayout.h"
#include "instlogic/wizard/PageLogic.h"

namespace instlogic {

// The page's components laid out as window controls.
class CustomPageLayout;

class PageCustomLogic : public PageLogic {
 public:
  // page: the definition the page sequence recorded for the kind; null when
  // none.
  PageCustomLogic(InstallerController& controller, std::shared_ptr<core::CustomPage> page);

  bool onNext() override { return true; }
  bool onBack() override { return true; }

  const std::shared_ptr<core::CustomPage>& getPage() const { return page_; }

 private:
  // Empty until the page's layout is built.
  std::shared_ptr<CustomPageLayout> layout_;
  std::shared_ptr<core::CustomPage> page_;
};

}  // namespace instlogic
