// Text is checked by geometry, never by hard-coded widths: expectations come
// from the extent calls, and drawn pixels only from where they may land.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "shim/gdi/Gdi.h"
#include "shim/gdi/tests/GdiTestSupport.h"

namespace {

using gditest::Canvas;

// The length is passed explicitly, so the text needs no terminator and may be empty.
SIZE extent(HDC dc, std::u16string_view text) {
  SIZE size{};
  EXPECT_TRUE(GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size));
  return size;
}

// The rectangle comes in by value: DT_CALCRECT makes DrawTextW write the measured size into the
// copy and draw nothing, so one origin can serve many calls.
RECT calc(HDC dc, std::u16string_view text, RECT rect, UINT format) {
  DrawTextW(dc, text.data(), static_cast<int>(text.size()), &rect, format | DT_CALCRECT);
  return rect;
}

// The box of the pixels that differ from white; empty when none.
RECT inkBox(const Canvas& c, int width, int height) {
  // Starts inside out, so the first ink pixel sets all four sides. Without ink, left stays greater
  // than right, which a caller can test for.
  RECT box{width, height, 0, 0};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (c.at(x, y) != RGB(255, 255, 255)) {
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
    }
  }
  return box;
}

TEST(TextExtent, AddsAdvancesAndAgreesWithTheExtendedCall) {
  Canvas c(4, 4);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(c.dc(), &tm));
  EXPECT_GT(tm.tmHeight, 0);
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_EQ(tm.tmExternalLeading, 0);

  SIZE empty = extent(c.dc(), u"");
  EXPECT_EQ(empty.cx, 0);
  EXPECT_EQ(empty.cy, tm.tmHeight);
  // Widths add up exactly, so there is no kerning between letters; other tests rely on this when
  // they build limits from extents.
  EXPECT_EQ(extent(c.dc(), u"ab").cx, extent(c.dc(), u"a").cx + extent(c.dc(), u"b").cx);

  int fit = -1, extents[4] = {};
  SIZE size{};
  const std::u16string text = u"WMWM";
  int two = extent(c.dc(), u"WM").cx;
  // The limit is exactly the width of two letters, and a prefix that just reaches it still counts
  // as fitting. The array holds running totals, so entry 1 is the width of two letters and entry 3
  // that of the whole string; the size ignores the limit.
  ASSERT_TRUE(GetTextExtentExPointW(c.dc(), text.data(), 4, two, &fit, extents, &size));
  EXPECT_EQ(fit, 2);
  EXPECT_EQ(extents[1], two);
  EXPECT_EQ(extents[3], size.cx);
  EXPECT_EQ(size.cx, extent(c.dc(), text).cx);

  // A pair of surrogates is one glyph; a lone one shows U+FFFD.
  EXPECT_EQ(extent(c.dc(), u"\xD800").cx, extent(c.dc(), u"\xFFFD").cx);
}

TEST(DrawText, MeasuresLikeTheExtentsAndHandlesPrefixes) {
  Canvas c(4, 4);
  // An empty rectangle away from zero: a result that forgot to add the origin would show at once.
  const RECT origin{10, 20, 10, 20};
  TEXTMETRICW tm{};
  GetTextMetricsW(c.dc(), &tm);
  RECT one = calc(c.dc(), u"Hello", origin, DT_SINGLELINE);
  EXPECT_EQ(one.right - one.left, extent(c.dc(), u"Hello").cx);
  EXPECT_EQ(one.bottom - one.top, tm.tmHeight);
  // A single & marks the next letter and takes no width, a doubled one shows as one &, and one at
  // the end of the text disappears. DT_NOPREFIX turns all of this off.
  EXPECT_EQ(calc(c.dc(), u"&Save", origin, DT_SINGLELINE).right,
            calc(c.dc(), u"Save", origin, DT_SINGLELINE).right);
  EXPECT_EQ(calc(c.dc(), u"&&", origin, DT_SINGLELINE).right - origin.left,
            extent(c.dc(), u"&").cx);
  EXPECT_EQ(calc(c.dc(), u"&&", origin, DT_SINGLELINE | DT_NOPREFIX).right - origin.left,
            extent(c.dc(), u"&&").cx);
  EXPECT_EQ(calc(c.dc(), u"a&", origin, DT_SINGLELINE).right,
            calc(c.dc(), u"a", origin, DT_SINGLELINE).right);
  // Line ends make lines, or nothing on a single line.
  EXPECT_EQ(calc(c.dc(), u"a\r\nb\nc\rd", origin, 0).bottom - origin.top, 4 * tm.tmHeight);
  EXPECT_EQ(calc(c.dc(), u"a\r\nb", origin, DT_SINGLELINE).right,
            calc(c.dc(), u"ab", origin, DT_SINGLELINE).right);
}

