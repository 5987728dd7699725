// The redistributables page (kind 10): lists the required redistributables
// that are not installed yet, and in unattended runs refuses to go on when
// one of their checks failed.
#pragma once

#include <vector>

#include "instlogic/wizard/PageLogic.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class PageRedistributablesLogic : public PageLogic {
 public:
  // Takes the names when the page is shown.
  explicit PageRedistributablesLogic(InstallerController& controller);

  bool onNext() override { return true; }
  bool onBack() override { return true; }
  bool onAutoNext() override { return verifyRedistributables(); }

  // The required redistributables, in the installer's order, that are not
  // installed.
  const std::vector<zelutils::CowString>& getNames() const { return names_; }
  // The lowest negative check code among the required redistributables
  // fails: its message is shown as an error and the answer is false.
  bool verifyRedistributables();

 private:
  std::vector<zelutils::CowString> names_;
};

}  // namespace instlogic
