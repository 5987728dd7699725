// A page that the install data defines (kinds 13 to 22). The page dialog
// runs the page's scripts and lays out its components through the logic's
// CustomPageLayout; the logic itself lets the wizard go on and back.
//
// A page script is Lua run in an InstallerScriptHost of its own. It answers
// through one of two global functions: "exec" (no results; returning counts
// as success) or, when "exec" is missing or fails, "execEx", which returns a
// decimal code and a message: code 0 is success.
#pragma once

#include <memory>

#include "core/model/CustomPageLayout.h"
#include "instlogic/wizard/CustomPageLayout.h"
#include "instlogic/wizard/PageLogic.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class CustomPageControlHost;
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

  // Lays the page out anew in the area (PageCustomLogic_Layout.cpp): the
  // layout forgets its controls and is built again; when it holds controls
  // and a host is given, the host makes their windows for the target
  // platform: 1 when it succeeds, otherwise 0.
  int layoutContent(CustomPageControlHost* host, const PixelRect& area, std::int32_t hScale,
                    std::int32_t vScale);
  // The link of the named control (the variable of an edit field, the edit
  // field of a browse button); false without such a control.
  bool getLinkedFieldName(const zelutils::CowString& controlName,
                          zelutils::CowString& linked) const;
  // The characters the value of the named field may not hold when it is a
  // folder field (an edit field with a browse button): those the device
  // forbids in a folder's name, each once, in the order met; empty for a
  // good value and for every other control.
  zelutils::CowString forbiddenFolderChars(const zelutils::CowString& fieldName,
                                           const zelutils::CowString& value) const;
  // Stores a field's value: when the named edit field is bound to a
  // persistent installer variable, the variable holds the value alone, for
  // all platforms; otherwise nothing changes.
  void setVariableFromField(const zelutils::CowString& controlName,
                            const zelutils::CowString& value);
  CustomPageLayout& getLayout() { return layout_; }

 protected:
  // The host a script runs in, bound to the controller; one per run.
  virtual std::unique_ptr<InstallerScriptHost> createScriptHost();

 private:
  bool runIfPresent(const zelutils::CowString& script);

  std::shared_ptr<core::CustomPage> page_;
  CustomPageLayout layout_;
};

}  // namespace instlogic
