/*
 * Takes in NUL-terminated text for the string; a null pointer counts as empty text in each of
 * these members.
 */
#include "shim/mfc/CString.h"

CString::CString(const char16_t* text) {
  if (text != nullptr) text_.assignCStr(text);
}

CString& CString::operator=(const char16_t* text) {
  if (text == nullptr) {
    text_.clear();
  } else {
    text_.assignCStr(text);
  }
  return *this;
}

CString& CString::operator+=(const char16_t* text) {
  if (text != nullptr) text_ += text;
  return *this;
}
