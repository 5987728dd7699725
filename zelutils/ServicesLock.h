// The one lock of the foundation library's process-wide services: the module
// registry (ModuleLoader.h) and the installed MessageDisplay and TextProvider
// (MessageDisplay.h). It is held for bookkeeping only, never while a message
// is shown, so an installed display may load modules.
#pragma once

#include <mutex>

namespace zelutils::detail {

std::mutex& servicesLock();

}  // namespace zelutils::detail
