#include "shim/shell/StandIn.h"

#include <mutex>

#include "shim/commctrl/CommonControls.h"
#include "shim/kernel/Modules.h"
#include "shim/shell/FileInfo.h"

namespace shim {

void initWindowStandIn() {
  // Every time: a reset of the window stand-in unregisters the classes.
  InitCommonControls();
  static std::once_flag functions;
  std::call_once(functions, [] {
    HMODULE core = GetModuleHandleW(u"coredll.dll");
    // The functions differ in signature, so each is reduced to FARPROC here, and a caller must
    // cast it back to the exact type before calling.
    const auto publish = [core](std::u16string_view name, auto function) {
      registerModuleFunction(core, name, reinterpret_cast<FARPROC>(function));
    };
    // The published name has no W, although the function behind it is the wide one.
    publish(u"SHGetFileInfo", &SHGetFileInfoW);
    publish(u"ImageList_Create", &ImageList_Create);
    publish(u"ImageList_Destroy", &ImageList_Destroy);
    publish(u"ImageList_Add", &ImageList_Add);
    publish(u"ImageList_AddMasked", &ImageList_AddMasked);
    publish(u"ImageList_Replace", &ImageList_Replace);
    publish(u"ImageList_ReplaceIcon", &ImageList_ReplaceIcon);
    publish(u"ImageList_Remove", &ImageList_Remove);
    publish(u"ImageList_GetImageCount", &ImageList_GetImageCount);
    publish(u"ImageList_GetIconSize", &ImageList_GetIconSize);
    publish(u"ImageList_SetBkColor", &ImageList_SetBkColor);
    publish(u"ImageList_GetBkColor", &ImageList_GetBkColor);
    publish(u"ImageList_Draw", &ImageList_Draw);
    publish(u"ImageList_DrawEx", &ImageList_DrawEx);
  });
}

}  // namespace shim
