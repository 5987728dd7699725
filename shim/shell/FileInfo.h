// SHGetFileInfoW: a file's display name, type name, attributes and icon, as
// the device's shell gives them.
#pragma once

#include "shim/gdi/GdiTypes.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Types.h"

struct SHFILEINFOW {
  HICON hIcon;
  int iIcon;
  DWORD dwAttributes;
  WCHAR szDisplayName[260];
  WCHAR szTypeName[80];
};

inline constexpr UINT SHGFI_LARGEICON = 0x0000;
inline constexpr UINT SHGFI_SMALLICON = 0x0001;
inline constexpr UINT SHGFI_USEFILEATTRIBUTES = 0x0010;
inline constexpr UINT SHGFI_ICON = 0x0100;
inline constexpr UINT SHGFI_DISPLAYNAME = 0x0200;
inline constexpr UINT SHGFI_TYPENAME = 0x0400;
inline constexpr UINT SHGFI_ATTRIBUTES = 0x0800;

// With SHGFI_USEFILEATTRIBUTES `attributes` describe the path, which need not
// exist; otherwise they come from GetFileAttributesW and a missing path
// answers 0. The type name is "File Folder" for a folder, "Storage Card" for
// a folder with FILE_ATTRIBUTE_TEMPORARY, the upper-case extension and
// " File" for a file ("File" without one): never empty. SHGFI_ICON makes a
// new icon the caller destroys (SM_CXSMICON square with SHGFI_SMALLICON,
// SM_CXICON otherwise), drawn by type; iIcon is the type's index in a
// process-wide table. Non-zero on success; 0 with ERROR_INVALID_PARAMETER
// for a record smaller than SHFILEINFOW.
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT size, UINT flags);
