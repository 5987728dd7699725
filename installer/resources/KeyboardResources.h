// The soft keyboard's resources, in a resource module of their own
// ("KeyboardResources.dll"), since their ids meet the program's.
#pragma once

#include <span>

#include "shim/kernel/Types.h"
#include "shim/user/Resources.h"

namespace installer::resources {

inline constexpr const char16_t* kKeyboardModuleName = u"KeyboardResources.dll";

// The key grids, the keyboard's host and the accent pickers (QVGA members).
std::span<const shim::DialogTemplate> keyboardDialogTemplates();
shim::ResourceSet keyboardResourceSet();
// Adds the module (once) and its set; the module's handle, or null when its
// resources could not be added (already there: ERROR_ALREADY_EXISTS).
HMODULE registerKeyboardResources();

}  // namespace installer::resources
