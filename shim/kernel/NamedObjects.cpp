#include "shim/kernel/NamedObjects.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "shim/kernel/Device.h"

namespace shim {
namespace {

// File names keep ASCII letters, digits, "." "-" "_"; every other unit is
// "%" and four hex digits. A long name keeps its start and adds a 64-bit
// FNV-1a hash of the whole name.
std::string encodedName(std::u16string_view name) {
  std::string encoded;
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (char16_t unit : name) {
    hash = (hash ^ (unit & 0xFF)) * 0x100000001b3ULL;
    hash = (hash ^ (unit >> 8)) * 0x100000001b3ULL;
    const bool plain = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
                       (unit >= u'0' && unit <= u'9') || unit == u'.' || unit == u'-' ||
                       unit == u'_';
    if (plain) {
      encoded += static_cast<char>(unit);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "%%%04X", static_cast<unsigned>(unit));
      encoded += hex;
    }
  }
  constexpr std::size_t kLongest = 200;
  if (encoded.size() > kLongest) {
    char suffix[24];
    std::snprintf(suffix, sizeof(suffix), "~%016llX", static_cast<unsigned long long>(hash));
    encoded = encoded.substr(0, kLongest - 20) + suffix;
  }
  if (encoded == "." || encoded == "..") encoded = "%002E" + encoded.substr(1);
  return encoded;
}

}  // namespace

std::filesystem::path namedObjectFile(std::string_view kindFolder, std::u16string_view name) {
  return deviceFolder() / std::string(kindFolder) / encodedName(name);
}

}  // namespace shim
