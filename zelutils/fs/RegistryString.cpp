#include "zelutils/fs/RegistryString.h"

#include <vector>

#include "shim/kernel/Registry.h"

namespace zelutils {
namespace {

// Reads the value's type and bytes, growing the buffer when the value grew
// between the size query and the read.
bool queryValue(HKEY key, const CowString& valueName, DWORD& type, std::vector<BYTE>& data) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    if (RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      return false;
    data.resize(size);
    const LONG result =
        RegQueryValueExW(key, valueName.c_str(), nullptr, &type, data.data(), &size);
    if (result == ERROR_SUCCESS) {
      data.resize(size);
      return true;
    }
    if (result != ERROR_MORE_DATA) return false;
  }
  return false;
}

}  // namespace

bool readRegistryString(HKEY root, const CowString& subKey, const CowString& valueName,
                        CowString& out) {
  out.clear();
  if (subKey.isEmpty()) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  const bool read = queryValue(key, valueName, type, data);
  RegCloseKey(key);
  if (!read || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;

  // The text ends at its first terminator or with the data, which may lack
  // one; an odd last byte is no whole character.
  std::vector<char16_t> text;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (static_cast<unsigned>(data[i + 1]) << 8));
    if (unit == u'\0') break;
    text.push_back(unit);
  }
  out = CowString(text.data(), static_cast<int>(text.size()));
  return true;
}

}  // namespace zelutils
