/*
 * Maps handle values to shared objects under a single mutex. Lookups copy the pointer out and
 * removals move it out, so no object's destructor runs while the table is locked. Removals test
 * the object inside the lock, so a refused handle stays in the table untouched.
 */
#include "shim/kernel/Handles.h"

#include <mutex>
#include <unordered_map>

#include "shim/kernel/Errors.h"

namespace shim {
namespace {

class HandleTable {
 public:
  HANDLE add(std::shared_ptr<KernelObject> object) {
    std::lock_guard lock(mutex_);
    // Stepping before use makes the first handle 4, then 8, so a null handle never names an
    // object.
    next_ += 4;
    objects_.emplace(next_, std::move(object));
    return reinterpret_cast<HANDLE>(next_);
  }

  std::shared_ptr<KernelObject> find(HANDLE handle) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == objects_.end() ? nullptr : it->second;
  }

  // Removes the entry when `accept` agrees; returns the object removed.
  template <class Accept>
  std::shared_ptr<KernelObject> remove(HANDLE handle, Accept accept) {
    // `accept` runs under this lock, which is not recursive, so it must not call back into the
    // table.
    std::lock_guard lock(mutex_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == objects_.end() || !accept(*it->second)) return nullptr;
    std::shared_ptr<KernelObject> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

 private:
  std::mutex mutex_;
  std::uintptr_t next_ = 0;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects_;
};

HandleTable& table() {
  static HandleTable instance;
  return instance;
}

}  // namespace

HANDLE addHandle(std::shared_ptr<KernelObject> object) { return table().add(std::move(object)); }

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle, ObjectKind kind) {
  std::shared_ptr<KernelObject> object = table().find(handle);
  // This check is what makes the unchecked cast in lookupHandleAs valid.
  if (object == nullptr || object->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

std::shared_ptr<KernelObject> removeHandle(HANDLE handle, ObjectKind kind) {
  std::shared_ptr<KernelObject> object =
      table().remove(handle, [kind](const KernelObject& o) { return o.kind() == kind; });
  if (object == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace shim

BOOL CloseHandle(HANDLE handle) {
  // The object itself decides, so a kind with its own close call fails here like an unknown handle
  // and stays open.
  std::shared_ptr<shim::KernelObject> object = shim::table().remove(
      handle, [](const shim::KernelObject& o) { return o.closedByCloseHandle(); });
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;  // the destructor runs now unless a call still uses the object
}
