// Events: manual and automatic reset, optionally named. A named event is
// device-wide, as on the device: every process of the device that names it
// reaches the same event, and it lives while any process holds a handle to
// it. Names are compared exactly (case matters), as the device does for
// object names.
//
// A named event is kept in a file in the device folder ("events/"): its
// state and reset mode in the file's first two bytes, changed under a lock
// of that region, and its life in a shared lock on the file that each
// process holding a handle keeps (so the name ends with the last holder,
// also when a process dies). Creating and opening names take a lock of the
// whole name table ("events.lock") so that two processes never both create
// one name. Waits for a named event look at its state every few
// milliseconds; a change within the process wakes them at once.
#pragma once

#include "shim/kernel/Types.h"
#include "shim/kernel/Waits.h"

inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;

// With the name of an existing event (in this process or another of the
// device): a new handle to that event, and the last error
// ERROR_ALREADY_EXISTS (its reset mode and state stay as they were). Null
// with ERROR_ACCESS_DENIED when the name's file cannot be made.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
// Null with ERROR_FILE_NOT_FOUND when no process of the device holds an
// event of that name.
HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
