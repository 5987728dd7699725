// The logic of one wizard page: whether the wizard may go on or back, what
// happens when the page is left, and the page's own step in an unattended
// run. The controller keeps exactly one live logic object, the one of the
// page on screen, and replaces it at every page switch (showPage); page
// dialogs hold a pointer to it and never own it.
#pragma once

#include <cstdint>

namespace instlogic {

class InstallerController;

class PageLogic {
 public:
  explicit PageLogic(InstallerController& controller) : controller_(controller) {}
  virtual ~PageLogic() = default;
  PageLogic(const PageLogic&) = delete;
  PageLogic& operator=(const PageLogic&) = delete;

  // Validates and commits before Next; the controller advances only on true.
  virtual bool onNext() = 0;
  // Allows Back.
  virtual bool onBack() = 0;
  // Called before the logic object is replaced, and by the controller's
  // destructor for the page the run ends on; the kind is the page that
  // follows (0 at the end of the run).
  virtual void onLeave(std::int32_t nextKind) { (void)nextKind; }
  // The page's own step in an unattended run.
  virtual bool onAutoNext() { return onNext(); }

 protected:
  InstallerController& controller() const { return controller_; }

 private:
  InstallerController& controller_;
};

}  // namespace instlogic
