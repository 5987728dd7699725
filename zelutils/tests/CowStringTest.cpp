/*
 * Exercises the copy-on-write string in its wide and narrow forms. Many checks compare c_str()
 * addresses as well as text, because sharing, detaching and reusing a block do not show in the
 * characters. The tests go from sharing and growth through searching, editing and trimming to code
 * pages, string resources and ordering, and end with threads that copy one string at the same
 * time. AssertionRecorder counts reported misuse, and the resource tests clear what they
 * registered.
 */
#include "zelutils/zeltext/CowString.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "shim/kernel/StringResources.h"
#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/StringPrinters.h"

namespace zelutils {
namespace {

// A private block stays where it is when a buffer is asked for; a shared one
// (or one whose count leaked) would be copied.
template <class String>
bool isPrivate(String& text) {
  const auto* before = text.c_str();
  return text.getBuffer(0) == before;
}

TEST(CowString, EveryMutatorCopiesASharedBlockAndLeavesTheOriginal) {
  struct Case {
    const char* name;
    std::function<void(CowString&)> change;
    const char16_t* expected;
  };
  const Case cases[] = {
      {"append", [](CowString& s) { s.append(2, u"!!"); }, u" alpha beta !!"},
      {"operator+=", [](CowString& s) { s += u"x"; }, u" alpha beta x"},
      {"replace longer", [](CowString& s) { s.replace(u"a", u"oo"); }, u" oolphoo betoo "},
      {"replace shorter", [](CowString& s) { s.replace(u"alpha", u"x"); }, u" x beta "},
      {"replaceChar", [](CowString& s) { s.replaceChar(u'a', u'e'); }, u" elphe bete "},
      {"remove", [](CowString& s) { s.remove(u'a'); }, u" lph bet "},
      {"insert", [](CowString& s) { s.insert(1, u'X'); }, u" Xalpha beta "},
      {"erase", [](CowString& s) { s.erase(0, 7); }, u"beta "},
      {"getBuffer and releaseBuffer",
       [](CowString& s) {
         // Writes into the block directly: index 1 turns " alpha" into " Alpha", and releasing
         // with length 3 keeps " Al".
         s.getBuffer(0)[1] = u'A';
         s.releaseBuffer(3);
       },
       u" Al"},
      {"assignChars", [](CowString& s) { s.assignChars(2, u"hi"); }, u"hi"},
      {"assignAnsi", [](CowString& s) { s.assignAnsi("caf\xE9"); }, u"caf\u00E9"},
      {"trimLeft", [](CowString& s) { s.trimLeft(); }, u"alpha beta "},
      {"trimRight", [](CowString& s) { s.trimRight(); }, u" alpha beta"},
      {"trimLeftChar", [](CowString& s) { s.trimLeftChar(u' '); }, u"alpha beta "},
      {"trimRightChar", [](CowString& s) { s.trimRightChar(u' '); }, u" alpha beta"},
      {"format", [](CowString& s) { s.format(u"%d", 5); }, u"5"},
      {"clear", [](CowString& s) { s.clear(); }, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CowString original(u" alpha beta ");
    const char16_t* block = original.c_str();
    CowString copy(original);
    // Confirms that the two really share a block before the change; otherwise the different
    // address afterwards would prove nothing.
    ASSERT_EQ(copy.c_str(), block);
    c.change(copy);
    EXPECT_EQ(copy, c.expected);
    EXPECT_NE(copy.c_str(), block);
    EXPECT_EQ(original, u" alpha beta ");
    EXPECT_EQ(original.c_str(), block);
    // The copy is still alive but has moved to another block, so the original must be the sole
    // owner again. A count not given back would force a copy here.
    EXPECT_TRUE(isPrivate(original));
  }
}

// Assigning an empty string to a sole owner keeps its block and capacity 3 for reuse. Clearing a
// sharer lets go of the common block and falls back to the empty representation with capacity 0.
TEST(CowString, AssigningEmptyKeepsAPrivateBlockAndClearReleasesAShared) {
  CowString text(u"abc");
  const char16_t* block = text.c_str();
  text = CowString();
  EXPECT_TRUE(text.isEmpty());
  EXPECT_EQ(text.c_str(), block);
  EXPECT_EQ(text.capacity(), 3);

  CowString shared(u"xyz");
  CowString copy(shared);
  copy.clear();
  EXPECT_EQ(copy.capacity(), 0);
  EXPECT_EQ(copy.c_str(), CowString().c_str());
  EXPECT_EQ(shared, u"xyz");
  EXPECT_TRUE(isPrivate(shared));
}

// A null pointer counts as empty even with a length of 5. Both widths point at the same storage,
// so its terminator has to serve char and char16_t alike.
TEST(CowString, EmptyStringsShareOneRepresentationOfBothWidths) {
  const CowString a;
  const CowString b(u"");
  const CowString c(nullptr, 5);
  const CowStringA d("");
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_EQ(a.c_str(), c.c_str());
  EXPECT_EQ(static_cast<const void*>(a.c_str()), static_cast<const void*>(d.c_str()));
  EXPECT_EQ(a.c_str()[0], 0);
  EXPECT_EQ(d.c_str()[0], 0);
}

TEST(CowString, GrowthIsExactAndEmbeddedNulsCount) {
  CowString text;
  for (int i = 1; i <= 40; ++i) {
    text.append(1, u"x");
    // Capacity follows the length exactly, with no spare room, so each append in this loop
    // outgrows the block.
    ASSERT_EQ(text.capacity(), i);
  }
  // With an explicit length the NUL is an ordinary character; a comparison that stopped at it
  // would take this string for "a".
  const CowString withNul(u"a\0b", 3);
  EXPECT_EQ(withNul.length(), 3);
  EXPECT_NE(withNul, CowString(u"a"));
  CowString replaced(u"a\0a", 3);
  EXPECT_EQ(replaced.replace(u"a", u"bb"), 2);
  EXPECT_EQ(replaced, CowString(u"bb\0bb", 5));
}

TEST(CowString, AppendingItsOwnTextSurvivesTheBlockMoving) {
  CowString text(u"abc");
  // The source lies inside the block that the append has to replace, so the old text must stay
  // readable until it has been copied.
  text.append(text.length(), text.c_str());
  EXPECT_EQ(text, u"abcabc");
  text += text;
  EXPECT_EQ(text, u"abcabcabcabc");
  text.append(2, text.c_str() + 1);
  EXPECT_EQ(text, u"abcabcabcabcbc");
  text.replace(text.c_str() + 12, text.c_str());  // "bc" -> the whole text
  // "bc" occurs five times in the 14 characters, four times within "abc" and once at the end. Each
  // match grows from 2 to 14 characters, which adds 12.
  EXPECT_EQ(text.length(), 14 + 5 * 12);
}

TEST(CowString, PartsAndTokens) {
  const CowString abc(u"abc");
  // A part that covers the whole string shares its block instead of copying, so the addresses
  // match. The out-of-range start and count are clamped first.
  EXPECT_EQ(abc.mid(-3, 100).c_str(), abc.c_str());
  EXPECT_TRUE(abc.mid(5, 1).isEmpty());
  EXPECT_EQ(abc.right(10).c_str(), abc.c_str());
  EXPECT_EQ(abc.left(3).c_str(), abc.c_str());
  const struct {
    CowString actual;
    const char16_t* expected;
  } parts[] = {
      {abc.mid(1, 1), u"b"},   {abc.mid(1, -2), u""}, {abc.mid(-1, 2), u"ab"},
      {abc.midFrom(1), u"bc"}, {abc.midFrom(3), u""}, {abc.left(2), u"ab"},
      {abc.left(-1), u""},     {abc.right(2), u"bc"}, {abc.right(-4), u""},
  };
  for (const auto& part : parts) EXPECT_EQ(part.actual, part.expected);
  EXPECT_EQ(abc.find(u'c'), 2);
  EXPECT_EQ(abc.find(u'z'), -1);
  EXPECT_EQ(CowString().find(u'a'), -1);

  const CowString list(u",a,,b");
  int position = 0;
  // Leading delimiters are skipped, then the token runs to the next one and position moves past
  // it: "a" ends at 2, so position is 3. The second call skips the comma at 3 and finds "b",
  // ending at the length, 5. With nothing left, position becomes -1 and stays there.
  EXPECT_EQ(list.tokenize(u",", position), u"a");
  EXPECT_EQ(position, 3);
  EXPECT_EQ(list.tokenize(u",", position), u"b");
  EXPECT_EQ(position, 5);
  EXPECT_EQ(list.tokenize(u",", position), u"");
  EXPECT_EQ(position, -1);
  EXPECT_EQ(list.tokenize(u",", position), u"");
  EXPECT_EQ(position, -1);
  position = 1;
  // Without delimiters the rest of the string from position is one token.
  EXPECT_EQ(list.tokenize(nullptr, position), u"a,,b");
  EXPECT_EQ(position, 5);
  position = 0;
  EXPECT_EQ(CowString(u",,,").tokenize(u",", position), u"");
  EXPECT_EQ(position, -1);
}

TEST(CowString, ReplaceRemoveInsertErase) {
  CowString text(u"aXa");
  EXPECT_EQ(text.replace(u"a", u"bb"), 2);
  EXPECT_EQ(text, u"bbXbb");
  // An empty or null pattern matches nothing, whereas a null replacement further down deletes the
  // matches.
  EXPECT_EQ(text.replace(u"", u"z"), 0);
  EXPECT_EQ(text.replace(nullptr, u"z"), 0);
  EXPECT_EQ(text.replace(u"q", u"z"), 0);
  EXPECT_EQ(text.replace(u"bb", nullptr), 2);
  EXPECT_EQ(text, u"X");
  EXPECT_EQ(text.replaceChar(u'X', u'X'), 0);

  CowString letters(u"banana");
  EXPECT_EQ(letters.remove(u'a'), 3);
  EXPECT_EQ(letters, u"bnn");
  // Insert and erase return the new length. Positions outside the text are clamped: -5 inserts at
  // the front and 99 at the end, and erasing at 5 in a text of two characters changes nothing.
  EXPECT_EQ(letters.insert(-5, u'<'), 4);
  EXPECT_EQ(letters.insert(99, u'>'), 5);
  EXPECT_EQ(letters, u"<bnn>");
  EXPECT_EQ(letters.erase(-2, 1), 4);
  EXPECT_EQ(letters.erase(2, 100), 2);
  EXPECT_EQ(letters.erase(5, 1), 2);
  EXPECT_EQ(letters, u"bn");
}

// The ideographic, no-break and thin spaces are trimmed, but the zero-width space and the byte
// order mark are not. The space between "x" and "y" stays because trimming works from the ends.
TEST(CowString, TrimsUseTheWhiteSpaceTable) {
  CowString wide(u"\u3000\t x y\u00A0\r\n\u2009");
  wide.trimLeft();
  wide.trimRight();
  EXPECT_EQ(wide, u"x y");
  CowString notSpace(u"\u200Bx\uFEFF");
  notSpace.trimLeft();
  notSpace.trimRight();
  EXPECT_EQ(notSpace, u"\u200Bx\uFEFF");
  CowStringA narrow("\t x \v\n");
  narrow.trimLeft();
  narrow.trimRight();
  EXPECT_EQ(narrow, "x");
  CowString blank(u"   ");
  blank.trimRight();
  EXPECT_TRUE(blank.isEmpty());
}

TEST(CowString, ReleaseBufferBeyondTheCapacityIsCutAndReported) {
  tests::AssertionRecorder reports;
  CowString text;
  char16_t* buffer = text.getBuffer(4);
  std::char_traits<char16_t>::copy(buffer, u"abcd", 4);
  // The buffer holds 4 characters, so a length of 100 is cut to 4 and reported once.
  text.releaseBuffer(100);
  EXPECT_EQ(text, u"abcd");
  EXPECT_EQ(reports.count(), 1);
  text.getBuffer(8)[2] = 0;
  // Without an argument the length is found by looking for the first NUL, here at index 2. This is
  // proper use, so the count stays at 1.
  text.releaseBuffer();
  EXPECT_EQ(text, u"ab");
  EXPECT_EQ(reports.count(), 1);
}

TEST(CowString, CodePageConversions) {
  EXPECT_EQ(CowString("caf\xE9 \x80", CP_ACP), u"caf\u00E9 \u20AC");
  EXPECT_EQ(CowString("caf\xC3\xA9", CP_UTF8), u"caf\u00E9");
  // A code page without support gives an empty string, not a partial conversion.
  EXPECT_TRUE(CowString("abc", 437).isEmpty());
  EXPECT_TRUE(CowString(static_cast<const char*>(nullptr)).isEmpty());

  // A character that the ANSI code page lacks becomes "?", while the e with acute accent fits in
  // one byte.
  EXPECT_EQ(CowStringA(u"caf\u00E9 \u4E2D"), "caf\xE9 ?");
  EXPECT_EQ(CowStringA(u"caf\u00E9", CP_UTF8), "caf\xC3\xA9");
  CowStringA narrow("old text that is long");
  narrow.assignUtf8(u"\u20AC");
  EXPECT_EQ(narrow, "\xE2\x82\xAC");
  narrow.assignAnsi(u"\u20AC");
  EXPECT_EQ(narrow, "\x80");
}

class StringResources : public ::testing::Test {
 protected:
  // Registered resources belong to the process, not to the fixture, so they are removed after each
  // test.
  ~StringResources() override { shim::clearStringResources(); }
};

TEST_F(StringResources, TextsOfEveryLengthLoadWhole) {
  // The lengths sit on both sides of 255 and go past twice that, where loading through a
  // fixed-size buffer would cut the text. Length 0 loads as empty and returns false, and the
  // earlier content "previous" must vanish in each case.
  for (int length : {0, 1, 254, 255, 256, 511, 600}) {
    SCOPED_TRACE(length);
    std::u16string text;
    for (int i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(u'a' + i % 26));
    shim::registerStringResource(1000, text);
    CowString loaded(u"previous");
    EXPECT_EQ(loaded.loadString(1000), length > 0);
    EXPECT_EQ(loaded.view(), text);
    EXPECT_EQ(CowString::fromResource(1000).view(), text);
  }
}

// Pointer values up to 0xFFFF are taken as resource ids, as with MAKEINTRESOURCE, and are not read
// as addresses. An id with no resource gives an empty string, and a failed loadString clears the
// old text.
TEST_F(StringResources, SmallPointerValuesAreResourceIds) {
  shim::registerStringResource(7, u"seven \u00E9");
  EXPECT_EQ(CowString(reinterpret_cast<const char16_t*>(7)), u"seven \u00E9");
  EXPECT_EQ(CowStringA(reinterpret_cast<const char*>(7)), "seven \xE9");
  EXPECT_TRUE(CowString(reinterpret_cast<const char16_t*>(0xFFFF)).isEmpty());
  EXPECT_TRUE(CowString(static_cast<const char16_t*>(nullptr)).isEmpty());
  CowString missing(u"x");
  EXPECT_FALSE(missing.loadString(8));
  EXPECT_TRUE(missing.isEmpty());
}

TEST(CowString, ComparisonAndHash) {
  const CowString a(u"a");
  EXPECT_TRUE(a == u"a");
  EXPECT_TRUE(u"a" == a);
  EXPECT_TRUE(a != CowString(u"ab"));
  EXPECT_TRUE(a < CowString(u"ab"));
  // Order goes by code value, so "Z" (0x5A) comes before "a" (0x61).
  EXPECT_TRUE(CowString(u"Z") < a);
  const char16_t highSurrogate[] = {0xD800, 0};
  EXPECT_TRUE(CowString(highSurrogate) < CowString(u"\uFFFF"));  // code units, not code points
  // Narrow characters compare as unsigned bytes; as signed values 0x80 would be negative and sort
  // first.
  EXPECT_TRUE(CowStringA("\x7F") < CowStringA("\x80"));
  EXPECT_TRUE(CowString() == nullptr);

  std::unordered_set<CowString> set{CowString(u"x"), CowString(u"y")};
  EXPECT_EQ(set.count(CowString(u"x")), 1u);
  EXPECT_EQ(set.count(CowString(u"z")), 0u);
  // Looking up by literal finds the same bucket as looking up by string, since equal texts hash
  // alike.
  EXPECT_EQ(std::hash<CowString>{}(CowString(u"k")), std::hash<CowString>{}(u"k"));
}

TEST(CowString, ConcatenationAndByteOrderMark) {
  const CowString left(u"left");
  EXPECT_EQ(left + u"|" + left, u"left|left");
  EXPECT_EQ(u">" + left, u">left");
  EXPECT_EQ(left, u"left");
  EXPECT_EQ(stripBom(CowString(u"\uFEFFtext")), u"text");
  const CowString plain(u"text");
  // With no mark to remove the same block comes back, without a copy.
  EXPECT_EQ(stripBom(plain).c_str(), plain.c_str());
}

TEST(CowString, EightThreadsShareOneString) {
  CowString shared(u"shared between threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&shared, t] {
      for (int i = 0; i < 20000; ++i) {
        CowString copy(shared);
        CowString another;
        another = copy;
        // True for 200 of the 20000 rounds in each thread, at a different remainder per thread, so
        // detaching mixes with plain copying and releasing.
        if (i % 100 == t) another.append(1, u"!");  // detach now and then
        ASSERT_EQ(copy.length(), 22);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared, u"shared between threads");
  // Checked after the joins, when the threads' copies are gone. A reference count that lost or
  // gained a step in a race would show as a block that is still shared or already damaged.
  EXPECT_TRUE(isPrivate(shared));
}

}  // namespace
}  // namespace zelutils
