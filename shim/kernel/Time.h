// Time, tick and sleep calls of the device platform, all reading the
// replaceable clock of Clock.h.
#pragma once

#include "shim/kernel/Types.h"

DWORD GetTickCount();
void GetSystemTimeAsFileTime(LPFILETIME fileTime);
void GetSystemTime(LPSYSTEMTIME systemTime);
void GetLocalTime(LPSYSTEMTIME systemTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
// Converts with the host's time zone (honours TZ) at the given instant.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
void Sleep(DWORD milliseconds);

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
