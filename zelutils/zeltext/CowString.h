// The system's string: a reference-counted, copy-on-write string passed and
// returned by value everywhere. `CowString` holds UTF-16 code units (char16_t),
// `CowStringA` 8-bit text (UTF-8 or ANSI bytes); one template serves both.
//
// A string object is a single pointer to its first character. In front of the
// characters one malloc block holds a 12-byte header {reference count, length,
// capacity}; the characters are NUL-terminated at index length and may contain
// embedded NULs. All empty strings point at one static representation (count
// -1) that is never counted or freed. Counts change atomically, so strings on
// different threads may share a block; one string object needs its caller's
// lock when several threads use it. Every change first makes the block private
// (copy on write). Growth is exact: a block grows to what is asked, no more.
//
// A text pointer whose value is not above 0xFFFF (and not null) given to the
// text constructor is the id of one of the program's string resources, which
// is loaded; new code says so with fromResource.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "shim/kernel/CodePages.h"
#include "zelutils/zeltext/PlatformFormat.h"

namespace zelutils {

namespace detail {

struct StringHeader {
  std::int32_t references;
  std::int32_t length;
  std::int32_t capacity;
};
static_assert(sizeof(StringHeader) == 12);

// The one empty representation of both string types; its NUL is two zero
// bytes, which read as an empty text of either width.
struct EmptyRepresentation {
  StringHeader header;
  char16_t nul;
};
extern EmptyRepresentation gEmptyRepresentation;

}  // namespace detail

template <class CharT>
class BasicCowString {
  static_assert(std::is_same_v<CharT, char16_t> || std::is_same_v<CharT, char>);

 public:
  // The character type of the other string: narrow text for CowString, wide
  // text for CowStringA.
  using OtherChar = std::conditional_t<std::is_same_v<CharT, char16_t>, char, char16_t>;
  using View = std::basic_string_view<CharT>;

  BasicCowString() noexcept : data_(emptyData()) {}
  // Null gives the empty string; a pointer value up to 0xFFFF is a string
  // resource id (see the file comment).
  BasicCowString(const CharT* text);
  // Null or count <= 0 gives the empty string.
  BasicCowString(const CharT* chars, int count);
  // Text of the other width, converted. For CowString: narrow text in the
  // code page (CP_ACP is the ANSI page, Windows-1252; CP_UTF8 is UTF-8). For
  // CowStringA: wide text converted to that code page. A conversion error
  // gives the empty string.
  explicit BasicCowString(const OtherChar* text, UINT codePage = CP_ACP);
  BasicCowString(const BasicCowString& other);
  BasicCowString(BasicCowString&& other) noexcept : data_(other.data_) {
    other.data_ = emptyData();
  }
  ~BasicCowString();

  // Assignment follows assign, also from a temporary: assigning an empty
  // string keeps a private block.
  BasicCowString& operator=(const BasicCowString& other) {
    assign(other);
    return *this;
  }
  BasicCowString& operator=(const CharT* text) {
    assignCStr(text);
    return *this;
  }

  // The string resource with this id; empty when there is none.
  static BasicCowString fromResource(UINT id);

  const CharT* c_str() const noexcept { return data_; }
  View view() const noexcept { return View(data_, static_cast<std::size_t>(length())); }
  int length() const noexcept { return header()->length; }
  int capacity() const noexcept { return header()->capacity; }
  bool isEmpty() const noexcept { return length() == 0; }
  CharT operator[](int index) const noexcept { return data_[index]; }

  // Shares other's block (copies its characters when it is the empty one).
  void assign(const BasicCowString& other);
  // Null is the empty text.
  void assignCStr(const CharT* text);
  // A private block large enough is reused (so assigning nothing to a private
  // string keeps its block, emptied); otherwise a block of exactly count.
  void assignChars(int count, const CharT* chars);
  // The text of the other width converted from (CowString) or to (CowStringA)
  // the ANSI code page.
  void assignAnsi(const OtherChar* text);
  // The UTF-8 encoding of the wide text.
  void assignUtf8(const char16_t* text) requires std::is_same_v<CharT, char>;

  // chars may point into this string.
  void append(int count, const CharT* chars);
  BasicCowString& operator+=(const BasicCowString& other);
  BasicCowString& operator+=(const CharT* text);

  // Writable characters with room for at least minLength characters and the
  // terminator; releaseBuffer sets the length afterwards (-1: up to the first
  // NUL). A length beyond the capacity is reported and cut to the capacity.
  CharT* getBuffer(int minLength);
  void releaseBuffer(int newLength = -1);

  void clear();

