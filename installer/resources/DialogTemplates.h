// The dialog templates of the program's resource module.
#pragma once

#include <span>

#include "shim/user/DialogTemplates.h"

namespace installer::resources {

// The message box on the QVGA screen class; the toolkit reads the dialog font
// from it.
inline constexpr int kMessageBoxTemplate = 13636;

std::span<const shim::DialogTemplate> appDialogTemplates();

}  // namespace installer::resources
