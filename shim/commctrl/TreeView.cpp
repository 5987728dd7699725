#include "shim/commctrl/ControlSupport.h"

namespace shim::controls {
void registerTreeView() {}
}  // namespace shim::controls
