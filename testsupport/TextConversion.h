// The system's text and UTF-8, for tests that compare with or build from
// plain string literals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shim/kernel/CodePages.h"
#include "zelutils/zeltext/CowString.h"

namespace testsupport {

inline std::string utf8(const zelutils::CowString& text) { return shim::toUtf8(text.view()); }

inline zelutils::CowString text(const std::string& utf8Text) {
  const std::u16string wide = shim::fromUtf8(utf8Text);
  return zelutils::CowString(wide.c_str(), static_cast<int>(wide.size()));
}

// The text as UTF-16LE bytes, as the system stores and sends it.
inline std::vector<std::uint8_t> utf16Bytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

}  // namespace testsupport
