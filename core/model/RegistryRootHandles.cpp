/*
 * Two lookups that invert each other for roots 0 to 2 only: root 3 becomes the machine or user
 * key, which then translates back to 2 or 1.
 */
#include "core/model/RegistryRootHandles.h"

#include "core/model/RegistryModel.h"

namespace core {

HKEY registryRootHandle(std::int32_t rootIndex, bool allUsers) {
  switch (rootIndex) {
    case RegistryRootClassesRoot:
      return HKEY_CLASSES_ROOT;
    case RegistryRootCurrentUser:
      return HKEY_CURRENT_USER;
    case RegistryRootLocalMachine:
      return HKEY_LOCAL_MACHINE;
    case RegistryRootUserDependent:
      return allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    default:
      return nullptr;
  }
}

// A subkey opened under one of these roots is a different handle and gives kNotAModelRoot.
std::int32_t registryRootIndex(HKEY root) {
  if (root == HKEY_CLASSES_ROOT) return RegistryRootClassesRoot;
  if (root == HKEY_CURRENT_USER) return RegistryRootCurrentUser;
  if (root == HKEY_LOCAL_MACHINE) return RegistryRootLocalMachine;
  return kNotAModelRoot;
}

}  // namespace core
