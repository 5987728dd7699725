/*
 * Holds the process's one attribute store behind a mutex, created on first use and handed out as a
 * shared pointer, so a replaced store outlives calls still using it.
 */
#include "shim/kernel/FileAttributes.h"

#include <mutex>

#include "shim/kernel/DatabaseAttributeStore.h"

namespace shim {
namespace {

std::mutex gStoreMutex;
std::shared_ptr<AttributeStore> gStore;

}  // namespace

std::shared_ptr<AttributeStore> attributeStore() {
  std::lock_guard lock(gStoreMutex);
  if (gStore == nullptr) gStore = makeDatabaseAttributeStore();
  return gStore;
}

void setAttributeStore(std::shared_ptr<AttributeStore> store) {
  std::lock_guard lock(gStoreMutex);
  gStore = std::move(store);
}

}  // namespace shim
