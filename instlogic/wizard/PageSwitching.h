// Switching the live page logic of the controller, and the one factory that
// makes the logic object of each page kind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "instlogic/wizard/PageLogic.h"

namespace instlogic {

class InstallerController;

// Makes the logic object of a page kind; null when there is none for it.
using PageLogicFactory =
    std::function<std::unique_ptr<PageLogic>(InstallerController& controller, std::int32_t kind)>;

// The logic classes of the page kinds, one row per kind (a kind without a
// row gives null).
std::unique_ptr<PageLogic> makePageLogic(InstallerController& controller, std::int32_t kind);

// Replaces makePageLogic for showPage; an empty function restores it.
void setPageLogicFactoryForTesting(PageLogicFactory factory);

// Shows a page kind: the live logic's onLeave (kind) first; a kind outside
// 1..22, or one the factory makes nothing for, is reported and the old logic
// stays live; otherwise the new logic is made, becomes the live one, and only
// then is the old one destroyed (so its destructor, which may join workers,
// runs after the new constructor).
void showPage(InstallerController& controller, std::int32_t kind);

}  // namespace instlogic
