// The translation between the four roots of the registry model and the
// platform's predefined root keys, which the platform access takes. This is
// where the user-dependent root is decided: "HKEY_USER_DEP" keys go to the
// machine when the product is installed for all users and to the current
// user otherwise.
#pragma once

#include <cstdint>

#include "shim/kernel/Registry.h"

namespace core {

// The result of registryRootIndex for a key that is not a root of the model.
inline constexpr std::int32_t kNotAModelRoot = 5;

// Model root 0 to 3 (RegistryRootIndex) to the platform's root key; root 3
// gives HKEY_LOCAL_MACHINE when allUsers is set, else HKEY_CURRENT_USER. Any
// other index gives no key (null).
HKEY registryRootHandle(std::int32_t rootIndex, bool allUsers);

// HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE to model roots
// 0, 1 and 2; any other key gives kNotAModelRoot (3 is never produced).
std::int32_t registryRootIndex(HKEY root);

}  // namespace core
