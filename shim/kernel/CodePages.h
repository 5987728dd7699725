// Code-page conversions of the device platform: the ANSI code page is
// Windows-1252, and UTF-8 is code page 65001. Other code pages are refused.
#pragma once

#include <string>
#include <string_view>

#include "shim/kernel/Types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_WINDOWS_1252 = 1252;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;

// Returns the number of UTF-16 units written (or needed, when wideCount is 0);
// 0 on failure with the last error set.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                        LPWSTR wide, int wideCount);

// Returns the number of bytes written (or needed, when multiByteCount is 0);
// 0 on failure with the last error set.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar);

namespace shim {

// Lenient UTF-8 conversions for the stand-in's own use (host paths, debug
// output): invalid input becomes U+FFFD.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

}  // namespace shim
