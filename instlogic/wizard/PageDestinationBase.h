// The common base of the two destination logics (the device's and the
// desktop's): on construction, when the user has no features to choose, the
// selection is made up front and the redistributables page follows it.
#pragma once

#include "instlogic/wizard/PageLogic.h"

namespace instlogic {

class PageDestinationBase : public PageLogic {
 public:
  explicit PageDestinationBase(InstallerController& controller)
      : PageLogic(controller), precomputed_(precomputeSelection()) {}

  // The selection was made up front and needs no redistributables page.
  bool isPrecomputed() const { return precomputed_; }

 private:
  bool precomputed_;
};

}  // namespace instlogic
