// The registry calls of the device platform's core library, kept in the
// device's database (DeviceDatabase.h, RegistryStore.h).
//
// As on the device: key and value names are compared without regard to case
// and kept with the case they were created with; "/" is an ordinary character
// in names; a leading "\" in a sub-key path is ignored; sub-keys and values
// are listed in the order they were created; data is stored exactly as given.
// Access rights (samDesired) are accepted and not checked, as on the device.
// Every call returns its error code and also leaves it as the last error.
#pragma once

#include "shim/kernel/Errors.h"
#include "shim/kernel/Types.h"

using REGSAM = DWORD;
using PHKEY = HKEY*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u));

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// RegCreateKeyExW options and dispositions.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// The registry could not be read or written (the database failed).
inline constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;

// Opens the key, creating it and any missing keys above it. The disposition
// tells REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY; a null or empty
// sub-key opens a new handle to the key itself.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                     REGSAM samDesired, LPSECURITY_ATTRIBUTES securityAttributes, PHKEY result,
                     LPDWORD disposition);
// ERROR_FILE_NOT_FOUND when the key does not exist.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM samDesired, PHKEY result);
// Closing a predefined root succeeds and changes nothing.
LONG RegCloseKey(HKEY key);

// Counts and the longest names (characters, without the terminator) and data
// (bytes). Keys have no class: its length is 0.
LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                      LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                      LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                      LPDWORD securityDescriptor, LPFILETIME lastWriteTime);

// Name buffers: on entry the capacity in characters including the terminator,
// on success the length without it. A name that does not fit gives
// ERROR_MORE_DATA and the capacity it needs (terminator included), so that a
// second call with that size succeeds. ERROR_NO_MORE_ITEMS past the last entry.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                   LPWSTR keyClass, LPDWORD classLength, LPFILETIME lastWriteTime);
// Data as in RegQueryValueExW; the name is checked first.
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
                   LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);

// Without a data buffer the size is reported; with one that is too small the
// result is ERROR_MORE_DATA and the size needed. A null or empty name reads the
// key's default value. ERROR_FILE_NOT_FOUND when the value does not exist.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);
// Stores exactly `size` bytes of any type; replacing a value keeps its place.
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);

// Deletes a key and its values. A key that has sub-keys is not deleted
// (ERROR_ACCESS_DENIED), as on the device; neither is a predefined root.
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Every change is already stored when its call returns.
LONG RegFlushKey(HKEY key);
