/*
 * Joins the keyboard's dialog templates and its placeholder bitmaps and icons into one set, which
 * registration builds and hands to the module.
 */
#include "installer/resources/KeyboardResources.h"

#include "installer/resources/PlaceholderBitmaps.h"
#include "shim/kernel/Modules.h"

namespace installer::resources {

shim::ResourceSet keyboardResourceSet() {
  const PlaceholderResources placeholders = keyboardPlaceholders();
  return shim::ResourceSet{.dialogs = keyboardDialogTemplates(),
                           .bitmaps = placeholders.bitmaps,
                           .icons = placeholders.icons};
}

HMODULE registerKeyboardResources() {
  HMODULE module = shim::registerResourceModule(kKeyboardModuleName);
  // The module comes first because the set needs a handle; a failed add is not undone here.
  if (module == nullptr || !shim::registerResources(module, keyboardResourceSet())) return nullptr;
  return module;
}

}  // namespace installer::resources
