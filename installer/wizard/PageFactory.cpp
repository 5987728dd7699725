/*
 * Maps a page kind to the function that builds its page dialog. pageMakerOf holds the mapping, and
 * both makeBuiltInWizardPage and hasWizardPage read it, so what can be built and what is reported
 * as having a page agree. makeWizardPage uses a replacement factory instead when one is set;
 * hasWizardPage does not look at that replacement.
 */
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

using PageMaker = std::unique_ptr<WizardPage> (*)(instlogic::PageLogic*, InstallerWizardDlg&);

// Gives every page class a maker of the same signature, whose address pageMakerOf can return. A
// new page class therefore needs a constructor taking the logic and the frame.
template <class Page>
std::unique_ptr<WizardPage> makePage(instlogic::PageLogic* logic, InstallerWizardDlg& frame) {
  return std::make_unique<Page>(logic, frame);
}

// The rows: one per page kind that has its page dialog.
PageMaker pageMakerOf(std::int32_t kind) {
  // Both ends belong to the range, and all custom kinds share one dialog class, which has to tell
  // them apart through its logic.
  if (kind >= instlogic::PageKindFirstCustom && kind <= instlogic::PageKindLastCustom) {
    return &makePage<CustomPageDialog>;
  }
  switch (kind) {
    case instlogic::PageKindPrerequisites:
      return &makePage<PrerequisitesPage>;
    case instlogic::PageKindNewVersion:
      return &makePage<NewVersionPage>;
    case instlogic::PageKindWelcome:
      return &makePage<WelcomePage>;
    case instlogic::PageKindLicense:
      return &makePage<LicensePage>;
    case instlogic::PageKindDestination:
      return &makePage<DestinationPage>;
    case instlogic::PageKindFeatureSelection:
      return &makePage<FeatureSelectionPage>;
    case instlogic::PageKindEndInstall:
      return &makePage<EndInstallPage>;
    case instlogic::PageKindInstallation:
      return &makePage<InstallationPage>;
    default:
      return nullptr;
  }
}

}  // namespace

std::unique_ptr<WizardPage> makeBuiltInWizardPage(std::int32_t kind, instlogic::PageLogic* logic,
                                                  InstallerWizardDlg& frame) {
  const PageMaker make = pageMakerOf(kind);
  return make != nullptr ? make(logic, frame) : nullptr;
}

bool hasWizardPage(std::int32_t kind) { return pageMakerOf(kind) != nullptr; }

// This list is separate from pageMakerOf: a page added there appears here only when its templates
// are added too.
std::vector<std::vector<int>> wizardPageTemplateSets() {
  std::vector<std::vector<int>> sets;
  for (const kfUiUtils::TemplateIdSet& set :
       {PrerequisitesPage::kTemplates, NewVersionPage::kTemplates, WelcomePage::kTemplates,
        LicensePage::kTemplates, DestinationPage::kTemplates, FeatureSelectionPage::kTemplates,
        InstallationPage::kTemplates, EndInstallPage::kTemplates, kCustomPageTemplates}) {
    // The order within each list is fixed: ppc, ppcWide, qvga, ic.
    sets.push_back({static_cast<int>(set.ppc.id), static_cast<int>(set.ppcWide.id),
                    static_cast<int>(set.qvga.id), static_cast<int>(set.ic.id)});
  }
  return sets;
}

std::unique_ptr<WizardPage> makeWizardPage(std::int32_t kind, instlogic::PageLogic* logic,
                                           InstallerWizardDlg& frame) {
  WizardPageFactory factory;
  {
    // Copied under the lock but called outside it. A factory that sets another one while it runs
    // would otherwise block on the mutex, and the copy keeps the running function alive if it is
    // replaced meanwhile.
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
