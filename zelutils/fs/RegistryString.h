// Reading one text value from the device's registry.
#pragma once

#include "shim/kernel/Types.h"
#include "zelutils/zeltext/CowString.h"

namespace zelutils {

// Reads a REG_SZ or REG_EXPAND_SZ value (environment references are not
// expanded) of root\subKey. False, with an empty out, for an empty sub key, a
// missing key or value, or a value of another type.
bool readRegistryString(HKEY root, const CowString& subKey, const CowString& valueName,
                        CowString& out);

}  // namespace zelutils
