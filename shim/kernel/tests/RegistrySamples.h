// One value of every registry type, shared by the registry tests and the
// helper program that checks them from a second process.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "shim/kernel/Registry.h"

namespace registrysamples {

struct Sample {
  std::u16string name;
  DWORD type;
  std::vector<BYTE> data;
};

inline std::vector<BYTE> bytesOf(const void* data, size_t size) {
  const auto* first = static_cast<const BYTE*>(data);
  return std::vector<BYTE>(first, first + size);
}

inline std::vector<Sample> everyType() {
  const char16_t text[] = u"Field controller \u00C4\u00D6";
  const char16_t expandable[] = u"%TEMP%\\Korvan";
  const char16_t multi[] = u"first\0second\0";  // the literal adds the final terminator
  const DWORD dword = 0x12345678;
  const ULONGLONG qword = 0x1122334455667788ULL;
  return {
      {u"", REG_SZ, bytesOf(u"default", sizeof(u"default"))},
      {u"None", REG_NONE, {0x01, 0x00, 0x02}},
      {u"Text", REG_SZ, bytesOf(text, sizeof(text))},
      {u"Unterminated", REG_SZ, {'a', 0, 'b'}},
      {u"Expandable", REG_EXPAND_SZ, bytesOf(expandable, sizeof(expandable))},
      {u"Binary", REG_BINARY, {0x00, 0xFF, 0x10, 0x00}},
      {u"EmptyBinary", REG_BINARY, {}},
      {u"Dword", REG_DWORD, bytesOf(&dword, sizeof(dword))},
      {u"Multi", REG_MULTI_SZ, bytesOf(multi, sizeof(multi))},
      {u"Qword", REG_QWORD, bytesOf(&qword, sizeof(qword))},
  };
}

// Writes every sample into the key; ERROR_SUCCESS or the first failure.
inline LONG writeAll(HKEY key) {
  for (const Sample& sample : everyType()) {
    const LONG result = RegSetValueExW(key, sample.name.c_str(), 0, sample.type, sample.data.data(),
                                       static_cast<DWORD>(sample.data.size()));
    if (result != ERROR_SUCCESS) return result;
  }
  return ERROR_SUCCESS;
}

// True when every sample reads back with its type and exact bytes.
inline bool checkAll(HKEY key) {
  for (const Sample& sample : everyType()) {
    DWORD type = 0;
    BYTE buffer[256] = {};
    DWORD size = sizeof(buffer);
    if (RegQueryValueExW(key, sample.name.c_str(), nullptr, &type, buffer, &size) !=
        ERROR_SUCCESS) {
      return false;
    }
    if (type != sample.type || size != sample.data.size()) return false;
    if (size != 0 && std::memcmp(buffer, sample.data.data(), size) != 0) return false;
  }
  return true;
}

}  // namespace registrysamples
