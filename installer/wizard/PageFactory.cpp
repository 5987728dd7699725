#include "installer/wizard/PageFactory.h"

#include <mutex>

#include "installer/dialogs/CustomPageDialog.h"
#include "installer/pages/DestinationPage.h"
#include "installer/pages/EndInstallPage.h"
#include "installer/pages/FeatureSelectionPage.h"
#include "installer/pages/InstallationPage.h"
#include "installer/pages/LicensePage.h"
#include "installer/pages/NewVersionPage.h"
#include "installer/pages/PrerequisitesPage.h"
#include "installer/pages/WelcomePage.h"
#include "instlogic/wizard/PageSequence.h"

namespace installer {
namespace {

std::mutex gFactoryMutex;
WizardPageFactory gFactoryForTesting;

}  // namespace

// The rows: one per page kind that has its page dialog.
std::unique_ptr<WizardPage> makeBuiltInWizardPage(std::int32_t kind, instlogic::PageLogic* logic,
                                                  InstallerWizardDlg& frame) {
  if (kind >= instlogic::PageKindFirstCustom && kind <= instlogic::PageKindLastCustom) {
    return std::make_unique<CustomPageDialog>(logic, frame);
  }
  switch (kind) {
    case instlogic::PageKindPrerequisites:
      return std::make_unique<PrerequisitesPage>(logic, frame);
    case instlogic::PageKindNewVersion:
      return std::make_unique<NewVersionPage>(logic, frame);
    case instlogic::PageKindWelcome:
      return std::make_unique<WelcomePage>(logic, frame);
    case instlogic::PageKindLicense:
      return std::make_unique<LicensePage>(logic, frame);
    case instlogic::PageKindDestination:
      return std::make_unique<DestinationPage>(logic, frame);
    case instlogic::PageKindFeatureSelection:
      return std::make_unique<FeatureSelectionPage>(logic, frame);
    case instlogic::PageKindEndInstall:
      return std::make_unique<EndInstallPage>(logic, frame);
    case instlogic::PageKindInstallation:
      return std::make_unique<InstallationPage>(logic, frame);
    default:
      return nullptr;
  }
}

std::unique_ptr<WizardPage> makeWizardPage(std::int32_t kind, instlogic::PageLogic* logic,
                                           InstallerWizardDlg& frame) {
  WizardPageFactory factory;
  {
    const std::lock_guard<std::mutex> lock(gFactoryMutex);
    factory = gFactoryForTesting;
  }
  if (factory) return factory(kind, logic, frame);
  return makeBuiltInWizardPage(kind, logic, frame);
}

void setWizardPageFactoryForTesting(WizardPageFactory factory) {
  const std::lock_guard<std::mutex> lock(gFactoryMutex);
  gFactoryForTesting = std::move(factory);
}

}  // namespace installer
