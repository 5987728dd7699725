// Directory searches of the device platform. A search lists the entries of
// one folder whose names match the pattern's last component ("*" any run of
// characters, "?" one character, both without regard to case; "*.*" is every
// name). Entries come sorted by their case-folded names, so results never
// depend on the host's directory order; "." and ".." are not reported, as on
// the device. A symbolic link is reported as a file, never as a folder. The
// root lists the storage folders too, with FILE_ATTRIBUTE_TEMPORARY.
#pragma once

#include "shim/kernel/Types.h"

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  WCHAR cFileName[MAX_PATH];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches,
// ERROR_PATH_NOT_FOUND when the folder does not exist.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);

enum FINDEX_INFO_LEVELS { FindExInfoStandard = 0, FindExInfoBasic = 1 };
enum FINDEX_SEARCH_OPS {
  FindExSearchNameMatch = 0,
  FindExSearchLimitToDirectories = 1,
  FindExSearchLimitToDevices = 2
};

// FindFirstFileW with a search operation. FindExSearchLimitToDirectories
// reports folders only (the platform treats it as a hint, so callers still
// look at each entry's attributes); other entries are passed over on their
// host type, without looking at them further. No filter and no flags are
// taken.
HANDLE FindFirstFileExW(LPCWSTR fileName, FINDEX_INFO_LEVELS infoLevel, LPVOID findData,
                        FINDEX_SEARCH_OPS searchOp, LPVOID searchFilter, DWORD additionalFlags);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData);
BOOL FindClose(HANDLE findFile);
