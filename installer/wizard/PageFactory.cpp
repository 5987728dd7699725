#include "installer/wizard/PageFactory.h"

#include <mutex>

#include "installer/dialogs/CustomPageDialog.h"
#include "instlogic/wizard/PageSequence.h"

namespace installer {
namespace {

std::mutex gFactoryMutex;
WizardPageFactory gFactoryForTesting;

// The rows: one per page kind that has its page dialog.
std::unique_ptr<WizardPage> makeBuiltInPage(std::int32_t kind, instlogic::PageLogic* logic,
                                            InstallerWizardDlg& frame) {
  if (kind >= instlogic::PageKindFirstCustom && kind <= instlogic::PageKindLastCustom) {
    return std::make_unique<CustomPageDialog>(logic, frame);
  }
  switch (kind) {
    default:
      return nullptr;
  }
}

}  // namespace

std::unique_ptr<WizardPage> makeWizardPage(std::int32_t kind, instlogic::PageLogic* logic,
                                           InstallerWizardDlg& frame) {
  WizardPageFactory factory;
  {
    const std::lock_guard<std::mutex> lock(gFactoryMutex);
    factory = gFactoryForTesting;
  }
  if (factory) return factory(kind, logic, frame);
  return makeBuiltInPage(kind, logic, frame);
}

void setWizardPageFactoryForTesting(WizardPageFactory factory) {
  const std::lock_guard<std::mutex> lock(gFactoryMutex);
  gFactoryForTesting = std::move(factory);
}

}  // namespace installer
