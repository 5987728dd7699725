// Dynamic libraries of the device. Only virtual modules registered in code
// exist: "coredll.dll" (the core library itself, always loaded) and
// "\Windows\JSAPI.dll" (present when the device profile gives its I2C answer).
// Resource-only modules (the program's translated resources, the soft
// keyboard's) are added by registerResourceModule. Host libraries are never
// loaded by a device name: every other name fails
// with ERROR_MOD_NOT_FOUND (126); a function a module lacks fails with
// ERROR_PROC_NOT_FOUND (127).
#pragma once

#include <string_view>

#include "shim/kernel/Types.h"

// A function of a module, to be cast to its real type. (void (*)() is the one
// function pointer type the compiler lets callers cast to any other.)
using FARPROC = void (*)();

// A module is named by its file name ("coredll.dll", "coredll") or by its full
// device path ("\Windows\JSAPI.dll"), without regard to case; ".dll" is
// implied when the name has no extension. Each load is counted.
HMODULE LoadLibraryW(LPCWSTR fileName);
// A loaded module without counting a load; null names the running program.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
// The device's GetProcAddress takes a wide function name.
FARPROC GetProcAddressW(HMODULE module, LPCWSTR procName);
inline FARPROC GetProcAddress(HMODULE module, LPCWSTR procName) {
  return GetProcAddressW(module, procName);
}
// Undoes one load; the module is unloaded with its last load.
BOOL FreeLibrary(HMODULE module);

namespace shim {

// The handle GetModuleHandleW(nullptr) gives for the running program.
HMODULE programModuleHandle();

// "CaptureDumpFileOnDevice" of coredll.dll: absent unless a test installs one.
using CaptureDumpFileOnDeviceProc = BOOL (*)(DWORD processId, DWORD threadId,
                                             LPCWSTR extraFilesPath);
// Installs the service; null makes it absent again.
void setCrashDumpService(CaptureDumpFileOnDeviceProc service);

// Adds a resource-only module of that file name ("KeyboardResources.dll"; no
// folder) lying in "\Windows", loaded once: LoadLibraryW and GetModuleHandleW
// find it, it exports no function. Registering the name again gives the same
// handle; a name of a module with functions fails with ERROR_ALREADY_EXISTS.
HMODULE registerResourceModule(std::u16string_view fileName);
// Makes GetProcAddressW of a module with functions ("coredll.dll") answer
// `function` for `name` (compared exactly), in place of what it answered
// before: how the other libraries of the stand-in publish the calls the
// system looks up by name. Registering a name again replaces it. False with
// ERROR_INVALID_HANDLE for a resource-only or unknown module.
bool registerModuleFunction(HMODULE module, std::u16string_view name, FARPROC function);
// True for a handle registerResourceModule gave.
bool isResourceModule(HMODULE module);

// "JSGetI2CRegister" of "\Windows\JSAPI.dll": reads a register of the board.
// The buffer holds {address, register, value}; the profile's answer is written
// into the value byte. FALSE for a buffer shorter than 3 bytes.
using JSGetI2CRegisterProc = BOOL (*)(BYTE* buffer, DWORD length);

}  // namespace shim
