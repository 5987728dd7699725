#include "shim/shell/StandIn.h"

#include <mutex>

#include "shim/commctrl/StandardControls.h"
#include "shim/kernel/Modules.h"
#include "shim/shell/FileInfo.h"

namespace shim {

void initWindowStandIn() {
  // Every time: a reset of the window stand-in unregisters the classes.
  InitCommonControls();
  static std::once_flag functions;
  std::call_once(functions, [] {
    HMODULE core = GetModuleHandleW(u"coredll.dll");
    registerModuleFunction(core, u"SHGetFileInfo", reinterpret_cast<FARPROC>(&SHGetFileInfoW));
  });
}

}  // namespace shim
