#include "installer/resources/AppResources.h"

#include "installer/resources/DialogTemplates.h"
#include "installer/resources/PlaceholderBitmaps.h"
#include "shim/kernel/Modules.h"

namespace installer::resources {

shim::ResourceSet appResourceSet() {
  const PlaceholderResources placeholders = appPlaceholders();
  return shim::ResourceSet{.dialogs = appDialogTemplates(),
                           .bitmaps = placeholders.bitmaps,
                           .icons = placeholders.icons};
}

bool registerAppResources() {
  return shim::registerResources(GetModuleHandleW(nullptr), appResourceSet());
}

}  // namespace installer::resources
