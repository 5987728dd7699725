/*
 * Joins the dialog templates of the program's parts into one list and registers them, with the
 * menus, bitmaps and icons, under the program's module.
 */
#include "installer/resources/AppResources.h"

#include <vector>

#include "installer/resources/DialogTemplates.h"
#include "installer/resources/PlaceholderBitmaps.h"
#include "shim/kernel/Modules.h"

namespace installer::resources {

std::span<const shim::DialogTemplate> appDialogTemplates() {
  // Built once, on the first call, and never changed afterwards, so the returned span stays valid
  // until the program ends. A new group of templates has to be added to this list to be
  // registered.
  static const std::vector<shim::DialogTemplate> all = [] {
    std::vector<shim::DialogTemplate> joined;
    for (const std::span<const shim::DialogTemplate> part :
         {messageBoxTemplates(), wizardFrameTemplates(), fileDialogTemplates(),
          startPageTemplates(), installPageTemplates(), smallDialogTemplates()}) {
      joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
  }();
  return all;
}

shim::ResourceSet appResourceSet() {
  const PlaceholderResources placeholders = appPlaceholders();
  return shim::ResourceSet{.dialogs = appDialogTemplates(),
                           .menus = fileDialogMenus(),
                           .bitmaps = placeholders.bitmaps,
                           .icons = placeholders.icons};
}

bool registerAppResources() {
  return shim::registerResources(GetModuleHandleW(nullptr), appResourceSet());
}

}  // namespace installer::resources
