// Events within one process: manual and automatic reset, optionally named.
// Names are compared exactly (case matters), as the device does for object
// names; a named event lives while any handle to it is open.
#pragma once

#include "shim/kernel/Types.h"
#include "shim/kernel/Waits.h"

inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;

// With the name of an existing event: a new handle to that event, and the last
// error ERROR_ALREADY_EXISTS (its reset mode and state stay as they were).
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
// Null with ERROR_FILE_NOT_FOUND when no event has the name.
HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
