// Dynamic libraries of the device, loaded once per name and counted.
//
// loadModule registers each library it loads; every further load of the name
// raises its user count, and unloadModule frees the library with its last
// user. A library that cannot be loaded is logged with the memory situation
// and, unless quiet, reported to the user through the installed
// MessageDisplay. On Linux the libraries are the stand-in's virtual modules;
// no host library is ever loaded by a device name.
//
// The registry is process-wide and guarded by the services lock, so any
// thread may load and free libraries.
#pragma once

#include <memory>

#include "shim/kernel/Modules.h"
#include "zelutils/zeltext/CowString.h"

namespace zelutils {

// The library's handle; null when it cannot be loaded (the platform's last
// error tells why). Logs "load <name>  <ms>ms @<handle>" for every real load.
HMODULE loadModule(const CowString& name, bool quiet);

// Ends one use of a registered library: with further users the count goes
// down; with the last one the library is freed, its entry removed and handle
// set to null. removeEntry is kept for callers: a freed library never stays
// registered, whatever it says. An unregistered handle is left alone.
void unloadModule(HMODULE& handle, bool removeEntry);

// The function of a library, null when it lacks it (logged as "Missing
// function '<function>' in <library>. Error code: <last error>").
FARPROC resolveFunction(HMODULE module, const char16_t* functionName);

// One use of a library for the lifetime of the object.
class ModuleRef {
 public:
  explicit ModuleRef(const CowString& name, bool quiet = false);
  ~ModuleRef();
  ModuleRef(const ModuleRef&) = delete;
  ModuleRef& operator=(const ModuleRef&) = delete;

  const CowString& name() const { return name_; }
  HMODULE handle() const { return handle_; }
  bool isLoaded() const { return handle_ != nullptr; }

 private:
  CowString name_;
  HMODULE handle_;
};

// A function together with the library it lives in: the library stays loaded
// while the handle is held.
struct FunctionHandle {
  std::shared_ptr<ModuleRef> module;
  FARPROC function = nullptr;  // null when the library or the function is missing

  // The function as its real type.
  template <class Function>
  Function as() const {
    return reinterpret_cast<Function>(function);
  }
};

// Loads the library (reporting a failure to the user) and resolves the
// function in it; never null, the caller tests the function.
std::shared_ptr<FunctionHandle> makeFunctionHandle(const char16_t* functionName,
                                                   const CowString& libraryName);

}  // namespace zelutils
