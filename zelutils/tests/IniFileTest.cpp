/*
 * Checks how ini text in several encodings becomes sections of keys and values and how it is
 * written back. Parsing is tested on bytes in memory, with the result flattened by dump into one
 * string that an expectation can compare; loading and saving go through files in the fixture's
 * device folder. Several tests fill the data or the encoding with other values beforehand, to show
 * what a call replaces and what it leaves alone. The save tests compare exact bytes, including the
 * mark and line breaks, and check that a refused or failed save keeps the old file.
 */
#include "zelutils/fs/IniFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/DeviceFixture.h"
#include "zelutils/fs/AtomicFile.h"
#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/StringPrinters.h"

namespace zelutils {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// The data as one text: "[section]key=value;" for each section in order.
CowString dump(const IniData& data) {
  CowString text;
  // The order is that of the data, not of the input: the unnamed section comes first and names
  // sort by character code. So _a=1 followed by 9=2 is dumped as 9=2;_a=1; and section B stands
  // before a.
  for (const auto& [name, keys] : data.sections()) {
    text += u"[" + name + u"]";
    for (const auto& [key, value] : keys) text += key + u"=" + value + u";";
  }
  return text;
}

std::string utf16le(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    // Low byte first whatever the host's own order is: U+263A becomes 3A 26.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::string utf8(std::u16string_view text) {
  // Three bytes per unit are enough for any text. A surrogate pair takes four bytes but brings
  // room for six. The resize then cuts the string to the length really written.
  std::string bytes(text.size() * 3, '\0');
  bytes.resize(utf16ToUtf8(text.data(), static_cast<int>(text.size()), bytes.data(),
                           static_cast<int>(bytes.size())));
  return bytes;
}

bool parse(const std::string& bytes, IniData& data, TextEncoding& encoding) {
  // The size is passed along, so a NUL among the bytes does not shorten the input.
  return parseIniBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), data,
                       encoding);
}

// The bytes are a std::string because some rows hold a NUL. Those literals need the s suffix, or
// the string would end at the NUL.
struct ParseCase {
  const char* rule;
  std::string bytes;
  bool ok;
  const char16_t* data;  // what the data hold afterwards, as dump gives it
};

// A bad line ends parsing with false, and what was read before it stays. A line without = is
// appended to the value of the last key, so Text=abc followed by def gives abcdef. A run of line
// break characters is one break and keeps the section, while a line of blanks switches to the
// unnamed section. The unconvertible line counts as such an empty line, which is why k=1 after it
// lands outside [A].
TEST(IniFile, ParsesLineByLine) {
  const ParseCase cases[] = {
      {"blanks around '=' are kept", "key = value", true, u"[]key = value;"},
      {"continuation without separator", "[S]\r\nText=abc\r\ndef\r\n", true, u"[S]Text=abcdef;"},
      {"continuation must start like a key; what came before stays", "Path=C:\\a\r\n\\b\r\nx=1",
       false, u"[]Path=C:\\a;"},
      {"continuation before any key", "text\r\n", false, u""},
      {"continuation reaches the last key in the current section",
       "[A]\nk=1\n[B]\nk=2\n[A]\nx\ny\n", true, u"[A]k=1xy;[B]k=2;"},
      {"continuation of a key the current section lacks", "[A]\nk=1\n[B]\nmore\n", true,
       u"[A]k=1;[B]"},
      {"blanks inside the brackets belong to the name", "[ Main ] \t\r\nk=1", true,
       u"[ Main ]k=1;"},
      {"header without ']'", "[A]\na=1\n[Main\nk=1", false, u"[A]a=1;"},
      {"header without a name", "[]\nk=1", false, u""},
      {"blank line switches to the unnamed section", "[A]\nx=1\n   \ny=2\n", true,
       u"[]y=2;[A]x=1;"},
      {"runs of line breaks are one break", "[A]\r\na=1\r\n\r\n\n\rb=2", true, u"[A]a=1;b=2;"},
      {"other line starting with a blank", "[A]\n\tx=1\n", false, u"[A]"},
      {"line starting with neither letter, digit nor '_'", "_a=1\n9=2\n-c=3\n", false,
       u"[]9=2;_a=1;"},
      {"comments", "# one\n; two\n/ three\n[A]\nk=v;#x\n", true, u"[A]k=v;#x;"},
      {"NUL inside a line ends its text only", "a=1\nb=2\0c=3\nd=4"s, true, u"[]a=1;b=2;d=4;"},
      {"NUL at the start of a line ends the input", "a=1\n\0b=2"s, true, u"[]a=1;"},
      {"NUL at the start of a line after breaks", "a=1\r\n\r\n\0\nb=2"s, true, u"[]a=1;"},
      {"later key replaces, sections merge", "[A]\nk=1\n[B]\n[A]\nk=2\nj=3", true,
       u"[A]j=3;k=2;[B]"},
      {"unconvertible 8-bit line counts as empty", "\xEF\xBB\xBF[A]\n\xC3(\nk=1", true,
       u"[]k=1;[A]"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.rule);
    tests::AssertionRecorder checks;
    IniData data;
    // Must be gone in every row, including those that fail: parsing starts by dropping the old
    // data.
    data.set(u"stale", u"k", u"v");
    TextEncoding encoding = TextEncoding::Unsupported;
    EXPECT_EQ(parse(c.bytes, data, encoding), c.ok);
    EXPECT_EQ(dump(data), c.data);
    // A refused text is reported exactly once, an accepted one not at all.
    EXPECT_EQ(checks.count(), c.ok ? 0 : 1);
  }
}

