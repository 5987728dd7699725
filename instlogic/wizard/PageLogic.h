// The logic of one wizard page: whether the wizard may go on or back, what
// happens when the page is left, and the page's own step in an unattended
// run. The controller keeps exactly one live logic object, the one of the
// page on screen, and replaces it at every page switch (showPage); page
// dialogs hold a pointer to it and never own it.
#pragma once

#include <cstdint>

#include "zelutils/zeltext/CowString.h"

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

  // ---- shared operations of the destination and feature-selection logics
  // (PageLogic_Space.cpp). Space figures are bytes.
  // The project lets the user wipe the old installation (AllowWipe is not
  // "No").
  bool isWipeAllowed() const;
  // Puts the redistributables page after the current page when some
  // required redistributable is missing, else takes it out of the sequence;
  // answers whether some is missing.
  bool updateRedistPage();
  // Rebuilds the redistributables' required list.
  void collectRequiredRedist();
  // The selection without a feature-selection page: false, doing nothing,
  // when the user has features to choose. Otherwise a temporary
  // feature-selection logic applies the tree to the selection, the
  // redistributables page follows what is required, and the answer is
  // whether no redistributables page is needed.
  bool precomputeSelection();
  // The free bytes of the storage that holds the target folder plus what
  // wiping the old installation frees (at most the largest value); 0 when
  // the storage cannot be queried.
  std::uint64_t availableSpace() const;
  // More space is available than the selection needs (equal is not enough).
  bool hasEnoughSpace() const;
  // The storage that holds the target folder, the root under its display
  // name.
  zelutils::CowString targetStorageName() const;
  // What the selection needs beyond the available space; 0 when it fits.
  std::uint64_t missingSpace() const;
  // hasEnoughSpace; otherwise the user is told how much is missing where,
  // and false.
  bool checkSpaceOrWarn();
  // True when the user chooses features (their page tests the space),
  // otherwise checkSpaceOrWarn.
  bool checkBeforeLeave();

 protected:
  InstallerController& controller() const { return controller_; }

 private:
  InstallerController& controller_;
};

}  // namespace instlogic
