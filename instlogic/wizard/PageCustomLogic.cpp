#include "instlogic/wizard/PageCustomLogic.h"

#include <utility>

namespace instlogic {

PageCustomLogic::PageCustomLogic(InstallerController& controller,
                                 std::shared_ptr<core::CustomPage> page)
    : PageLogic(controller), page_(std::move(page)) {}

}  // namespace instlogic
