// What the device says about itself: version, platform texts, screen, special
// folders and the user's language, all from the device profile
// (DeviceProfile.h).
#pragma once

#include "shim/kernel/Types.h"

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;  // 276
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

inline constexpr DWORD VER_PLATFORM_WIN32_CE = 3;

// Fails with ERROR_INVALID_PARAMETER unless dwOSVersionInfoSize is at least 276.
BOOL GetVersionExW(LPOSVERSIONINFOW versionInformation);

// SystemParametersInfoW actions.
inline constexpr UINT SPI_GETWORKAREA = 48;
inline constexpr UINT SPI_GETPLATFORMTYPE = 257;
inline constexpr UINT SPI_GETOEMINFO = 260;

// SPI_GETPLATFORMTYPE and SPI_GETOEMINFO copy the text into pvParam, whose size
// in bytes is uiParam (ERROR_INSUFFICIENT_BUFFER when the text and its
// terminator do not fit); SPI_GETWORKAREA fills a RECT: the whole screen.
// Other actions fail with ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;

// The screen size from the profile; 0 for other indexes.
int GetSystemMetrics(int index);

// Special folder ids.
inline constexpr int CSIDL_DESKTOP = 0x0000;
inline constexpr int CSIDL_PROGRAMS = 0x0002;
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_STARTUP = 0x0007;
inline constexpr int CSIDL_STARTMENU = 0x000B;
inline constexpr int CSIDL_MYDOCUMENTS = 0x000C;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
inline constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
inline constexpr int CSIDL_APPDATA = 0x001A;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
inline constexpr int CSIDL_WINDOWS = 0x0024;
inline constexpr int CSIDL_SYSTEM = 0x0025;
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;
inline constexpr int CSIDL_SYSTEMX86 = 0x0029;
inline constexpr int CSIDL_PROGRAM_FILESX86 = 0x002A;
inline constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x002B;
inline constexpr int CSIDL_PROGRAM_FILES_COMMONX86 = 0x002C;
inline constexpr int CSIDL_COMMON_DOCUMENTS = 0x002E;

// The device folder of a special folder id, such as "\Windows\StartUp",
// without a trailing "\", into a buffer of MAX_PATH characters. The folder is
// created when missing, whatever `create` says. FALSE with
// ERROR_INVALID_PARAMETER for an id the device does not know.
BOOL SHGetSpecialFolderPath(HWND owner, LPWSTR path, int folder, BOOL create);

LCID GetUserDefaultLCID();
LANGID GetUserDefaultUILanguage();
