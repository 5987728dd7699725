/*
 * Checks MultiByteToWideChar and WideCharToMultiByte for the ANSI code page and UTF-8. Most tests
 * use their two steps, a first call without a buffer that measures and a second that fills a
 * buffer of that size. Failures are judged by a result of 0 together with the last error. A count
 * of -1 stands for text that ends in NUL, and the NUL is then part of every size returned.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"

namespace {

TEST(CodePages, EveryByteRoundTripsThrough1252) {
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    char16_t wide = 0;
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, &byte, 1, &wide, 1), 1) << value;
    char back = 0;
    // Starts as TRUE, so the check below shows that the call cleared it for a byte that has a
    // character.
    BOOL usedDefault = TRUE;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, &wide, 1, &back, 1, nullptr, &usedDefault), 1);
    EXPECT_EQ(back, byte) << value;
    EXPECT_FALSE(usedDefault);
  }
  char16_t euro = 0;
  const char euroByte = '\x80';
  MultiByteToWideChar(1252, 0, &euroByte, 1, &euro, 1);
  EXPECT_EQ(euro, 0x20AC);
}

TEST(CodePages, UnmappableCharacterUsesTheDefault) {
  const char16_t text[] = u"a\u4E2Db";
  char out[8] = {};
  BOOL usedDefault = FALSE;
  // The 4 counts "a", "?", "b" and the NUL.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, &usedDefault), 4);
  EXPECT_STREQ(out, "a?b");
  EXPECT_TRUE(usedDefault);
}

TEST(CodePages, Utf8MeasureAndConvertAgree) {
  const std::u16string samples[] = {u"", u"plain", u"\u00E9t\u00E9 \u20AC", u"\U0001F600 smile",
                                    u"\u4E2D\u6587"};
  for (const auto& text : samples) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // Holds for the empty sample too: its NUL alone measures 1.
    ASSERT_GT(bytes, 0);
    std::string narrow(static_cast<size_t>(bytes), '\0');
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), bytes, nullptr, nullptr),
              bytes);
    const int units = MultiByteToWideChar(CP_UTF8, 0, narrow.c_str(), -1, nullptr, 0);
    // The emoji sample is 8 units, as its first character takes a surrogate pair: 11 bytes with
    // the NUL come back as 9 units.
    ASSERT_EQ(units, static_cast<int>(text.size()) + 1);
    std::u16string back(static_cast<size_t>(units), u'\0');
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, narrow.c_str(), -1, back.data(), units), units);
    // The converted NUL sits inside the string as a character and must go before the comparison.
    back.pop_back();
    EXPECT_EQ(back, text);
  }
}

struct StrictCase {
  const char* name;
  std::string utf8;
};

TEST(CodePages, InvalidUtf8FailsInStrictModeAndIsReplacedOtherwise) {
  // The first literal is split before "b" because a hex escape takes every hex digit that follows
  // it.
  const StrictCase cases[] = {
      {"lone continuation", "a\x80" "b"},
      {"truncated sequence", "a\xE2\x82"},
      {"overlong slash", "\xC0\xAF"},
      {"encoded surrogate", "\xED\xA0\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
  };
  for (const auto& c : cases) {
    // Cleared so that the code left by the case before cannot pass for this one.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.utf8.data(),
                                  static_cast<int>(c.utf8.size()), nullptr, 0),
              0)
        << c.name;
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION) << c.name;

    const int lenient =
        MultiByteToWideChar(CP_UTF8, 0, c.utf8.data(), static_cast<int>(c.utf8.size()), nullptr, 0);
    ASSERT_GT(lenient, 0) << c.name;
    std::u16string out(static_cast<size_t>(lenient), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, c.utf8.data(), static_cast<int>(c.utf8.size()), out.data(), lenient);
    EXPECT_NE(out.find(u'\uFFFD'), std::u16string::npos) << c.name;
  }
}

TEST(CodePages, LoneSurrogateFailsInStrictMode) {
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  char out[16] = {};
  // One byte for "a", three for U+FFFD in place of the surrogate, one for "b" and the NUL make 6.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, -1, out, sizeof out, nullptr, nullptr), 6);
  EXPECT_STREQ(out, "a\xEF\xBF\xBD" "b");
}

TEST(CodePages, TooSmallBufferFailsWithoutWritingPastIt) {
  // Exactly sized heap buffers let AddressSanitizer catch any write past the end.
  auto wide = std::make_unique<char16_t[]>(3);
  // Seven units are needed with the NUL, and three are there.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", -1, wide.get(), 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  auto narrow = std::make_unique<char[]>(2);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"xyz", -1, narrow.get(), 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(CodePages, BadArgumentsAreRefused) {
  char16_t out[4];
  struct {
    UINT codePage;
    DWORD flags;
    const char* input;
    int count;
    DWORD error;
  } cases[] = {
      {437, 0, "x", 1, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, nullptr, 1, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, "x", 0, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, "x", -2, ERROR_INVALID_PARAMETER},
      {CP_UTF8, MB_PRECOMPOSED, "x", 1, ERROR_INVALID_FLAGS},
  };
  // The buffer has room for the one character, so a refusal can come only from the arguments.
  for (const auto& c : cases) {
    EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.input, c.count, out, 4), 0);
    EXPECT_EQ(GetLastError(), c.error) << c.codePage;
  }
  BOOL used = FALSE;
  // UTF-8 has no default character, so asking whether one was used is an error in itself.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"x", 1, nullptr, 0, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
