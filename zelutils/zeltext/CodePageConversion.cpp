/*
 * Wraps the platform's two code page conversions. Null text and counts below 1 end early with 0,
 * so a count of -1 never reaches the platform, which would read up to a NUL.
 */
#include "zelutils/zeltext/CodePageConversion.h"

#include "shim/kernel/CodePages.h"

namespace zelutils::detail {

int narrowToWide(UINT codePage, const char* text, int count, char16_t* out, int outCount) {
  if (text == nullptr || count <= 0) return 0;
  return MultiByteToWideChar(codePage, 0, text, count, out, outCount);
}

int wideToNarrow(UINT codePage, const char16_t* text, int count, char* out, int outCount) {
  if (text == nullptr || count <= 0) return 0;
  return WideCharToMultiByte(codePage, 0, text, count, out, outCount, nullptr, nullptr);
}

}  // namespace zelutils::detail
