// One handle table for every object of the stand-in (files, searches,
// mappings, registry keys, processes, events, ...). Handle values are small
// multiples of four that are never reused within the process, so a stale
// handle fails cleanly with ERROR_INVALID_HANDLE instead of reaching a newer
// object. The table is safe for any number of threads; an object stays alive
// while a call is using it, even when another thread closes its handle.
#pragma once

#include <memory>

#include "shim/kernel/Types.h"

namespace shim {

enum class ObjectKind {
  File,
  Find,
  FileMapping,
  RegistryKey,
  Process,
  Thread,
  Event,
  Mutex,
  Internet,
  OpenedProcess,  // a process this one did not start (OpenProcess)
};

// Base of every object a handle names. The object's resources are released
// by its destructor, which runs when the last handle is closed and the last
// user has let go of it.
class KernelObject {
 public:
  explicit KernelObject(ObjectKind kind) : kind_(kind) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  ObjectKind kind() const { return kind_; }

  // False for the kinds that have a close call of their own (FindClose,
  // RegCloseKey): CloseHandle refuses them.
  virtual bool closedByCloseHandle() const { return true; }

 private:
  ObjectKind kind_;
};

// Enters an object and returns its new handle.
HANDLE addHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle when it is of the given kind; otherwise null
// with ERROR_INVALID_HANDLE as the last error.
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle, ObjectKind kind);

template <class T>
std::shared_ptr<T> lookupHandleAs(HANDLE handle) {
  return std::static_pointer_cast<T>(lookupHandle(handle, T::kKind));
}

// Removes a handle of the given kind and returns its object; null with
// ERROR_INVALID_HANDLE when the handle does not name such an object.
std::shared_ptr<KernelObject> removeHandle(HANDLE handle, ObjectKind kind);

}  // namespace shim

// Closes a handle of any kind except searches and registry keys.
BOOL CloseHandle(HANDLE handle);
