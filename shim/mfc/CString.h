// The class library's string: UTF-16 text held by value over the system's
// copy-on-write string, filled by the class library's text calls.
#pragma once

#include "shim/kernel/Types.h"
#include "zelutils/zeltext/CowString.h"

class CString {
 public:
  CString() = default;
  // Null gives the empty string.
  CString(const char16_t* text);
  // `count` characters, embedded NULs included; null or count <= 0: empty.
  CString(const char16_t* text, int count) : text_(text, count) {}
  CString(const zelutils::CowString& text) : text_(text) {}

  int GetLength() const { return text_.length(); }
  bool IsEmpty() const { return text_.isEmpty(); }
  void Empty() { text_.clear(); }
  const char16_t* GetString() const { return text_.c_str(); }
  operator const char16_t*() const { return text_.c_str(); }

  // A private buffer of at least minLength characters (and the terminator);
  // ReleaseBuffer sets the length (-1: up to the first NUL).
  char16_t* GetBuffer(int minLength) { return text_.getBuffer(minLength); }
  void ReleaseBuffer(int newLength = -1) { text_.releaseBuffer(newLength); }

  CString& operator=(const char16_t* text);
  CString& operator=(const zelutils::CowString& text) {
    text_.assign(text);
    return *this;
  }
  CString& operator+=(const CString& other) {
    text_ += other.text_;
    return *this;
  }
  CString& operator+=(const char16_t* text);

  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CString& a, const char16_t* b) { return a == CString(b); }

  const zelutils::CowString& cowString() const { return text_; }

 private:
  zelutils::CowString text_;
};