TEST(DrawText, WordBreakAtTheWidthOfTheText) {
  Canvas c(4, 4);
  TEXTMETRICW tm{};
  GetTextMetricsW(c.dc(), &tm);
  const std::u16string text = u"aaa bbb";
  LONG width = extent(c.dc(), text).cx;
  RECT fits = calc(c.dc(), text, RECT{0, 0, width, 0}, DT_WORDBREAK);
  EXPECT_EQ(fits.bottom, tm.tmHeight);
  EXPECT_EQ(fits.right, width);
  // One pixel less forces a break. The space at the break does not count, so the measured width is
  // that of the first word and not the limit.
  RECT narrow = calc(c.dc(), text, RECT{0, 0, width - 1, 0}, DT_WORDBREAK);
  EXPECT_EQ(narrow.bottom, 2 * tm.tmHeight);
  EXPECT_EQ(narrow.right, extent(c.dc(), u"aaa").cx);
  // A word wider than the line stands alone.
  RECT alone =
      calc(c.dc(), u"a wwwwwwww b", RECT{0, 0, extent(c.dc(), u"a w").cx, 0}, DT_WORDBREAK);
  // The limit holds "a w" but not the long word, so the lines are "a", the long word on its own
  // although it is too wide, and "b".
  EXPECT_EQ(alone.bottom, 3 * tm.tmHeight);
}

