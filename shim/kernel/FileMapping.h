// File mappings of the device platform, on files opened with
// CreateFileForMappingW (or CreateFileW). A view keeps its mapping and file
// alive until it is unmapped, whatever handles are closed meanwhile. An empty
// file cannot be mapped at its own size (ERROR_FILE_INVALID), as on the
// device. Mappings backed by the paging file are not supported.
#pragma once

#include "shim/kernel/Files.h"
#include "shim/kernel/Types.h"

inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD PAGE_WRITECOPY = 0x08;

inline constexpr DWORD FILE_MAP_COPY = 0x0001;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// The offset of a view must be a multiple of this.
inline constexpr DWORD kAllocationGranularity = 0x10000;

// Opens a file for mapping: the same as CreateFileW.
HANDLE CreateFileForMappingW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                             LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                             DWORD flagsAndAttributes, HANDLE templateFile);

// A size of 0 maps the whole file; a larger size than the file's grows a
// writable file to it. The name is ignored. Returns null on failure.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCWSTR name);
// A byte count of 0 maps up to the end of the mapping. Returns null on failure.
LPVOID MapViewOfFile(HANDLE fileMappingObject, DWORD desiredAccess, DWORD fileOffsetHigh,
                     DWORD fileOffsetLow, SIZE_T numberOfBytesToMap);
BOOL UnmapViewOfFile(LPCVOID baseAddress);