struct EncodingCase {
  std::string bytes;
  TextEncoding encoding;
};

// Text behind an unknown mark is still read, as ANSI, and the call succeeds; just the reported
// encoding says Unsupported. UTF-16 is recognised without a mark, but UTF-8 is not: C3 A9 then
// becomes two characters where the marked row gives one.
TEST(IniFile, ChoosesTheReaderByTheMark) {
  const EncodingCase cases[] = {
      {utf16le(u"\xFEFFk=\x00E9\x263A\r\n"), TextEncoding::Utf16LE},
      {utf16le(u"k=\x00E9x\x263A\r\n"), TextEncoding::Utf16LE},  // no mark
      {"\xEF\xBB\xBFk=\xC3\xA9\xE2\x98\xBA\r\n", TextEncoding::Utf8},
      {"k=\xE9?\r\n", TextEncoding::Ansi},
      {"k=\xC3\xA9", TextEncoding::Ansi},              // UTF-8 without its mark is ANSI text
      {"\xFE\xFFk=\xE9?", TextEncoding::Unsupported},  // another mark: ANSI text behind it
  };
  // Matched to the cases by index, so a row added above needs its result at the same place here.
  const CowString expected[] = {u"[]k=\x00E9\x263A;", u"[]k=\x00E9x\x263A;", u"[]k=\x00E9\x263A;",
                                u"[]k=\x00E9?;",      u"[]k=\x00C3\x00A9;",  u"[]k=\x00E9?;"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    IniData data;
    TextEncoding encoding = TextEncoding::Unsupported;
    ASSERT_TRUE(parse(cases[i].bytes, data, encoding));
    EXPECT_EQ(encoding, cases[i].encoding);
    EXPECT_EQ(dump(data), expected[i]);
  }
}

TEST(IniFile, ReadsAndWritesValues) {
  IniData data;
  // A failed lookup must leave the caller's variable alone, so that a default can be put there
  // beforehand.
  CowString value = u"unchanged";
  EXPECT_FALSE(data.get(u"S", u"k", value));
  EXPECT_EQ(value, u"unchanged");

  data.set(u"S", u"k", u"1");
  data.set(u"S", u"k", u"2");
  // Numbers are stored as decimal text and share the keys with strings, as the dump below shows.
  data.setInt(u"S", u"n", -5);
  ASSERT_TRUE(data.get(u"S", u"k", value));
  EXPECT_EQ(value, u"2");
  EXPECT_FALSE(data.get(u"s", u"k", value));  // case matters
  EXPECT_EQ(dump(data), u"[S]k=2;n=-5;");

  struct IntCase {
    const char16_t* text;  // null: the key is missing
    std::int32_t value;
  };
  // Blanks in front and text behind the number are ignored, so 12abc gives 12. Without digits, or
  // outside the 32-bit range, the default 99 is returned: 2147483648 is one too large and is not
  // cut down to INT_MAX.
  const IntCase ints[] = {
      {u"12", 12},         {u" -7", -7},
      {u"12abc", 12},      {u"abc", 99},
      {u"", 99},           {u"2147483647", INT_MAX},
      {u"2147483648", 99}, {u"-2147483648", INT_MIN},
      {nullptr, 99},
  };
  for (const IntCase& c : ints) {
    IniData numbers;
    // The row with null leaves the section and key out altogether, unlike the row with an empty
    // text.
    if (c.text != nullptr) numbers.set(u"S", u"n", c.text);
    EXPECT_EQ(numbers.getInt(u"S", u"n", 99), c.value) << (c.text ? "given" : "missing");
  }
}

