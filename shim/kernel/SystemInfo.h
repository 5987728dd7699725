// What the device says about itself: version, platform texts, screen, special
// folders and the user's language, all from the device profile
// (DeviceProfile.h); its processors and memory pages from the host.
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

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

// Fills only the processors and the page sizes; the other fields are 0. The
// processors are those this process may run on (at least 1, one mask bit
// each for the first 32), so a process confined to one processor sees a
// device of one. A null pointer is ignored.
void GetSystemInfo(LPSYSTEM_INFO systemInfo);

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
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXHSCROLL = 21;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
inline constexpr int SM_CXEDGE = 45;
inline constexpr int SM_CYEDGE = 46;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;

// The screen size (the profile's, unless the window stand-in set another);
// the fixed sizes of frames, scroll bars, icons and the double-tap square;
// 0 for other indexes.
int GetSystemMetrics(int index);

namespace shim {

struct ScreenSize {
  int width;
  int height;
  int dpi;
};

// The screen in force: the one set by setScreenSize, else the profile's.
ScreenSize currentScreenSize();
// Replaces the profile's screen for this process (the window stand-in's test
// harness and screen rotation); clearScreenSize returns to the profile's.
void setScreenSize(const ScreenSize& size);
void clearScreenSize();

}  // namespace shim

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
// created when missing only when `create` is TRUE (FALSE when that fails).
// FALSE with ERROR_INVALID_PARAMETER for an id the device does not know.
BOOL SHGetSpecialFolderPath(HWND owner, LPWSTR path, int folder, BOOL create);

LCID GetUserDefaultLCID();
LANGID GetUserDefaultUILanguage();

// Locale queries. The stand-in knows the cultures of its culture table; the
// system and user default locales are the profile's language.
using LCTYPE = DWORD;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCTYPE LOCALE_SISO639LANGNAME = 0x59;
inline constexpr LCTYPE LOCALE_SISO639LANGNAME2 = 0x67;

// Only the ISO 639-1 language name (LOCALE_SISO639LANGNAME) is answered: the
// part of the locale's culture tag before its first "-" ("ja" for 1041). The
// count includes the terminator; with a size of 0 it is only measured. 0 with
// ERROR_INVALID_FLAGS for any other item (the three-letter ISO 639-2 name is
// not known here), ERROR_INVALID_PARAMETER for a locale outside the table or
// a null buffer with a size, ERROR_INSUFFICIENT_BUFFER when the text does not
// fit.
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size);

// GetDateFormatW flags.
inline constexpr DWORD DATE_SHORTDATE = 0x1;
inline constexpr DWORD DATE_LONGDATE = 0x2;

// The date as text. The stand-in has no locale data of its own: every locale
// of its culture table (and the two defaults) gets one English rendering,
// DATE_LONGDATE "dddd, MMMM d, yyyy" ("Tuesday, December 18, 2018") and
// DATE_SHORTDATE "M/d/yyyy". The weekday comes from the date (wDayOfWeek is
// ignored) and the time fields are not read. The count includes the
// terminator; with a size of 0 it is only measured. 0 with
// ERROR_INVALID_PARAMETER for a null date, a locale outside the table, a date
// that does not exist (2018-02-31) or a null buffer with a size;
// ERROR_INVALID_FLAGS for a format picture (not supported here) or flags
// other than exactly one of the two; ERROR_INSUFFICIENT_BUFFER when the text
// does not fit.
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR buffer,
                   int size);