TEST(DrawText, EndEllipsisFitsAndDrawsOnlyInside) {
  Canvas c(120, 30);
  // Half the width of the text, so the caption cannot fit and has to be shortened.
  RECT r{10, 5, 10 + extent(c.dc(), u"A long caption").cx / 2, 25};
  RECT measured = calc(c.dc(), u"A long caption", r, DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_LE(measured.right, r.right);
  // Without this the text background would be painted as well, and the box should measure letters
  // only.
  SetBkMode(c.dc(), TRANSPARENT);
  DrawTextW(c.dc(), u"A long caption", -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS);
  RECT ink = inkBox(c, 120, 30);
  EXPECT_GE(ink.left, r.left);
  EXPECT_LE(ink.right, r.right);
  EXPECT_LT(ink.left, ink.right);  // something was drawn
}

TEST(DrawText, VerticalPlacementOfSingleLines) {
  Canvas c(4, 4);
  TEXTMETRICW tm{};
  GetTextMetricsW(c.dc(), &tm);
  // The return value is the distance from the top of the rectangle to the bottom of the text. With
  // a text height of 15, centring gives (41 - 15) / 2 + 15 = 28, and aligning to the bottom gives
  // 41 whatever the font.
  RECT r{0, 0, 100, 41};
  SetBkMode(c.dc(), TRANSPARENT);
  int top = DrawTextW(c.dc(), u"x", 1, &r, DT_SINGLELINE);
  EXPECT_EQ(top, tm.tmHeight);
  int centred = DrawTextW(c.dc(), u"x", 1, &r, DT_SINGLELINE | DT_VCENTER);
  EXPECT_EQ(centred, (41 - tm.tmHeight) / 2 + tm.tmHeight);
  int bottom = DrawTextW(c.dc(), u"x", 1, &r, DT_SINGLELINE | DT_BOTTOM);
  EXPECT_EQ(bottom, 41);
}

TEST(ExtTextOut, OpaqueFillsTheRectangleAndClippedKeepsInside) {
  Canvas c(60, 30);
  SetBkColor(c.dc(), RGB(255, 0, 0));
  RECT r{2, 2, 12, 12};
  // With no text at all the call still fills the rectangle with the background colour; (12, 12)
  // lies on the exclusive corner and stays white.
  ASSERT_TRUE(ExtTextOutW(c.dc(), 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr));
  EXPECT_EQ(c.at(2, 2), RGB(255, 0, 0));
  EXPECT_EQ(c.at(12, 12), RGB(255, 255, 255));

  Canvas d(60, 30);
  SetBkMode(d.dc(), TRANSPARENT);
  RECT clip{5, 0, 15, 30};
  // The text starts left of the clip and is meant to run past its right side, so both limits are
  // put to the test.
  ExtTextOutW(d.dc(), 0, 0, ETO_CLIPPED, &clip, u"MMMMMM", 6, nullptr);
  RECT ink = inkBox(d, 60, 30);
  EXPECT_GE(ink.left, 5);
  EXPECT_LE(ink.right, 15);
}

TEST(Fonts, FacesMapToTheDejaVuFiles) {
  struct Case {
    const char16_t* face;
    LONG weight;
    BYTE pitchAndFamily;
    const char* file;
  };
  // The cases cover weight, a fixed-pitch face, a name in lower case, and an unknown name, which
  // falls back to the plain sans file.
  const Case cases[] = {
      {u"Tahoma", FW_NORMAL, 0, "DejaVuSans.ttf"},
      {u"Tahoma", FW_BOLD, 0, "DejaVuSans-Bold.ttf"},
      {u"Courier", FW_NORMAL, 49, "DejaVuSansMono.ttf"},
      {u"courier new", FW_NORMAL, 0, "DejaVuSansMono.ttf"},
      {u"No Such Face", FW_NORMAL, 0, "DejaVuSans.ttf"},
  };
  for (const Case& k : cases) {
    // The copy below leaves out the terminator; zeroing the structure first is what ends the face
    // name.
    LOGFONTW f{};
    f.lfWeight = k.weight;
    f.lfPitchAndFamily = k.pitchAndFamily;
    std::u16string_view face(k.face);
    std::copy(face.begin(), face.end(), f.lfFaceName);
    EXPECT_EQ(shim::gdi::fontFileFor(f).filename(), k.file);
  }
  // The LOGFONT comes back as given.
  LOGFONTW f{};
  f.lfHeight = 17;
  f.lfItalic = 1;
  f.lfPitchAndFamily = 49;
  std::u16string_view face(u"Courier");
  std::copy(face.begin(), face.end(), f.lfFaceName);
  HFONT font = CreateFontIndirectW(&f);
  LOGFONTW back{};
  ASSERT_EQ(GetObjectW(font, sizeof back, &back), static_cast<int>(sizeof back));
  EXPECT_EQ(std::memcmp(&f, &back, sizeof f), 0);
  // Heights have an upper limit, and a font beyond it is refused at creation instead of being
  // reduced.
  f.lfHeight = 1025;
  EXPECT_EQ(CreateFontIndirectW(&f), nullptr);
  // A positive height is the cell height.
  Canvas c(4, 4);
  HGDIOBJ old = SelectObject(c.dc(), font);
  TEXTMETRICW tm{};
  GetTextMetricsW(c.dc(), &tm);
  // Scaling to whole pixels may miss the requested height by one, hence the tolerance.
  EXPECT_NEAR(tm.tmHeight, 17, 1);
  SelectObject(c.dc(), old);
  DeleteObject(font);
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The tag 'cmap' with its first letter in the lowest byte (c is 0x63), as GetFontData expects it
// on a little-endian machine.
constexpr DWORD kCmap = 0x70616D63;

TEST(GetFontData, ReadsTablesOfTheFontFile) {
  Canvas c(4, 4);
  LOGFONTW system{};
  // A new DC starts with the system font, so this is the file that the calls on the canvas must
  // read from.
  GetObjectW(GetStockObject(SYSTEM_FONT), sizeof system, &system);
  std::vector<std::uint8_t> file = fileBytes(shim::gdi::fontFileFor(system));
  ASSERT_GT(file.size(), 12u);
  // Find 'cmap' in the table directory.
  std::size_t count = file[4] << 8 | file[5], cmap = 0, cmapLength = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // The directory starts after a 12-byte header and has 16 bytes per table: the tag, a checksum,
    // then offset and length at bytes 8 and 12, both big-endian. The second entry therefore begins
    // at byte 28.
    const std::uint8_t* r = &file[12 + 16 * i];
    if (std::memcmp(r, "cmap", 4) == 0) {
      cmap = std::size_t{r[8]} << 24 | r[9] << 16 | r[10] << 8 | r[11];
      cmapLength = std::size_t{r[12]} << 24 | r[13] << 16 | r[14] << 8 | r[15];
    }
  }
  ASSERT_NE(cmap, 0u);
  std::uint8_t two[2] = {};
  ASSERT_EQ(GetFontData(c.dc(), kCmap, 2, two, 2), 2u);
  EXPECT_EQ(two[0], file[cmap + 2]);
  EXPECT_EQ(two[1], file[cmap + 3]);
  // Without a buffer the call returns the length of the table. An offset equal to that length is
  // an error, while one byte earlier yields the single byte left, even though eight were asked
  // for.
  EXPECT_EQ(GetFontData(c.dc(), kCmap, 0, nullptr, 0), cmapLength);
  EXPECT_EQ(GetFontData(c.dc(), kCmap, static_cast<DWORD>(cmapLength), two, 2), GDI_ERROR);
  std::uint8_t tail[8] = {};
  EXPECT_EQ(GetFontData(c.dc(), kCmap, static_cast<DWORD>(cmapLength - 1), tail, 8), 1u);
  EXPECT_EQ(GetFontData(c.dc(), 0x78787878, 0, two, 2), GDI_ERROR);
}

TEST(GetFontData, ARegisteredFaceGivesItsOwnBytesAndDrawingFallsBack) {
  // A minimal font file: the directory holds one 'cmap' table of 4 bytes.
  std::vector<std::uint8_t> font = {0, 1, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0, 'c',  'm',  'a',  'p',
                                    0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 0, 4, 0xDE, 0xAD, 0xBE, 0xEF};
  // The header and the one directory entry take 12 + 16 = 28 bytes, so the table begins at offset
  // 28 and its four bytes end the file.
  shim::gdi::registerFontFile(u"Synthetic", font);
  LOGFONTW f{};
  f.lfHeight = -12;
  std::u16string_view face(u"Synthetic");
  std::copy(face.begin(), face.end(), f.lfFaceName);
  HFONT handle = CreateFontIndirectW(&f);
  Canvas c(4, 4);
  HGDIOBJ old = SelectObject(c.dc(), handle);
  std::uint8_t out[4] = {};
  EXPECT_EQ(GetFontData(c.dc(), kCmap, 0, out, 4), 4u);
  EXPECT_EQ(out[1], 0xAD);
  // The synthetic file has no glyphs, so measuring has to use another font while GetFontData keeps
  // reading the registered bytes.
  EXPECT_GT(extent(c.dc(), u"abc").cx, 0);  // drawn with DejaVu
  // A table past the end of the file is refused.
  font[27] = 40;
  shim::gdi::registerFontFile(u"Synthetic", font);
  // The font is still selected from before, so registering a name again takes effect for handles
  // that already exist.
  EXPECT_EQ(GetFontData(c.dc(), kCmap, 0, out, 4), GDI_ERROR);
  // The registration is not tied to the handle or the canvas, so the damaged bytes are replaced
  // with nothing before the test ends.
  shim::gdi::registerFontFile(u"Synthetic", {});
  SelectObject(c.dc(), old);
  DeleteObject(handle);
}

}  // namespace
