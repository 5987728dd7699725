// The registry's keys and values in the device database. Keys are rows with
// an id; the four predefined roots have the ids 1 to 4. Names keep the case
// they were created with and are found without regard to case (the system's
// case table). Every operation is one transaction and returns the device's
// error code (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_KEY_DELETED, ...).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shim/kernel/DeviceDatabase.h"
#include "shim/kernel/Types.h"

namespace shim {

using RegistryKeyId = std::int64_t;

struct RegistryValue {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct RegistryKeyInfo {
  DWORD subKeys = 0;
  DWORD maxSubKeyNameLength = 0;  // characters, without terminator
  DWORD values = 0;
  DWORD maxValueNameLength = 0;     // characters, without terminator
  DWORD maxValueDataSize = 0;       // bytes
  std::uint64_t lastWriteTime = 0;  // FILETIME value
};

class RegistryStore {
 public:
  explicit RegistryStore(DeviceDatabase& database) : database_(database) {}

  // The id of a predefined root (0x80000000 to 0x80000003), 0 for other values.
  static RegistryKeyId rootId(std::uintptr_t predefinedKey);

  // The key names of a sub-key path: split at "\", empty names (a leading,
  // trailing or doubled "\") left out. ERROR_INVALID_PARAMETER for a name
  // longer than 255 characters.
  static DWORD splitPath(std::u16string_view path, std::vector<std::u16string>& names);

  DWORD createKey(RegistryKeyId parent, const std::vector<std::u16string>& path, RegistryKeyId& key,
                  bool& created);
  DWORD openKey(RegistryKeyId parent, const std::vector<std::u16string>& path, RegistryKeyId& key);
  // Deletes a key without sub-keys, with its values (ERROR_ACCESS_DENIED when it
  // has sub-keys or is a root).
  DWORD deleteKey(RegistryKeyId parent, const std::vector<std::u16string>& path);

  DWORD keyInfo(RegistryKeyId key, RegistryKeyInfo& info);
  // The index-th sub-key or value in the order of creation; ERROR_NO_MORE_ITEMS past the end.
  DWORD enumKey(RegistryKeyId key, DWORD index, std::u16string& name, std::uint64_t& lastWriteTime);
  DWORD enumValue(RegistryKeyId key, DWORD index, RegistryValue& value);

  DWORD queryValue(RegistryKeyId key, std::u16string_view name, RegistryValue& value);
  // Creates or replaces a value; a replaced value keeps its name and place.
  DWORD setValue(RegistryKeyId key, std::u16string_view name, DWORD type,
                 std::span<const BYTE> data);
  DWORD deleteValue(RegistryKeyId key, std::u16string_view name);
  DWORD checkKey(RegistryKeyId key);

  // Writes a value unless this very entry (root, path and name) was seeded
  // before, so that a later change of the value is never overwritten.
  void seedValue(std::uint32_t predefinedKey, std::u16string_view subKey, std::u16string_view name,
                 DWORD type, std::span<const BYTE> data);

 private:
  bool keyExists(RegistryKeyId key);
  RegistryKeyId findChild(RegistryKeyId parent, std::u16string_view name);
  void touch(RegistryKeyId key);
  void writeValue(RegistryKeyId key, std::u16string_view name, DWORD type,
                  std::span<const BYTE> data);
  std::pair<DWORD, RegistryKeyId> createPath(RegistryKeyId parent,
                                             const std::vector<std::u16string>& path,
                                             bool& created);

  DeviceDatabase& database_;
};

// The case-folded form of a name under which lookups compare.
std::u16string foldRegistryName(std::u16string_view name);

}  // namespace shim