  // Negative starts and counts count as 0; counts are cut at the end. A part
  // that covers the whole text shares this string's block.
  BasicCowString mid(int start, int count) const;
  BasicCowString midFrom(int start) const;
  BasicCowString left(int count) const;
  BasicCowString right(int count) const;

  // Index of the first ch, -1 when there is none.
  int find(CharT ch) const;

  // White space: the platform's space class (tab to carriage return, space
  // and, in wide text, the Unicode spaces).
  void trimRight();
  void trimLeft();
  void trimRightChar(CharT ch);
  void trimLeftChar(CharT ch);

  // Replaces every occurrence, left to right; returns how many. A null or
  // empty oldText replaces nothing.
  int replace(const CharT* oldText, const CharT* newText);
  int replaceChar(CharT from, CharT to);
  // Removes every ch; returns how many.
  int remove(CharT ch);
  // index is clamped to 0..length; returns the new length.
  int insert(int index, CharT ch);
  // Removes up to count characters from index; returns the new length.
  int erase(int index, int count);

  // The next token from position on, skipping leading delimiters; position
  // moves behind the token and its delimiter. When nothing is left the result
  // is empty and position -1; a negative position gives an empty result and
  // stays. Null or empty delimiters give the rest of the text.
  BasicCowString tokenize(const CharT* delimiters, int& position) const;

  // Printf-style formatting with the platform's conventions (see
  // PlatformFormat.h); the result replaces the content. format checks its
  // arguments' kinds when it is compiled and takes strings as they are.
  template <class... Args>
  void format(const CharT* pattern, const Args&... args) {
    const auto list = makeFormatArgs(args...);
    std::basic_string<CharT> text;
    platformFormat(text, pattern, std::span<const FormatArg>(list));
    assignChars(static_cast<int>(text.size()), text.data());
  }
  void formatV(const CharT* pattern, va_list args);

  // Loads the program's string resource id (CowStringA: converted to the ANSI
  // code page); returns whether a non-empty text was loaded.
  bool loadString(UINT id);

  friend bool operator==(const BasicCowString& a, const BasicCowString& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const BasicCowString& a, const CharT* b) noexcept {
    return b == nullptr ? a.isEmpty() : a.view() == View(b);
  }
  // Code-unit order.
  friend bool operator<(const BasicCowString& a, const BasicCowString& b) noexcept {
    return a.view() < b.view();
  }

  friend BasicCowString operator+(const BasicCowString& a, const BasicCowString& b) {
    BasicCowString result(a);
    result.append(b.length(), b.c_str());
    return result;
  }
  friend BasicCowString operator+(const BasicCowString& a, const CharT* b) {
    BasicCowString result(a);
    result += b;
    return result;
  }
  friend BasicCowString operator+(const CharT* a, const BasicCowString& b) {
    BasicCowString result(a);
    result.append(b.length(), b.c_str());
    return result;
  }

 private:
  static CharT* emptyData() noexcept {
    return reinterpret_cast<CharT*>(&detail::gEmptyRepresentation.nul);
  }
  static detail::StringHeader* headerOf(CharT* data) noexcept {
    return reinterpret_cast<detail::StringHeader*>(reinterpret_cast<char*>(data) -
                                                   sizeof(detail::StringHeader));
  }
  detail::StringHeader* header() const noexcept { return headerOf(data_); }

  static CharT* allocate(int capacity, int length);
  static void release(CharT* data) noexcept;
  static std::int32_t referencesOf(CharT* data) noexcept;

  bool isShared() const noexcept;
  void setLength(int length) noexcept;
  void reserveUnique(int minCapacity);
  void makeUnique();
  void keepRange(int start, int count);
  void assignConverted(int count, const OtherChar* text, UINT codePage);

  CharT* data_;
};

using CowString = BasicCowString<char16_t>;
using CowStringA = BasicCowString<char>;

extern template class BasicCowString<char16_t>;
extern template class BasicCowString<char>;

// A new string formatted like BasicCowString::format.
template <class CharT, class... Args>
BasicCowString<CharT> formatString(const CharT* pattern, const Args&... args) {
  BasicCowString<CharT> result;
  result.format(pattern, args...);
  return result;
}

// The text without a leading byte-order mark (U+FEFF).
CowString stripBom(const CowString& text);

}  // namespace zelutils

template <class CharT>
struct std::hash<zelutils::BasicCowString<CharT>> {
  std::size_t operator()(const zelutils::BasicCowString<CharT>& text) const noexcept {
    return std::hash<std::basic_string_view<CharT>>{}(text.view());
  }
};
