// The system's text and UTF-8, for tests that compare with or build from
// plain string literals.
#pragma once

#include <string>

#include "shim/kernel/CodePages.h"
#include "zelutils/zeltext/CowString.h"

namespace testsupport {

inline std::string utf8(const zelutils::CowString& text) { return shim::toUtf8(text.view()); }

inline zelutils::CowString text(const std::string& utf8Text) {
  const std::u16string wide = shim::fromUtf8(utf8Text);
  return zelutils::CowString(wide.c_str(), static_cast<int>(wide.size()));
}

}  // namespace testsupport
