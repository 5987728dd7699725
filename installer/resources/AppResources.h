// The program's resources: the dialog templates, menus, bitmaps and icons of
// the installer, registered in the program's module at start-up.
#pragma once

#include "shim/user/Resources.h"

namespace installer::resources {

shim::ResourceSet appResourceSet();
// Adds the set to GetModuleHandleW(nullptr); false when it is there already.
bool registerAppResources();

}  // namespace installer::resources
