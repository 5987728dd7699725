// The one place that makes the page of a page kind: one row per kind with a
// page dialog; a kind without a row has no page (the frame passes it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "installer/wizard/WizardPage.h"

namespace installer {

using WizardPageFactory = std::function<std::unique_ptr<WizardPage>(
    std::int32_t kind, instlogic::PageLogic* logic, InstallerWizardDlg& frame)>;

// The page of the kind over the controller's live logic; null when the kind
// has no page.
std::unique_ptr<WizardPage> makeWizardPage(std::int32_t kind, instlogic::PageLogic* logic,
                                           InstallerWizardDlg& frame);

// The rows themselves, whatever replaces them (for a replacement that
// changes a few kinds only).
std::unique_ptr<WizardPage> makeBuiltInWizardPage(std::int32_t kind, instlogic::PageLogic* logic,
                                                  InstallerWizardDlg& frame);

// Whether the kind has a page of its own among the rows; the kinds without
// one pass by themselves, unseen.
bool hasWizardPage(std::int32_t kind);

// The templates of every page dialog of the rows, a list of ids per page
// (its set's members): what names a page by its template on any screen (the
// walks' page steps).
std::vector<std::vector<int>> wizardPageTemplateSets();

// Replaces makeWizardPage's rows (tests, tools); an empty function restores
// them.
void setWizardPageFactoryForTesting(WizardPageFactory factory);

}  // namespace installer
