/*
 * Feeds tables of inputs to the functions that build, compare and decode path text and compares
 * the results with fixed expectations. No device is set up, since the functions are given plain
 * text or bytes. The tables concentrate on the edges: mixed separators, steps above the root, odd
 * precisions, starts outside the text and broken UTF-8. One loop also checks that two of the
 * functions undo each other.
 */
#include "platform/PathText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/StorageNames.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/tests/StringPrinters.h"

namespace platform {
namespace {

struct TextCase {
  const char* what;
  CowString result;
  const char16_t* expected;
};

TEST(PathText, ComposesPathsAndSizes) {
  // joinPath adds "/" where neither side has a separator and keeps a backslash already there, so a
  // result can mix both, as in \x/w. For sizes, 1023 / 1024 = 0.999 rounds to 1.00 kB once bytes
  // are not allowed, and 1536 / 1024 = 1.5 becomes 2 because a negative precision gives no
  // decimals.
  const TextCase cases[] = {
      {"join: both separators", joinPath(u"a/", u"/b"), u"a/b"},
      {"join: neither", joinPath(u"a", u"b"), u"a/b"},
      {"join: backslash kept", joinPath(u"a\\", u"b"), u"a\\b"},
      {"join: empty first", joinPath(u"", u"b"), u"b"},
      {"join: empty second", joinPath(u"a", u""), u"a"},
      {"resolve: two levels up", resolveRelativePath(u"/x/y/z", u"../../w"), u"/x/w"},
      {"resolve: trailing separator", resolveRelativePath(u"\\x\\y\\", u"..\\w"), u"\\x/w"},
      {"resolve: never above the root", resolveRelativePath(u"/x", u"../../w"), u"/w"},
      {"resolve: plain", resolveRelativePath(u"/x", u"w/v"), u"/x/w/v"},
      {"resolve: drive", resolveRelativePath(u"/x", u"C:\\w"), u"C:\\w"},
      {"resolve: leading separator", resolveRelativePath(u"/x", u"\\w"), u"\\w"},
      {"resolve: empty base", resolveRelativePath(u"", u"../w"), u"../w"},
      {"resolve: dots in a name", resolveRelativePath(u"/x/y", u"..w"), u"/x/y/..w"},
      {"relative: below", relativePath(u"\\proj\\main", u"\\proj\\main\\inc\\a.xml"),
       u"inc\\a.xml"},
      {"relative: beside", relativePath(u"\\Proj\\main", u"/proj/inc/a.xml"), u"..\\inc\\a.xml"},
      {"relative: other top folder", relativePath(u"\\proj\\main", u"\\other\\a.xml"),
       u"\\other\\a.xml"},
      {"relative: from the root", relativePath(u"\\", u"\\a\\b"), u"a\\b"},
      {"size: bytes", formatByteSize(1023, 2, true), u"1023 bytes"},
      {"size: bytes not allowed", formatByteSize(1023, 2, false), u"1.00 kB"},
      {"size: precision 9 becomes 2", formatByteSize(1048576, 9, true), u"1.00 MB"},
      {"size: negative precision", formatByteSize(1536, -1, true), u"2 kB"},
      {"size: gigabytes", formatByteSize(3ull << 30, 1, true), u"3.0 GB"},
      {"size: beyond 4 GiB", formatByteSize(5ull << 30, 0, false), u"5 GB"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(shim::toUtf8(c.result.view()), shim::toUtf8(std::u16string_view(c.expected)))
        << c.what;
  }

  // Include paths: what relativePath gives resolves back to the same place.
  for (const char16_t* target : {u"\\proj\\inc\\a.xml", u"\\other\\a.xml", u"\\proj\\main\\b"}) {
    // The target under \other shares no top folder with the base, so relativePath returns it
    // whole, and its leading separator makes it resolve to itself. Resolving joins with "/", hence
    // the conversion before the comparison.
    const CowString resolved =
        resolveRelativePath(u"\\proj\\main", relativePath(u"\\proj\\main", target));
    EXPECT_EQ(zelutils::toBackslashes(resolved), target);
  }
}

TEST(PathText, PrefixesTokensSearchesAndExtensions) {
  std::vector<CowString> prefixes;
  // The list runs from the whole path up to its top folder, which is also the return value; the
  // root is not in it.
  EXPECT_EQ(pathPrefixes(u"/a/b/c", prefixes), u"/a");
  EXPECT_EQ(prefixes, (std::vector<CowString>{u"/a/b/c", u"/a/b", u"/a"}));
  prefixes.clear();
  pathPrefixes(u"a\\b/", prefixes);
  EXPECT_EQ(prefixes, (std::vector<CowString>{u"a\\b/", u"a\\b", u"a"}));

  std::vector<CowString> tokens{u"kept"};
  // The second argument is a set of separator characters, not one string. Empty pieces are
  // dropped, and the results go behind what the vector already holds.
  splitText(u";;one; two;;", u"; ", tokens);
  EXPECT_EQ(tokens, (std::vector<CowString>{u"kept", u"one", u"two"}));

  // Data stands at 2 and data at 9, and case is ignored. A negative start counts as 0, an empty
  // pattern is found at the start itself, and a start past the end finds nothing.
  const struct {
    const char16_t* pattern;
    std::int32_t start;
    std::int32_t expected;
  } searches[] = {{u"DATA", 0, 2}, {u"data", 3, 9}, {u"data", 10, -1}, {u"xdataxx", 0, -1},
                  {u"x", -5, 0},   {u"", 4, 4},     {u"a", 99, -1}};
  for (const auto& s : searches) {
    EXPECT_EQ(findText(u"x-Data-x-data", s.pattern, s.start), s.expected)
        << shim::toUtf8(std::u16string_view(s.pattern)) << " from " << s.start;
  }

  // The name needs a dot before the extension, so txt and atxt do not match; the dot in the
  // extension argument is optional.
  const struct {
    const char16_t* name;
    const char16_t* extension;
    bool expected;
  } extensions[] = {{u"a.TXT", u".txt", true},      {u"a.txt", u"txt", true},
                    {u"txt", u"txt", false},        {u"a.txt", u"", false},
                    {u"a.txt", u".", false},        {u"a.tar.gz", u"gz", true},
                    {u"a.tar.gz", u"tar.gz", true}, {u"atxt", u"txt", false}};
  for (const auto& e : extensions) {
    EXPECT_EQ(hasExtension(e.name, e.extension), e.expected)
        << shim::toUtf8(std::u16string_view(e.name)) << " / "
        << shim::toUtf8(std::u16string_view(e.extension));
  }
}

TEST(PathText, DecodesUtf8Leniently) {
  // F0 9F 98 80 is U+1F600, which needs a surrogate pair. F4 90 80 80 is the first value past the
  // limit: (4 << 18) + (0x10 << 12) = 0x110000.
  const struct {
    std::vector<std::uint8_t> bytes;
    bool decodes;
    std::u16string expected;
  } cases[] = {
      {{0xF0, 0x9F, 0x98, 0x80}, true, u"\xD83D\xDE00"},
      {{'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, true, u"a\u00E9\u20AC"},
      {{0x80, 0xBF, 'b'},
       true,
       u"\u0080\u00BF"
       u"b"},  // stray continuations pass
      {{}, true, u""},
      {{0xE2, 0x82}, false, u""},              // cut sequence
      {{0xF5, 0x80, 0x80, 0x80}, false, u""},  // above U+10FFFF
      {{0xF4, 0x90, 0x80, 0x80}, false, u""},  // U+110000
      {{0xFF, 0xBF, 0xBF, 0xBF}, false, u""},
  };
  for (const auto& c : cases) {
    // Starts out filled, so the empty input has to clear it. After a refusal the text is not
    // compared, and just the return value counts.
    CowString text(u"old");
    const bool decoded = utf8ToUtf16(c.bytes.data(), c.bytes.data() + c.bytes.size(), text);
    EXPECT_EQ(decoded, c.decodes) << c.bytes.size() << " bytes";
    if (c.decodes) {
      EXPECT_EQ(text.view(), std::u16string_view(c.expected));
    }
  }
}

}  // namespace
}  // namespace platform
