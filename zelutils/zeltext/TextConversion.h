// Conversions between UTF-16, UTF-8 and the platform's code pages, and the
// byte-order marks that tell a text file's encoding.
//
// Every converter takes `count` input units, or the units up to the first NUL
// when count is negative; conversion always stops at a NUL, which is never
// counted in a result. With a null output buffer it measures: the result is
// the number of output units needed. Otherwise it writes at most outSize units
// and returns the number written; a terminating NUL is added only when room
// is left behind the text. A code point that does not fit is reported as a
// broken assumption and ends the conversion. An invalid input sequence makes
// the whole conversion fail with -1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shim/kernel/Types.h"

namespace zelutils {

// UTF-16 to UTF-8. Unpaired surrogates are invalid.
int utf16ToUtf8(const char16_t* text, int count, char* out, int outSize);

// UTF-8 to UTF-16. Overlong forms (C0 AF for "/", C0 80 for NUL), encoded
// surrogates, code points above U+10FFFF, bytes F8 to FF, stray or missing
// continuation bytes are invalid.
int utf8ToUtf16(const char* text, int count, char16_t* out, int outSize);

// Narrow text in a code page to UTF-16 and back: CP_UTF8 (65001) through the
// two converters above, every other code page (CP_ACP = Windows-1252) through
// the platform's MultiByteToWideChar / WideCharToMultiByte without flags.
// Same modes and results as the converters; a code page the platform refuses
// gives -1.
int narrowToWide(UINT codePage, const char* text, int count, char16_t* out, int outSize);
int wideToNarrow(UINT codePage, const char16_t* text, int count, char* out, int outSize);

// Encodings named by byte-order marks; the values are stored by callers.
enum class Bom : int {
  None = 0,
  Utf8 = 1,
  Utf16BE = 2,
  Utf16LE = 3,
  Utf32BE = 4,
  Utf32LE = 5,
  Scsu = 6,
  Utf7 = 7,
  UtfEbcdic = 8,
  Bocu1 = 9,
};

// The encodings the text-file readers and writers handle.
enum class TextEncoding : int {
  Unsupported = 0,  // another byte-order mark, or too little data to tell
  Ansi = 1,         // 8-bit text without a mark, in the ANSI code page
  Utf16LE = 2,      // with or without a mark
  Utf8 = 3,         // with a mark
};

// The mark the data begin with, and its length in bytes; None (length 0) for
// null data or no mark. A UTF-32LE mark is not taken for UTF-16LE; the UTF-7
// mark counts only when its fourth byte is 2B, 2F, 38 or 39.
Bom detectBom(const void* data, std::size_t size, int& markLength);

// The encoding of a text file's bytes and the length of its mark. Text
// without a mark is UTF-16LE when it has at least 9 bytes, bytes 1, 3, 5 and 7
// are zero and one of bytes 0, 2, 4 and 6 is not; otherwise 8-bit.
TextEncoding detectTextEncoding(const void* data, std::size_t size, int& markLength);

// The bytes of the mark of an encoding (at most 4) and its length; false for
// None or a value outside the table.
bool bomBytes(Bom bom, std::uint8_t (&bytes)[4], int& length);

}  // namespace zelutils
