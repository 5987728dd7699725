/*
 * Answers the device's library calls from a table of records. LoadLibraryW and GetModuleHandleW
 * find a record by name and give its address as the handle; GetProcAddressW and FreeLibrary accept
 * a handle only while it matches a loaded record. The table, the load counts and the added
 * functions are guarded by gModulesMutex, while the crash dump service is a separate atomic. A
 * resource-only module is recognised by having noFunction as its lookup.
 */
#include "shim/kernel/Modules.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shim/kernel/CaseTable.h"
#include "shim/kernel/DeviceProfile.h"
#include "shim/kernel/Errors.h"

namespace {

// Atomic because setCrashDumpService stores it without taking gModulesMutex, while another thread
// may be reading it in coredllFunction.
std::atomic<shim::CaptureDumpFileOnDeviceProc> gCrashDumpService{nullptr};

// The profile's answer; none when the device has no such library or no
// device folder can be named.
std::optional<BYTE> i2cAnswer() {
  try {
    return shim::currentDeviceProfile()->jsapiI2CRegister;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

BOOL jsGetI2CRegister(BYTE* buffer, DWORD length) {
  const std::optional<BYTE> answer = i2cAnswer();
  if (buffer == nullptr || length < 3 || !answer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The address and register bytes are not looked at: every register gets the profile's one
  // answer.
  buffer[2] = *answer;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// One library of the device. The record's address is the handle callers keep, so a record is not
// moved or erased, even after its last load is undone.
struct VirtualModule {
  std::u16string folder;    // the device folder it lies in
  std::u16string fileName;  // with its extension
  bool pinned;              // always loaded, never unloaded
  bool (*present)();
  FARPROC (*lookup)(std::u16string_view function);
  int loads = 0;                                         // under gModulesMutex
  std::map<std::u16string, FARPROC, std::less<>> added;  // registerModuleFunction
};

bool alwaysPresent() { return true; }

// Presence and the function's answer come from the same source, so the module can be loaded only
// when the profile has a value to give.
bool jsapiPresent() { return i2cAnswer().has_value(); }

FARPROC coredllFunction(std::u16string_view function) {
  if (function == u"CaptureDumpFileOnDevice") {
    // With no service installed this is null, which GetProcAddressW reports as
    // ERROR_PROC_NOT_FOUND.
    return reinterpret_cast<FARPROC>(gCrashDumpService.load());
  }
  return nullptr;
}

FARPROC jsapiFunction(std::u16string_view function) {
  if (function == u"JSGetI2CRegister") {
    // The typed variable lets the compiler check the signature against the type callers cast back
    // to; the cast below would accept any function.
    shim::JSGetI2CRegisterProc proc = jsGetI2CRegister;
    return reinterpret_cast<FARPROC>(proc);
  }
  return nullptr;
}

// Resource-only modules export nothing.
FARPROC noFunction(std::u16string_view) { return nullptr; }

std::mutex gModulesMutex;
// A deque, so that handles (the records' addresses) stay valid as resource
// modules are added.
std::deque<VirtualModule> gModules = {
    {u"\\Windows", u"coredll.dll", true, alwaysPresent, coredllFunction, 0, {}},
    {u"\\Windows", u"JSAPI.dll", false, jsapiPresent, jsapiFunction, 0, {}},
};

// The program's own module: a distinct address that names no virtual module.
const char gProgramModule = 0;

bool foldedEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (shim::caseFold(a[i]) != shim::caseFold(b[i])) return false;
  }
  return true;
}

// The module a name means, or null.
VirtualModule* findModule(std::u16string_view name) {
  // Works on a copy because slashes are rewritten and an extension may be added. "/Windows/jsapi"
  // becomes folder "\Windows" and file "jsapi.dll", which finds the JSAPI record; a bare "jsapi"
  // matches whatever the folder. Callers must hold gModulesMutex, also while they use the returned
  // record.
  std::u16string text(name);
  for (char16_t& c : text) {
    if (c == u'/') c = u'\\';
  }
  const size_t slash = text.rfind(u'\\');
  std::u16string_view folder;
  std::u16string fileName = text;
  if (slash != std::u16string::npos) {
    folder = std::u16string_view(text).substr(0, slash);
    fileName = text.substr(slash + 1);
  }
  // Only the file name is searched for a dot, so one in a folder name does not suppress the
  // extension.
  if (fileName.find(u'.') == std::u16string::npos) fileName += u".dll";
  for (VirtualModule& module : gModules) {
    if (foldedEqual(module.fileName, fileName) &&
        (slash == std::u16string::npos || foldedEqual(module.folder, folder))) {
      return &module;
    }
  }
  return nullptr;
}

bool isLoaded(const VirtualModule& module) { return module.pinned || module.loads > 0; }

// The loaded module a handle names, or null.
VirtualModule* loadedModule(HMODULE handle) {
  // The handle is only compared with the records' addresses, never dereferenced, so a stale or
  // foreign value is refused without being read.
  for (VirtualModule& module : gModules) {
    if (handle == &module) return isLoaded(module) ? &module : nullptr;
  }
  return nullptr;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (fileName == nullptr || *fileName == u'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(gModulesMutex);
  VirtualModule* module = findModule(fileName);
  // A module that is already loaded is not asked again whether it is present; after its last load
  // is undone, the next load asks anew.
  if (module == nullptr || !(isLoaded(*module) || module->present())) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ++module->loads;
  SetLastError(ERROR_SUCCESS);
  return module;
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  // This handle matches no record, so GetProcAddressW and FreeLibrary answer it with
  // ERROR_INVALID_HANDLE.
  if (moduleName == nullptr) return shim::programModuleHandle();
  std::lock_guard lock(gModulesMutex);
  VirtualModule* module = findModule(moduleName);
  if (module == nullptr || !isLoaded(*module)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return module;
}

FARPROC GetProcAddressW(HMODULE handle, LPCWSTR procName) {
  std::lock_guard lock(gModulesMutex);
  VirtualModule* module = loadedModule(handle);
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Small values stand for ordinals, which no virtual module exports.
  FARPROC function = nullptr;
  if (reinterpret_cast<std::uintptr_t>(procName) > 0xFFFF) {
    const auto added = module->added.find(std::u16string_view(procName));
    // An added function hides the built-in one of the same name. Added functions are never null,
    // because registerModuleFunction refuses null, so a null here means the function is absent.
    function = added != module->added.end() ? added->second : module->lookup(procName);
  }
  SetLastError(function == nullptr ? ERROR_PROC_NOT_FOUND : ERROR_SUCCESS);
  return function;
}

BOOL FreeLibrary(HMODULE handle) {
  std::lock_guard lock(gModulesMutex);
  VirtualModule* module = loadedModule(handle);
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A pinned module can be freed with its count already at 0: the count must not go negative, and
  // the call still succeeds. Functions added to a module stay in its record after the last load is
  // undone.
  if (module->loads > 0) --module->loads;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

namespace shim {

HMODULE programModuleHandle() {
  return const_cast<void*>(static_cast<const void*>(&gProgramModule));
}

void setCrashDumpService(CaptureDumpFileOnDeviceProc service) { gCrashDumpService.store(service); }

HMODULE registerResourceModule(std::u16string_view fileName) {
  if (fileName.empty() || fileName.find_first_of(u"\\/") != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(gModulesMutex);
  // The lookup ignores case and implies ".dll", so registering "Texts" and then "TEXTS.DLL"
  // reaches the same record.
  VirtualModule* module = findModule(fileName);
  if (module == nullptr) {
    std::u16string name(fileName);
    // The stored name needs the extension too: findModule adds it to the name it looks for, so a
    // record without one would never match.
    if (name.find(u'.') == std::u16string::npos) name += u".dll";
    module = &gModules.emplace_back(
        VirtualModule{u"\\Windows", std::move(name), false, alwaysPresent, noFunction, 0, {}});
  }
  if (module->lookup != noFunction) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return nullptr;
  }
  // Registering again does not add a load; it only brings back a module whose loads have all been
  // undone.
  if (module->loads == 0) module->loads = 1;
  SetLastError(ERROR_SUCCESS);
  return module;
}

bool registerModuleFunction(HMODULE handle, std::u16string_view name, FARPROC function) {
  std::lock_guard lock(gModulesMutex);
  VirtualModule* module = nullptr;
  // Searches all records instead of calling loadedModule, so a module that is not loaded at the
  // moment still accepts functions.
  for (VirtualModule& candidate : gModules) {
    if (handle == &candidate) module = &candidate;
  }
  if (module == nullptr || module->lookup == noFunction) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (name.empty() || function == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  module->added.insert_or_assign(std::u16string(name), function);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool isResourceModule(HMODULE handle) {
  std::lock_guard lock(gModulesMutex);
  for (const VirtualModule& module : gModules) {
    // The load count plays no part: the handle is still recognised after the module's last load is
    // undone.
    if (handle == &module) return module.lookup == noFunction;
  }
  return false;
}

}  // namespace shim
