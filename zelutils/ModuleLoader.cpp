/*
 * Keeps a process-wide table of loaded libraries, reachable by name and by handle, so that
 * repeated loads share one platform load. A load looks up the name under the services lock, asks
 * the platform only when the name is unknown, and logs and reports a failure once the lock is
 * released. An unload counts users down and frees the library with the last one. ModuleRef ties
 * one use to an object's lifetime, and makeFunctionHandle pairs that use with a resolved function.
 */
#include "zelutils/ModuleLoader.h"

#include <algorithm>
#include <map>
#include <vector>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Memory.h"
#include "shim/kernel/Time.h"
#include "zelutils/Logger.h"
#include "zelutils/MessageDisplay.h"
#include "zelutils/ServicesLock.h"

namespace zelutils {

namespace {

constexpr DWORD kModuleNotFound = 126;  // ERROR_MOD_NOT_FOUND

// One loaded library. The platform names a library in several ways ("JSAPI",
// "\Windows\JSAPI.dll"); every name that loaded it shares the one entry.
struct ModuleEntry {
  HMODULE handle = nullptr;
  // Counts the uses under all names together; a registered entry has at least one.
  int users = 0;
  std::vector<CowString> names;
};

// Names compare code unit by code unit.
struct ModuleRegistry {
  std::map<CowString, HMODULE> handlesByName;
  std::map<HMODULE, ModuleEntry> entries;

  void remove(HMODULE handle) {
    const auto entry = entries.find(handle);
    if (entry == entries.end()) return;
    // The names belong to the entry, so their lookups go first; a name left behind would hand out
    // a freed handle.
    for (const CowString& name : entry->second.names) handlesByName.erase(name);
    entries.erase(entry);
  }
};

ModuleRegistry& registry() {
  static ModuleRegistry modules;
  return modules;
}

void logMemoryStatus() {
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  logW(u"Total Memory: %u bytes, Free Memory: %u bytes, Total VM: %u bytes, Free VM: %u bytes",
       static_cast<std::uint32_t>(status.dwTotalPhys),
       static_cast<std::uint32_t>(status.dwAvailPhys),
       static_cast<std::uint32_t>(status.dwTotalVirtual),
       static_cast<std::uint32_t>(status.dwAvailVirtual));
}

void reportLoadFailure(const CowString& name, DWORD error) {
  TextProvider& texts = textProvider();
  CowString message = texts.fromAscii("Could not load module ");
  message += texts.fromWide(name.c_str());
  message += texts.fromAscii(".\r\n\r\n");
  message += texts.fromAscii(error == kModuleNotFound
                                 ? "Application reinstall may be needed. "
                                 : "Save your work and quit application. Restarting device may be "
                                   "needed as well. ");
  message += texts.fromAscii(
      "If the problem persists, collect application log files and contact support.");
  messageDisplay().showWarning(message);
}

// The handle of name, loading the library when the name is not registered;
// null when it cannot be loaded.
HMODULE registerUse(const CowString& name) {
  ModuleRegistry& modules = registry();
  std::lock_guard lock(detail::servicesLock());
  if (const auto known = modules.handlesByName.find(name); known != modules.handlesByName.end()) {
    ++modules.entries[known->second].users;
    return known->second;
  }
  const DWORD start = GetTickCount();
  const HMODULE handle = LoadLibraryW(name.c_str());
  if (handle == nullptr) return nullptr;
  // Logging may change the last error, so the value is kept here and put back before returning.
  const DWORD error = GetLastError();
  logW(u"load %ls  %ums @%p", name.c_str(), static_cast<std::uint32_t>(GetTickCount() - start),
       handle);
  ModuleEntry& entry = modules.entries[handle];
  // Loading "JSAPI" and then "\Windows\JSAPI.dll" can yield the same handle: users becomes 2 with
  // two names, and the second platform load is given back here, so that the single FreeLibrary in
  // unloadModule matches the one load kept.
  if (entry.users > 0) FreeLibrary(handle);  // already loaded under another name: one load is kept
  entry.handle = handle;
  ++entry.users;
  entry.names.push_back(name);
  modules.handlesByName[name] = handle;
  SetLastError(error);
  return handle;
}

// Takes the services lock, which is not recursive, so the caller must not hold it. A library
// loaded under several names is shown by its first; an unregistered handle gives an empty string.
CowString registeredName(HMODULE handle) {
  std::lock_guard lock(detail::servicesLock());
  const auto entry = registry().entries.find(handle);
  return entry == registry().entries.end() ? CowString() : entry->second.names.front();
}

}  // namespace

HMODULE loadModule(const CowString& name, bool quiet) {
  const HMODULE handle = registerUse(name);
  if (handle != nullptr) return handle;
  const DWORD error = GetLastError();
  logW(u"Could not load library %ls err code = %d", name.c_str(), static_cast<std::int32_t>(error));
  logMemoryStatus();
  // registerUse has released the services lock by now, so a display that loads modules while it
  // shows the warning does not deadlock.
  if (!quiet) reportLoadFailure(name, error);
  SetLastError(error);
  return nullptr;
}

void unloadModule(HMODULE& handle, bool) {
  ModuleRegistry& modules = registry();
  std::lock_guard lock(detail::servicesLock());
  const auto entry = modules.entries.find(handle);
  if (entry == modules.entries.end()) return;
  if (entry->second.users > 1) {
    --entry->second.users;
    // The caller's handle keeps its value here; it is cleared only when the library is freed.
    return;
  }
  FreeLibrary(handle);
  // handle is the key of the entry, so it may be cleared only after the removal.
  modules.remove(handle);
  handle = nullptr;
}

FARPROC resolveFunction(HMODULE module, const char16_t* functionName) {
  const FARPROC function = GetProcAddress(module, functionName);
  if (function == nullptr) {
    const DWORD error = GetLastError();
    logW(u"Missing function '%ls' in %ls. Error code: %d", functionName,
         registeredName(module).c_str(), static_cast<std::int32_t>(error));
    SetLastError(error);
  }
  return function;
}

// A failed load leaves a null handle, which is never registered, so the destructor's unload then
// does nothing.
ModuleRef::ModuleRef(const CowString& name, bool quiet)
    : name_(name), handle_(loadModule(name, quiet)) {}

ModuleRef::~ModuleRef() { unloadModule(handle_, true); }

std::shared_ptr<FunctionHandle> makeFunctionHandle(const char16_t* functionName,
                                                   const CowString& libraryName) {
  auto function = std::make_shared<FunctionHandle>();
  function->module = std::make_shared<ModuleRef>(libraryName);
  if (function->module->isLoaded()) {
    function->function = resolveFunction(function->module->handle(), functionName);
  }
  return function;
}

}  // namespace zelutils