class IniFileTest : public testsupport::DeviceTest {
 protected:
  // writeBytes creates no folders, so the device root has to exist before the first test line.
  void SetUp() override { std::filesystem::create_directories(deviceFsRoot()); }
  // The forced failure is static state and would otherwise reach into the next test.
  void TearDown() override { AtomicFile::failWriteForTesting(0); }

  std::string bytesOf(const std::filesystem::path& relative) const {
    std::ifstream in(deviceFsRoot() / relative, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void writeBytes(const std::filesystem::path& relative, const std::string& bytes) const {
    std::ofstream(deviceFsRoot() / relative, std::ios::binary) << bytes;
  }
};

// An encoding with the mark its files start with; ANSI has none. The flag picks a greeting that
// the encoding can hold.
struct RoundTripCase {
  TextEncoding encoding;
  std::string mark;
  bool unicode;  // beyond the ANSI code page
};

TEST_F(IniFileTest, RoundTripsInEachEncoding) {
  const RoundTripCase cases[] = {
      {TextEncoding::Utf16LE, "\xFF\xFE", true},
      {TextEncoding::Utf8, "\xEF\xBB\xBF", true},
      {TextEncoding::Ansi, "", false},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.encoding));
    // The literal is split after the sharp s because the following e is a hex digit and would be
    // taken into the \x escape. The last two units are a surrogate pair, which becomes four bytes
    // in UTF-8.
    const CowString greeting = c.unicode ? u"Gr\x00FC\x00DF"
                                           u"e \x263A \xD834\xDD1E"
                                         : u"Gr\x00FC\x00DF"
                                           u"e";
    IniData data;
    data.set(u"a", u"name", greeting);
    // The blank at the end of the key and those around the value must survive, since the reader
    // does not trim around =.
    data.set(u"B", u"key ", u" value ");
    data.set(u"", u"top", u"1");

    ASSERT_TRUE(saveIniFile(u"\\Data\\Sub\\test.ini", data, c.encoding));
    // The unnamed section comes first without a header, and an empty line closes each section.
    // When read back, that empty line merges with the break before it and so does not switch
    // sections.
    const std::u16string text = u"top=1\r\n\r\n[B]\r\nkey = value \r\n\r\n[a]\r\nname=" +
                                std::u16string(greeting.view()) + u"\r\n\r\n";
    // The ANSI bytes are spelled out, with FC and DF for the two letters beyond ASCII, so this
    // branch does not depend on a conversion.
    const std::string body = c.encoding == TextEncoding::Utf16LE ? utf16le(text)
                             : c.encoding == TextEncoding::Utf8  ? utf8(text)
                                                                : "top=1\r\n\r\n[B]\r\nkey = value "
                                                                  "\r\n\r\n[a]\r\nname=Gr\xFC\xDF"
                                                                  "e\r\n\r\n";
    EXPECT_EQ(bytesOf("Data/Sub/test.ini"), c.mark + body);

    IniData loaded;
    TextEncoding encoding = TextEncoding::Unsupported;
    // Another spelling of the saved path, because names on the device ignore case.
    ASSERT_TRUE(loadIniFile(u"\\data\\sub\\TEST.INI", loaded, encoding));
    EXPECT_EQ(encoding, c.encoding);
    EXPECT_EQ(dump(loaded), dump(data));
  }
}

TEST_F(IniFileTest, EmptyDataAndEmptyFiles) {
  ASSERT_TRUE(saveIniFile(u"\\empty.ini", IniData(), TextEncoding::Utf8));
  // Empty data still yields a line. It starts with /, which makes it a comment, so the file reads
  // back as no sections.
  EXPECT_EQ(bytesOf("empty.ini"), "\xEF\xBB\xBF/ empty\r\n");

  IniData data;
  data.set(u"S", u"k", u"v");
  // Differs from the encoding of the file, so the Utf8 found afterwards must come from the load.
  TextEncoding encoding = TextEncoding::Ansi;
  ASSERT_TRUE(loadIniFile(u"\\empty.ini", data, encoding));
  EXPECT_TRUE(data.isEmpty());
  EXPECT_EQ(encoding, TextEncoding::Utf8);

  // A missing file keeps data and encoding; an empty one reads as no sections.
  data.set(u"S", u"k", u"v");
  EXPECT_FALSE(loadIniFile(u"\\missing.ini", data, encoding));
  EXPECT_EQ(dump(data), u"[S]k=v;");
  EXPECT_EQ(encoding, TextEncoding::Utf8);
  writeBytes("zero.ini", "");
  EXPECT_TRUE(loadIniFile(u"\\zero.ini", data, encoding));
  EXPECT_TRUE(data.isEmpty());
}

