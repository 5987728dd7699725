// The tethering page (kind 1): the first page of a run started from the
// desktop. It only makes sure a language is chosen; there is no way back.
#pragma once

#include "instlogic/wizard/PageLogic.h"

namespace instlogic {

class PageTetheringLogic : public PageLogic {
 public:
  // Without a language yet, switches to the default one when the cultures
  // know its name; this happens in unattended runs too.
  explicit PageTetheringLogic(InstallerController& controller);

  bool onNext() override { return true; }
  bool onBack() override { return false; }
};

}  // namespace instlogic
