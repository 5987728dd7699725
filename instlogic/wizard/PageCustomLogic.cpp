/*
 * Runs the scripts of a custom page and reduces each outcome to true or false. The three page
 * events answer true without a definition; otherwise they go through runIfPresent, which skips an
 * empty script, to runScript. There createScriptHost supplies a fresh host for each run, so what
 * page scripts share goes through the controller and not through a common host.
 */
#include "instlogic/wizard/PageCustomLogic.h"

#include <cstdint>
#include <utility>

#include "instlogic/script/InstallerScriptHost.h"
#include "instlogic/script/ScriptResult.h"
#include "instlogic/wizard/InstallerController.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

constexpr const char16_t* kScriptNotLoaded = u"Script not loaded";
constexpr const char16_t* kScriptNotExecuted = u"Script not executed";
constexpr const char16_t* kScriptOk = u"Ok";

}  // namespace

// page_ is copied before layout_ takes over the parameter by move. This relies on page_ being
// declared before layout_ in the class; in the other order page_ would end up null.
PageCustomLogic::PageCustomLogic(InstallerController& controller,
                                 std::shared_ptr<core::CustomPage> page)
    : PageLogic(controller), page_(page), layout_(controller, std::move(page)) {}

PageCustomLogic::~PageCustomLogic() = default;

CowString PageCustomLogic::getTitle() const { return page_ ? page_->title() : CowString(); }

bool PageCustomLogic::runActivationScript() {
  return page_ == nullptr || runIfPresent(page_->onActivationScript());
}

bool PageCustomLogic::runNextScript() {
  return page_ == nullptr || runIfPresent(page_->onNextScript());
}

bool PageCustomLogic::runBackScript() {
  return page_ == nullptr || runIfPresent(page_->onBackScript());
}

bool PageCustomLogic::runIfPresent(const CowString& script) {
  if (script.isEmpty()) return true;
  CowString message;
  return runScript(script, message);
}

std::unique_ptr<InstallerScriptHost> PageCustomLogic::createScriptHost() {
  return std::make_unique<InstallerScriptHost>(controller());
}

bool PageCustomLogic::runScript(const CowString& script, CowString& message) {
  // The message is set ahead of each step, so an early return already carries the text for the
  // step that failed.
  message = kScriptNotLoaded;
  const std::unique_ptr<InstallerScriptHost> host = createScriptHost();
  if (!host->loadScript(script)) return false;

  message = kScriptNotExecuted;
  if (host->callFunction(u"exec")) return true;

  CowString results[2];
  // Called in the same host after "exec" fails, so the script is not loaded again; it passes no
  // arguments and asks for two results, code and message.
  if (!host->callFunction(u"execEx", 0, nullptr, 2, results)) return false;
  // The code is read as custom actions read theirs; a code that is no number
  // is a failure, like any code other than 0.
  if (readDecimalResult(results[0]) == 0) {
    message = kScriptOk;
    return true;
  }
  message = results[1];
  return false;
}

}  // namespace instlogic
