#include "kfUiUtils/images/FontCoverage.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/Registry.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/UiTest.h"

namespace kfUiUtils {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void put32(Bytes& out, std::uint32_t value) {
  put16(out, value >> 16);
  put16(out, value & 0xFFFF);
}

void set16(Bytes& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<std::uint8_t>(value >> 8);
  out[at + 1] = static_cast<std::uint8_t>(value);
}

struct Segment {
  std::uint16_t start, end, delta, rangeOffset;
};

// A format 4 subtable, big-endian as in a font file.
Bytes format4(const std::vector<Segment>& segments, const std::vector<std::uint16_t>& glyphs) {
  const auto segCount = static_cast<std::uint32_t>(segments.size());
  Bytes out;
  put16(out, 4);
  put16(out, 16 + 8 * segCount + 2 * static_cast<std::uint32_t>(glyphs.size()));
  put16(out, 0);
  put16(out, 2 * segCount);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  for (const Segment& s : segments) put16(out, s.end);
  put16(out, 0);
  for (const Segment& s : segments) put16(out, s.start);
  for (const Segment& s : segments) put16(out, s.delta);
  for (const Segment& s : segments) put16(out, s.rangeOffset);
  for (std::uint16_t g : glyphs) put16(out, g);
  return out;
}

// A font file holding only a 'cmap' table with one encoding record.
Bytes fontFile(std::uint16_t platformId, std::uint16_t encodingId, const Bytes& subtable) {
  Bytes cmap;
  put16(cmap, 0);
  put16(cmap, 1);
  put16(cmap, platformId);
  put16(cmap, encodingId);
  put32(cmap, 12);
  cmap.insert(cmap.end(), subtable.begin(), subtable.end());
  Bytes file;
  put32(file, 0x00010000);
  put16(file, 1);
  put16(file, 16);
  put16(file, 0);
  put16(file, 0);
  file.insert(file.end(), {'c', 'm', 'a', 'p'});
  put32(file, 0);
  put32(file, 28);
  put32(file, static_cast<std::uint32_t>(cmap.size()));
  file.insert(file.end(), cmap.begin(), cmap.end());
  return file;
}

// 'A'..'C' by delta only (glyphs 1..3); 'a'..'c' through the glyph array
// (5, 0, 7); U+0100 with a delta that sums to 65536; the closing segment.
// 'D' falls into the gap before 'a'.
Bytes sampleSubtable() {
  return format4({{0x41, 0x43, 0xFFC0, 0},
                  {0x61, 0x63, 0, 6},
                  {0x100, 0x100, 0xFF00, 0},
                  {0xFFFF, 0xFFFF, 1, 0}},
                 {5, 0, 7});
}

// A format 4 font that maps exactly the characters of `text`.
Bytes fontCovering(std::u16string text) {
  std::sort(text.begin(), text.end());
  text.erase(std::unique(text.begin(), text.end()), text.end());
  std::vector<Segment> segments;
  for (char16_t c : text) segments.push_back({c, c, static_cast<std::uint16_t>(1 - c), 0});
  segments.push_back({0xFFFF, 0xFFFF, 1, 0});
  return fontFile(3, 1, format4(segments, {}));
}

// A device context with a font of the face selected; the font's own file is
// whatever registerFontFile gave the face.
class FaceContext {
 public:
  explicit FaceContext(const char16_t* face)
      : dc_(CreateCompatibleDC(nullptr)), font_(createFaceFont(face)) {
    previous_ = SelectObject(dc_, font_);
  }
  ~FaceContext() {
    SelectObject(dc_, previous_);
    DeleteObject(font_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ previous_;
};

class FontCoverageTest : public testsupport::UiTest {
 protected:
  FontCoverageTest() { resetFontLinksForTesting(); }
  ~FontCoverageTest() override {
    resetFontLinksForTesting();
    for (const char16_t* face : registered_) shim::gdi::registerFontFile(face, {});
  }

  void registerFace(const char16_t* face, Bytes file) {
    shim::gdi::registerFontFile(face, std::move(file));
    registered_.push_back(face);
  }

  std::vector<const char16_t*> registered_;
};

TEST_F(FontCoverageTest, CharactersAreLookedUpInTheFormat4Map) {
  registerFace(u"Sample", fontFile(3, 1, sampleSubtable()));
  const FaceContext context(u"Sample");
  struct Case {
    const char16_t* text;
    bool covered;
  };
  const Case cases[] = {
      {u"", true},          // nothing to draw
      {u"ABC", true},       // delta only
      {u"Aac", true},       // through the glyph array
      {u"ab", false},       // the array holds 0 for 'b'
      {u"D", false},        // a gap between segments
      {u"\u0100", false},   // delta sums to 65536: glyph 0
      {u"A\uFFFF", false},  // the closing segment maps to 0
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(coversAllChars(context.dc(), cases[i].text), cases[i].covered) << "case " << i;
  }

  // The subtable in host order; a short buffer is a size query.
  std::uint32_t size = 0;
  EXPECT_FALSE(getCmapFormat4(context.dc(), nullptr, 0, size));
  EXPECT_EQ(size, sampleSubtable().size());
  Bytes block(size);
  ASSERT_TRUE(getCmapFormat4(context.dc(), block.data(), size, size));
  std::uint32_t segment = 9;
  EXPECT_TRUE(findSegment(block, u'b', segment));
  EXPECT_EQ(segment, 1u);
  EXPECT_FALSE(findSegment(block, u'D', segment));
}

TEST_F(FontCoverageTest, OnlyAWindowsFormat4SubtableCounts) {
  registerFace(u"Only12", fontFile(3, 10, Bytes{0, 12, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0}));
  registerFace(u"Mac4", fontFile(1, 0, sampleSubtable()));
  registerFace(u"Symbol4", fontFile(3, 0, sampleSubtable()));
  EXPECT_FALSE(coversAllChars(FaceContext(u"Only12").dc(), u""));
  EXPECT_FALSE(coversAllChars(FaceContext(u"Mac4").dc(), u"A"));
  EXPECT_TRUE(coversAllChars(FaceContext(u"Symbol4").dc(), u"A"));
}

TEST_F(FontCoverageTest, MalformedMapsCoverNothing) {
  // Offsets in the sample subtable (4 segments): the length at 2,
  // segCountX2 at 6, the range offsets from 40, the glyph array from 48.
  struct Case {
    const char* what;
    std::size_t at;
    std::uint16_t value;
  };
  const Case cases[] = {
      {"length below the header", 2, 10},
      {"length shorter than the segment arrays", 2, 40},
      {"length past the table", 2, 200},
      {"odd segCountX2", 6, 7},
      {"oversized segCountX2", 6, 0xFFFE},
      {"range offset past the end", 42, 0xFFF0},
      {"range offset one word past the end", 42, 12},
  };
  for (const Case& c : cases) {
    Bytes subtable = sampleSubtable();
    set16(subtable, c.at, c.value);
    registerFace(u"Broken", fontFile(3, 1, subtable));
    EXPECT_FALSE(coversAllChars(FaceContext(u"Broken").dc(), u"Aa")) << c.what;
  }
}

TEST_F(FontCoverageTest, UncoveredTextFallsBackToTheLinkedFacesReadOnce) {
  registerFace(u"Only12", fontFile(3, 10, Bytes{0, 12, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0}));
  registerFace(u"NoCover", fontCovering(u"x"));
  registerFace(u"Covers", fontCovering(u"\u00e9t\u00e9"));
  platform::WinCePlatformAccess device;
  using namespace std::string_literals;
  const std::u16string links = u"a.ttf,NoCover\0nocomma\0b.ttf,Covers\0"s;
  ASSERT_TRUE(device.setRegistryValue(
      HKEY_LOCAL_MACHINE, kFontLinkKey, platform::RegistryViewDefault, u"Only12", REG_MULTI_SZ,
      links.data(), static_cast<std::uint32_t>((links.size() + 1) * sizeof(char16_t))));

  // Counts the registry's keys opened for reading.
  class CountingAccess : public testsupport::RecordingPlatformAccess {
   public:
    using RecordingPlatformAccess::RecordingPlatformAccess;
    bool regOpenKey(HKEY root, const CowString& subKey, std::int32_t view, std::int32_t access,
                    HKEY& key) override {
      ++opened;
      return RecordingPlatformAccess::regOpenKey(root, subKey, view, access, key);
    }
    int opened = 0;
  } access(std::make_shared<platform::WinCePlatformAccess>());

  const FaceContext context(u"Only12");
  EXPECT_TRUE(isTextCovered(access, context.dc(), u"\u00e9t\u00e9"));
  const int readsForFirst = access.opened;
  EXPECT_GT(readsForFirst, 0);
  EXPECT_TRUE(isTextCovered(access, context.dc(), u"x"));
  EXPECT_FALSE(isTextCovered(access, context.dc(), u"xt"));
  // The faces came from the first font that needed them; another face's
  // font still uses them without reading again.
  registerFace(u"Other12", fontFile(3, 10, Bytes{0, 12, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(isTextCovered(access, FaceContext(u"Other12").dc(), u"t"));
  EXPECT_EQ(access.opened, readsForFirst);
}

TEST_F(FontCoverageTest, WithoutLinksUncoveredTextStaysUncovered) {
  registerFace(u"Only12", fontFile(3, 10, Bytes{0, 12, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0}));
  platform::WinCePlatformAccess device;
  EXPECT_FALSE(isTextCovered(device, FaceContext(u"Only12").dc(), u"A"));
}

TEST_F(FontCoverageTest, FaceNamesKeepTheirTerminator) {
  const CowString longName(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij");
  const HFONT font = createFaceFont(longName);
  LOGFONTW logFont{};
  ASSERT_EQ(GetObjectW(font, sizeof logFont, &logFont), static_cast<int>(sizeof logFont));
  EXPECT_EQ(std::u16string(logFont.lfFaceName), std::u16string(longName.c_str(), 31));
  EXPECT_EQ(logFont.lfCharSet, DEFAULT_CHARSET);
  DeleteObject(font);
}

// External check: over the whole Basic Multilingual Plane, DejaVu Sans
// covers a character exactly when FreeType finds a glyph for it.
TEST_F(FontCoverageTest, DejaVuSansCoverageMatchesFreeType) {
  LOGFONTW logFont{};
  const std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), logFont.lfFaceName);
  const std::string file = shim::gdi::fontFileFor(logFont).string();
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face ftFace = nullptr;
  ASSERT_EQ(FT_New_Face(library, file.c_str(), 0, &ftFace), 0) << file;
  ASSERT_EQ(FT_Select_Charmap(ftFace, FT_ENCODING_UNICODE), 0);

  const FaceContext context(u"DejaVu Sans");
  int covered = 0, mismatches = 0;
  for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
    const char16_t text[2] = {static_cast<char16_t>(c), 0};
    const bool ours = coversAllChars(context.dc(), CowString(text, 1));
    const bool freetype = FT_Get_Char_Index(ftFace, c) != 0;
    covered += ours;
    if (ours != freetype && ++mismatches <= 10) {
      ADD_FAILURE() << "U+" << std::hex << c << ": ours " << ours << ", FreeType " << freetype;
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(covered, 3000);
  FT_Done_Face(ftFace);
  FT_Done_FreeType(library);
}

}  // namespace
}  // namespace kfUiUtils
