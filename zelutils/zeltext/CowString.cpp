/*
 * Implements a copy-on-write string for 8-bit and 16-bit characters. A string is one pointer to
 * its characters, which lie directly behind a header with reference count, length and capacity.
 * Copies share a block and raise its count; a method that changes text first gets a private block
 * through reserveUnique, makeUnique or allocate, then writes the characters and finally calls
 * setLength, which places the NUL. Texts of the other character type are measured, then converted
 * into a block of the right size. Counts are atomic, but a single string object has no lock.
 */
#include "zelutils/zeltext/CowString.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "shim/kernel/StringResources.h"
#include "zelutils/DbgChk.h"
#include "zelutils/zeltext/TextConversion.h"
#include "zelutils/zeltext/TextUtils.h"

namespace zelutils {

namespace detail {

// Stands in for a block wherever the capacity is 0, so an empty string needs no allocation. The
// count of -1 marks it as neither shared nor owned: it is not counted, written or freed. Constant
// initialization makes it usable by global strings constructed before main.
constinit EmptyRepresentation gEmptyRepresentation = {{-1, 0, 0}, 0};

}  // namespace detail

namespace {

// The characters of an allocated block begin right after the header; the static one must have the
// same layout for the same header arithmetic to work on both.
static_assert(offsetof(detail::EmptyRepresentation, nul) == sizeof(detail::StringHeader));

// One below the largest int, so that capacity + 1, with the NUL, still fits: 2147483646 + 1 =
// 2147483647.
constexpr std::int64_t kMaxLength = std::numeric_limits<std::int32_t>::max() - 1;

// Takes 64 bits so that callers can add lengths without overflow before the check.
int checkedLength(std::int64_t length) {
  if (length < 0 || length > kMaxLength) throw std::length_error("string too long");
  return static_cast<int>(length);
}

template <class CharT>
int textLength(const CharT* text) {
  return text == nullptr ? 0 : checkedLength(std::char_traits<CharT>::length(text));
}

// Resource ids travel in pointer parameters as values from 1 to 0xFFFF, a range where no real
// string lies. Null is not an id.
bool isResourceId(const void* text) {
  const auto value = reinterpret_cast<std::uintptr_t>(text);
  return value != 0 && value <= 0xFFFF;
}

std::atomic_ref<std::int32_t> references(detail::StringHeader* header) {
  return std::atomic_ref<std::int32_t>(header->references);
}

// std::less_equal orders pointers even into unrelated blocks, where a plain comparison gives no
// dependable answer. The end position counts as inside.
template <class CharT>
bool pointsInto(const CharT* pointer, const CharT* data, int count) {
  const std::less_equal<const CharT*> lessEqual;
  return lessEqual(data, pointer) && lessEqual(pointer, data + count);
}

}  // namespace

// ---- blocks

template <class CharT>
CharT* BasicCowString<CharT>::allocate(int capacity, int length) {
  if (capacity == 0) return emptyData();
  const std::size_t bytes =
      sizeof(detail::StringHeader) + (static_cast<std::size_t>(capacity) + 1) * sizeof(CharT);
  auto* header = static_cast<detail::StringHeader*>(std::malloc(bytes));
  if (header == nullptr) throw std::bad_alloc();
  references(header).exchange(1);
  header->length = length;
  header->capacity = capacity;
  CharT* data = reinterpret_cast<CharT*>(header + 1);
  data[length] = 0;
  data[capacity] = 0;
  return data;
}

template <class CharT>
void BasicCowString<CharT>::release(CharT* data) noexcept {
  if (data == emptyData()) return;
  detail::StringHeader* header = headerOf(data);
  // fetch_sub returns the count before the subtraction, so the owner that sees 1 was the last and
  // frees. The ordering makes other owners' accesses complete before that.
  if (references(header).fetch_sub(1, std::memory_order_acq_rel) <= 1) std::free(header);
}

template <class CharT>
std::int32_t BasicCowString<CharT>::referencesOf(CharT* data) noexcept {
  return references(headerOf(data)).load(std::memory_order_acquire);
}

// False for the static empty block as well, whose count is negative. A false result alone
// therefore doesn't permit writing.
template <class CharT>
bool BasicCowString<CharT>::isShared() const noexcept {
  return referencesOf(data_) > 1;
}

// The block must be private and the length within its capacity; nothing is checked here.
template <class CharT>
void BasicCowString<CharT>::setLength(int length) noexcept {
  if (data_ == emptyData()) return;  // its length is 0 and stays so
  header()->length = length;
  data_[length] = 0;
}

// Makes the block private with room for at least minCapacity characters, keeping the text. Growth
// is exact, without spare room. The block may move, so pointers into it must be worked out again
// afterwards.
template <class CharT>
void BasicCowString<CharT>::reserveUnique(int minCapacity) {
  if (data_ == emptyData()) {
    data_ = allocate(minCapacity, 0);
  } else if (isShared()) {
    // Never smaller than the current text, even if less was asked for.
    const int length = this->length();
    CharT* fresh = allocate(std::max(length, minCapacity), length);
    copyChars(fresh, data_, length);
    release(data_);
    data_ = fresh;
  } else if (capacity() < minCapacity) {
    const std::size_t bytes =
        sizeof(detail::StringHeader) + (static_cast<std::size_t>(minCapacity) + 1) * sizeof(CharT);
    // Allowed only because no other string uses the block. If it fails, data_ still points to the
    // old, intact block.
    auto* header = static_cast<detail::StringHeader*>(std::realloc(this->header(), bytes));
    if (header == nullptr) throw std::bad_alloc();
    header->capacity = minCapacity;
    data_ = reinterpret_cast<CharT*>(header + 1);
    data_[minCapacity] = 0;
  }
}

// Gives up sharing before an in-place change that doesn't grow the text. The copy is only as large
// as the text, so spare capacity is lost.
template <class CharT>
void BasicCowString<CharT>::makeUnique() {
  if (!isShared()) return;
  const int length = this->length();
  CharT* fresh = allocate(length, length);
  copyChars(fresh, data_, length);
  release(data_);
  data_ = fresh;
}

// Keeps count characters from start: in place in a private block, else in a
// new block of exactly that size.
template <class CharT>
void BasicCowString<CharT>::keepRange(int start, int count) {
  // Nothing to cut, so a shared block stays shared.
  if (start == 0 && count == length()) return;
  if (isShared()) {
    CharT* fresh = allocate(count, count);
    copyChars(fresh, data_ + start, count);
    release(data_);
    data_ = fresh;
    return;
  }
  // Source and target overlap when start is less than count, as when one leading blank is cut from
  // a longer text, so copyChars has to cope with that.
  copyChars(data_, data_ + start, count);
  setLength(count);
}

// ---- construction and assignment

template <class CharT>
BasicCowString<CharT>::BasicCowString(const CharT* text) : data_(emptyData()) {
  if (isResourceId(text)) {
    loadString(static_cast<UINT>(reinterpret_cast<std::uintptr_t>(text)));
  } else {
    const int count = textLength(text);
    data_ = allocate(count, count);
    copyChars(data_, text, count);
  }
}

template <class CharT>
BasicCowString<CharT>::BasicCowString(const CharT* chars, int count) : data_(emptyData()) {
  if (chars == nullptr || count <= 0) return;
  data_ = allocate(count, count);
  copyChars(data_, chars, count);
}

template <class CharT>
BasicCowString<CharT>::BasicCowString(const OtherChar* text, UINT codePage) : data_(emptyData()) {
  assignConverted(textLength(text), text, codePage);
}

template <class CharT>
BasicCowString<CharT>::BasicCowString(const BasicCowString& other) : data_(emptyData()) {
  assign(other);
}

template <class CharT>
BasicCowString<CharT>::~BasicCowString() {
  release(data_);
}

template <class CharT>
BasicCowString<CharT> BasicCowString<CharT>::fromResource(UINT id) {
  BasicCowString result;
  result.loadString(id);
  return result;
}

// Shares the other string's block instead of copying the characters. Blocks with a negative count
// can't be shared by counting, so their characters are copied.
template <class CharT>
void BasicCowString<CharT>::assign(const BasicCowString& other) {
  if (other.data_ == data_) return;
  if (referencesOf(other.data_) < 0) {
    assignChars(other.length(), other.data_);
    return;
  }
  // The new reference is taken before the old block is let go. Relaxed order is enough, since the
  // other string holds a reference throughout.
  references(other.header()).fetch_add(1, std::memory_order_relaxed);
  release(data_);
  data_ = other.data_;
}

template <class CharT>
void BasicCowString<CharT>::assignCStr(const CharT* text) {
  assignChars(textLength(text), text);
}

template <class CharT>
void BasicCowString<CharT>::assignChars(int count, const CharT* chars) {
  if (chars == nullptr || count < 0) count = 0;
  if (isShared() || capacity() < count) {
    // The new block is filled before the old one goes: chars may lie in it.
    CharT* fresh = allocate(count, count);
    copyChars(fresh, chars, count);
    release(data_);
    data_ = fresh;
    return;
  }
  // chars may lie in this very block, so this copy can overlap too.
  copyChars(data_, chars, count);
  setLength(count);
}

template <class CharT>
void BasicCowString<CharT>::assignAnsi(const OtherChar* text) {
  assignConverted(textLength(text), text, CP_ACP);
}

template <class CharT>
void BasicCowString<CharT>::assignUtf8(const char16_t* text) requires std::is_same_v<CharT, char> {
  // clang 14 (the fuzz build) instantiates this body for CowString as well,
  // although the constraint excludes it there.
  if constexpr (std::is_same_v<CharT, char>) assignConverted(textLength(text), text, CP_UTF8);
}

// Measures the converted text, then converts into a block of that size. A
// conversion error leaves the string empty.
template <class CharT>
void BasicCowString<CharT>::assignConverted(int count, const OtherChar* text, UINT codePage) {
  auto convert = [&](CharT* out, int outCount) {
    if constexpr (std::is_same_v<CharT, char16_t>) {
      return narrowToWide(codePage, text, count, out, outCount);
    } else {
      return wideToNarrow(codePage, text, count, out, outCount);
    }
  };
  const int needed = convert(nullptr, 0);
  if (needed <= 0) {
    assignChars(0, nullptr);
    return;
  }
  if (isShared() || capacity() < needed) {
    // The old text is about to be replaced, so it is not carried over as reserveUnique would do.
    CharT* fresh = allocate(needed, 0);
    release(data_);
    data_ = fresh;
  }
  setLength(std::max(convert(data_, needed), 0));
}

// ---- growing and buffers

template <class CharT>
void BasicCowString<CharT>::append(int count, const CharT* chars) {
  if (count <= 0 || chars == nullptr) return;
  const int length = this->length();
  // Appending part of this string: find the characters again after the block moved.
  const bool ownText = pointsInto(chars, data_, length);
  const std::ptrdiff_t offset = ownText ? chars - data_ : 0;
  // Has to come after the offset is taken: for "abc" appended to itself the block grows to 6 and
  // may move, and the source is then found again at data_ + 0.
  reserveUnique(checkedLength(std::int64_t{length} + count));
  copyChars(data_ + length, ownText ? data_ + offset : chars, count);
  setLength(length + count);
}

template <class CharT>
BasicCowString<CharT>& BasicCowString<CharT>::operator+=(const BasicCowString& other) {
  append(other.length(), other.c_str());
  return *this;
}

template <class CharT>
BasicCowString<CharT>& BasicCowString<CharT>::operator+=(const CharT* text) {
  append(textLength(text), text);
  return *this;
}

// Returns a private buffer for at least minLength characters, with the old text still in it. The
// length is not updated by writing, so releaseBuffer must follow. For an empty string and a
// minLength of 0 this can be the static block, which must not be written.
template <class CharT>
CharT* BasicCowString<CharT>::getBuffer(int minLength) {
  minLength = std::max(minLength, 0);
  if (isShared() || capacity() < minLength) reserveUnique(std::max(minLength, length()));
  return data_;
}

// Ends direct writing by fixing the length. With -1 the text runs to the first NUL, or fills the
// capacity if there is none. Other values outside the buffer are reported and clamped: 12 becomes
// 10 for a capacity of 10.
template <class CharT>
void BasicCowString<CharT>::releaseBuffer(int newLength) {
  makeUnique();
  const int capacity = this->capacity();
  if (newLength == -1) {
    const CharT* nul = std::char_traits<CharT>::find(data_, static_cast<std::size_t>(capacity), 0);
    newLength = nul != nullptr ? static_cast<int>(nul - data_) : capacity;
  } else if (newLength < 0 || newLength > capacity) {
    DBGCHK("releaseBuffer: length outside the buffer");
    newLength = newLength < 0 ? 0 : capacity;
  }
  setLength(newLength);
}

template <class CharT>
void BasicCowString<CharT>::clear() {
  // A string that is already empty keeps its reserved block; otherwise the block is given up
  // together with its capacity.
  if (length() == 0) return;
  release(data_);
  data_ = emptyData();
}

// ---- parts

template <class CharT>
BasicCowString<CharT> BasicCowString<CharT>::mid(int start, int count) const {
  const int length = this->length();
  start = std::max(start, 0);
  count = std::max(count, 0);
  if (start >= length) return BasicCowString();
  count = static_cast<int>(std::min<std::int64_t>(count, length - start));
  if (start == 0 && count == length) return *this;
  return BasicCowString(data_ + start, count);
}

template <class CharT>
BasicCowString<CharT> BasicCowString<CharT>::midFrom(int start) const {
  // Computed in 64 bits because a very negative start would overflow an int; mid then cuts start
  // and count to the text.
  return mid(start, static_cast<int>(std::clamp<std::int64_t>(std::int64_t{length()} - start, 0,
                                                              std::numeric_limits<int>::max())));
}

template <class CharT>
BasicCowString<CharT> BasicCowString<CharT>::left(int count) const {
  count = std::max(count, 0);
  if (count >= length()) return *this;
  return BasicCowString(data_, count);
}

template <class CharT>
BasicCowString<CharT> BasicCowString<CharT>::right(int count) const {
  count = std::max(count, 0);
  if (count >= length()) return *this;
  return BasicCowString(data_ + length() - count, count);
}

template <class CharT>
int BasicCowString<CharT>::find(CharT ch) const {
  // The search is bounded by the length, so looking for 0 doesn't find the terminator.
  const CharT* found = std::char_traits<CharT>::find(data_, static_cast<std::size_t>(length()), ch);
  return found == nullptr ? -1 : static_cast<int>(found - data_);
}

// Returns the next non-empty token from position on and moves position past the delimiter behind
// it. For "a,,b" and "," the calls give "a" with position 2, then "b" with position 4, then an
// empty string with position -1, which marks the end. Further calls with -1 stay there.
template <class CharT>
BasicCowString<CharT> BasicCowString<CharT>::tokenize(const CharT* delimiters,
                                                      int& position) const {
  if (position < 0) return BasicCowString();
  const View text = view();
  if (position < length()) {
    // Without delimiters the whole rest is one token; the next call then reports the end.
    if (delimiters == nullptr || *delimiters == 0) {
      BasicCowString rest = midFrom(position);
      position = length();
      return rest;
    }
    const View rest = text.substr(static_cast<std::size_t>(position));
    const std::size_t start = rest.find_first_not_of(delimiters);
    if (start != View::npos) {
      const std::size_t end = rest.find_first_of(delimiters, start);
      const std::size_t tokenLength = (end == View::npos ? rest.size() : end) - start;
      // The extra 1 steps over the closing delimiter. The last token has none, so position stops
      // exactly at the length.
      position += static_cast<int>(start + tokenLength + (end == View::npos ? 0 : 1));
      return BasicCowString(rest.data() + start, static_cast<int>(tokenLength));
    }
  }
  position = -1;
  return BasicCowString();
}

// ---- changes in place

template <class CharT>
void BasicCowString<CharT>::trimRight() {
  int end = length();
  while (end > 0 && isWhiteSpace(data_[end - 1])) --end;
  keepRange(0, end);
}

template <class CharT>
void BasicCowString<CharT>::trimLeft() {
  int start = 0;
  while (start < length() && isWhiteSpace(data_[start])) ++start;
  keepRange(start, length() - start);
}

template <class CharT>
void BasicCowString<CharT>::trimRightChar(CharT ch) {
  int end = length();
  while (end > 0 && data_[end - 1] == ch) --end;
  keepRange(0, end);
}

template <class CharT>
void BasicCowString<CharT>::trimLeftChar(CharT ch) {
  int start = 0;
  while (start < length() && data_[start] == ch) ++start;
  keepRange(start, length() - start);
}

// Counts the matches first, so the result's size is known before anything is written, then copies
// gaps and replacements alternately. Matches don't overlap: "aaa" holds "aa" once. Returns the
// number replaced.
template <class CharT>
int BasicCowString<CharT>::replace(const CharT* oldText, const CharT* newText) {
  if (oldText == nullptr || *oldText == 0) return 0;
  // Copies, since either text may lie in this string.
  const std::basic_string<CharT> from(oldText);
  const std::basic_string<CharT> to(newText != nullptr ? newText : std::basic_string<CharT>());
  const View text = view();
  int count = 0;
  for (std::size_t at = text.find(from); at != View::npos; at = text.find(from, at + from.size())) {
    ++count;
  }
  if (count == 0) return 0;
  const int length = this->length();
  // For "a-b-c" with "-" replaced by nothing this is 5 + (0 - 1) * 2 = 3.
  const int newLength = checkedLength(
      std::int64_t{length} + (std::int64_t(to.size()) - std::int64_t(from.size())) * count);
  // A private block that is large enough takes a shorter result in place: the
  // writing position never passes the reading position.
  const bool inPlace = !isShared() && to.size() <= from.size();
  CharT* target =
      inPlace ? data_ : allocate(std::max(isShared() ? length : capacity(), newLength), 0);
  std::size_t read = 0;
  std::size_t written = 0;
  // Searching from read is what makes the in-place case work: only characters before it have been
  // overwritten, so the rest of the view is still the old text.
  for (std::size_t at = text.find(from); at != View::npos; at = text.find(from, read)) {
    copyChars(target + written, data_ + read, static_cast<int>(at - read));
    written += at - read;
    copyChars(target + written, to.data(), static_cast<int>(to.size()));
    written += to.size();
    read = at + from.size();
  }
  copyChars(target + written, data_ + read,
            static_cast<int>(static_cast<std::size_t>(length) - read));
  // The old block is released only now, as the view and the copies above read from it.
  if (!inPlace) {
    release(data_);
    data_ = target;
  }
  setLength(newLength);
  return count;
}

template <class CharT>
int BasicCowString<CharT>::replaceChar(CharT from, CharT to) {
  if (from == to) return 0;
  // Searching before makeUnique means that a text without the character keeps sharing its block.
  const int first = find(from);
  if (first < 0) return 0;
  makeUnique();
  int count = 0;
  for (int i = first; i < length(); ++i) {
    if (data_[i] == from) {
      data_[i] = to;
      ++count;
    }
  }
  return count;
}

template <class CharT>
int BasicCowString<CharT>::remove(CharT ch) {
  const int first = find(ch);
  if (first < 0) return 0;
  makeUnique();
  const int length = this->length();
  // kept is the next place to write and never overtakes i. Removing 'a' from "banana" leaves "bnn"
  // with kept at 3, and 6 - 3 = 3 is returned.
  int kept = first;
  for (int i = first; i < length; ++i) {
    if (data_[i] != ch) data_[kept++] = data_[i];
  }
  setLength(kept);
  return length - kept;
}

template <class CharT>
int BasicCowString<CharT>::insert(int index, CharT ch) {
  const int length = this->length();
  // An index outside the text inserts at the nearer end.
  index = std::clamp(index, 0, length);
  reserveUnique(checkedLength(std::int64_t{length} + 1));
  // Moves the tail up by one place, overlapping itself, before the gap is filled. The old NUL may
  // be overwritten; setLength writes the new one.
  copyChars(data_ + index + 1, data_ + index, length - index);
  data_[index] = ch;
  setLength(length + 1);
  return length + 1;
}

// Returns the new length, or the old one when nothing is in range. erase(1, 2) on "abcdef" moves
// the last 6 - 1 - 2 = 3 characters to index 1, giving "adef" and 4.
template <class CharT>
int BasicCowString<CharT>::erase(int index, int count) {
  const int length = this->length();
  index = std::max(index, 0);
  if (count <= 0 || index >= length) return length;
  count = std::min(count, length - index);
  makeUnique();
  copyChars(data_ + index, data_ + index + count, length - index - count);
  setLength(length - count);
  return length - count;
}

// ---- formatting and resources

template <class CharT>
void BasicCowString<CharT>::formatV(const CharT* pattern, va_list args) {
  // Formatted into a separate text first, because the pattern or an argument may point into this
  // string.
  std::basic_string<CharT> text;
  platformFormatV(text, pattern, args);
  assignChars(static_cast<int>(text.size()), text.data());
}

template <class CharT>
bool BasicCowString<CharT>::loadString(UINT id) {
  if constexpr (std::is_same_v<CharT, char>) {
    // The narrow version loads the text as UTF-16 and converts it to the ANSI code page.
    CowString wide;
    wide.loadString(id);
    assignConverted(wide.length(), wide.c_str(), CP_ACP);
  } else {
    // Most texts fit the stack buffer. A text that fills it may have been cut:
    // load again into a growing buffer until the text is clearly shorter.
    constexpr int kStackSize = 256;
    char16_t stackBuffer[kStackSize];
    int loaded = LoadStringW(nullptr, id, stackBuffer, kStackSize);
    // The returned count excludes the NUL, so 255 means a full buffer, either an exact fit or a
    // cut text. Anything less is complete.
    if (loaded < kStackSize - 1) {
      assignChars(loaded, stackBuffer);
    } else {
      for (int size = 2 * kStackSize;; size += kStackSize) {
        // size - 1 characters plus the NUL give size units: 512, then 768 and so on. A full first
        // buffer would return 511, so 510 or less proves the text is complete.
        loaded = LoadStringW(nullptr, id, getBuffer(size - 1), size);
        if (loaded <= size - 2) break;
      }
      releaseBuffer(loaded);
    }
  }
  // False for an id that can't be loaded and equally for a resource with an empty text.
  return !isEmpty();
}

// Removes one leading byte order mark; a text without it is returned as a copy of the same string.
CowString stripBom(const CowString& text) {
  return !text.isEmpty() && text[0] == u'\uFEFF' ? text.midFrom(1) : text;
}

// The members are defined in this source file, so they must be instantiated here for the two
// character types others link against.
template class BasicCowString<char16_t>;
template class BasicCowString<char>;

}  // namespace zelutils
