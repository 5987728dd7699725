// Readable GoogleTest output for the string classes.
#pragma once

#include <ostream>

#include "shim/kernel/CodePages.h"
#include "zelutils/zeltext/CowString.h"

namespace zelutils {

inline void PrintTo(const CowString& text, std::ostream* out) {
  *out << '"' << shim::toUtf8(text.view()) << '"';
}

inline void PrintTo(const CowStringA& text, std::ostream* out) {
  *out << '"' << text.view() << '"';
}

}  // namespace zelutils
