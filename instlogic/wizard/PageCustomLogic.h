// A page that the install data defines (kinds 13 to 22). The page dialog
// runs the page's scripts and lays out its components; the logic itself
// lets the wizard go on and back.
//
// A page script is Lua run in an InstallerScriptHost of its own. It answers
// through one of two global functions: "exec" (no results; returning counts
// as success) or, when "exec" is missing or fails, "execEx", which returns a
// decimal code and a message: code 0 is success.
#pragma once

#include <memory>

#include "core/CustomPageLayout.h"
#include "instlogic/wizard/PageLogic.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// The page's components laid out as window controls.
class CustomPageLayout;
class InstallerScriptHost;

class PageCustomLogic : public PageLogic {
 public:
  // page: the definition the page sequence recorded for the kind; null when
  // none.
  PageCustomLogic(InstallerController& controller, std::shared_ptr<core::CustomPage> page);
  ~PageCustomLogic() override;

  bool onNext() override { return true; }
  bool onBack() override { return true; }

  const std::shared_ptr<core::CustomPage>& getPage() const { return page_; }
  // The definition's Title; empty without a definition.
  zelutils::CowString getTitle() const;

  // The definition's OnActivationScript, OnNextScript and OnBackScript run
  // through runScript, the message discarded. No script (or no definition)
  // answers true without starting Lua.
  bool runActivationScript();
  bool runNextScript();
  bool runBackScript();

  // Runs one script text: false with "Script not loaded" when it does not
  // load; true when "exec" ran; otherwise the answer of "execEx": false with
  // "Script not executed" when it fails, true with "Ok" for code 0, false
  // with its second result for any other code (and for a code that is no
  // number).
  bool runScript(const zelutils::CowString& script, zelutils::CowString& message);

 protected:
  // The host a script runs in, bound to the controller; one per run.
  virtual std::unique_ptr<InstallerScriptHost> createScriptHost();

 private:
  bool runIfPresent(const zelutils::CowString& script);

  // Empty until the page's layout is built.
  std::shared_ptr<CustomPageLayout> layout_;
  std::shared_ptr<core::CustomPage> page_;
};

}  // namespace instlogic