// A NUL inside a line must not end the file: a save of what was read would
// otherwise delete every key behind it for good.
TEST_F(IniFileTest, KeysAfterANulInsideALineSurviveASave) {
  // One row for each kind of reader, 8-bit and 16-bit. The s and sv suffixes keep the text behind
  // the NUL in the literals.
  const struct {
    TextEncoding encoding;
    std::string bytes;
  } cases[] = {
      {TextEncoding::Ansi, "[S]\r\nk=ab\0cd\r\nk2=v2\r\n"s},
      {TextEncoding::Utf16LE, "\xFF\xFE"s + utf16le(u"[S]\r\nk=ab\0cd\r\nk2=v2\r\n"sv)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.encoding));
    writeBytes("nul.ini", c.bytes);
    IniData data;
    TextEncoding encoding = TextEncoding::Unsupported;
    ASSERT_TRUE(loadIniFile(u"\\nul.ini", data, encoding));
    EXPECT_EQ(encoding, c.encoding);
    // The NUL cost just the rest of its own line: ab stays of the value, and k2 is still read.
    EXPECT_EQ(dump(data), u"[S]k=ab;k2=v2;");
    ASSERT_TRUE(saveIniFile(u"\\nul.ini", data, encoding));
    IniData again;
    ASSERT_TRUE(loadIniFile(u"\\nul.ini", again, encoding));
    EXPECT_EQ(dump(again), u"[S]k=ab;k2=v2;");
  }
}

TEST_F(IniFileTest, FailedSaveKeepsTheOldFile) {
  writeBytes("keep.ini", "[S]\r\nk=old\r\n");
  IniData data;
  data.set(u"S", u"k", u"new");
  // Makes the write inside the following save fail. TearDown switches this off again.
  AtomicFile::failWriteForTesting(1);
  EXPECT_FALSE(saveIniFile(u"\\keep.ini", data, TextEncoding::Utf8));
  EXPECT_EQ(bytesOf("keep.ini"), "[S]\r\nk=old\r\n");
  // The old file is the sole entry, so the failed save left no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(deviceFsRoot()), {}), 1);
}

// Keys the reader would not read back are refused before anything is
// written, so a save never silently loses them and the keys after them.
TEST_F(IniFileTest, KeysThatCannotBeReadBackAreRefused) {
  // An empty key has no name to read, = inside a key blurs where the value starts, a blank or -
  // cannot start a line, and # would turn the line into a comment.
  for (const char16_t* key : {u"", u"a=b", u" lead", u"-dash", u"#hash"}) {
    writeBytes("keys.ini", "[S]\r\nk=old\r\n");
    IniData data;
    // A good key beside the bad one: the save is refused as a whole and does not write the part
    // that would work.
    data.set(u"S", u"k", u"new");
    data.set(u"S", key, u"v");
    tests::AssertionRecorder checks;
    EXPECT_FALSE(saveIniFile(u"\\keys.ini", data, TextEncoding::Utf8));
    EXPECT_EQ(checks.count(), 1);
    EXPECT_EQ(bytesOf("keys.ini"), "[S]\r\nk=old\r\n");
  }
}

TEST_F(IniFileTest, LineBreakInAValueIsWrittenAsItIsAndReported) {
  IniData data;
  // Once written, the second half of the value stands on a line of its own and looks like a key j
  // with the value b. The save still succeeds, and the one reported check is the sign of it.
  data.set(u"S", u"k", u"a\r\nj=b");
  tests::AssertionRecorder checks;
  ASSERT_TRUE(saveIniFile(u"\\break.ini", data, TextEncoding::Ansi));
  EXPECT_EQ(checks.count(), 1);
  EXPECT_EQ(bytesOf("break.ini"), "[S]\r\nk=a\r\nj=b\r\n\r\n");
}

}  // namespace
}  // namespace zelutils
