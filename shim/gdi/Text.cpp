// Fonts, text metrics, ExtTextOutW, DrawTextW and GetFontData.
#include <algorithm>
#include <cstring>

#include "shim/gdi/FontEngine.h"
#include "shim/gdi/Gdi.h"
#include "shim/gdi/GdiObjects.h"
#include "shim/gdi/Raster.h"
#include "shim/kernel/Errors.h"

using namespace shim::gdi;

namespace {

constexpr LONG kMaxFontHeight = 1024;

// Gives the font selected in the DC or, when none is, a default with lfHeight -12, which means an
// em height of 12 pixels rather than a cell height.
std::shared_ptr<const SizedFont> fontOf(const DcState& s) {
  static const LOGFONTW fallback = [] {
    LOGFONTW f{};
    f.lfHeight = -12;
    return f;
  }();
  return sizedFont(s.font ? s.font->logFont : fallback);
}

// A negative length means the text runs to its terminating zero. The parameter is 64-bit so that a
// large UINT length from ExtTextOutW does not turn negative and take that path. The view copies
// nothing, so the caller's text must outlive it.
std::u16string_view textOf(LPCWSTR text, std::int64_t length) {
  if (text == nullptr) return {};
  if (length < 0) return std::u16string_view(text);
  return std::u16string_view(text, static_cast<std::size_t>(length));
}

// Adds the advances in 64 bits and caps the sum, so a very long text gives INT32_MAX instead of a
// wrapped, negative width.
int widthOf(const std::vector<std::shared_ptr<const Glyph>>& glyphs) {
  std::int64_t width = 0;
  for (const auto& g : glyphs) width += g->advance;
  return static_cast<int>(std::min<std::int64_t>(width, INT32_MAX));
}

int widthOf(const SizedFont& font, std::u16string_view text) {
  return widthOf(glyphsOf(font, text));
}

// Draws glyphs from the cell's top-left (x, y), in DC coordinates.
void drawGlyphs(Target& t, const SizedFont& font, std::int64_t x, std::int64_t y,
                const std::vector<std::shared_ptr<const Glyph>>& glyphs, const int* advances,
                COLORREF color) {
  Pixel ink = pixelOf(color);
  std::int64_t baseline = y + font.ascent;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = *glyphs[i];
    std::int64_t left = x + g.left, top = baseline - g.top;
    for (int row = 0; row < g.rows; ++row) {
      for (int col = 0; col < g.width; ++col) {
        if (g.bits[static_cast<std::size_t>(row) * g.width + col])
          plot(t, left + col, top + row, ink);
      }
    }
    x += advances != nullptr ? advances[i] : g.advance;
  }
}

}  // namespace

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  // Heights of either sign are limited to 1024. Both bounds are compared directly, as negating the
  // smallest LONG would overflow.
  if (font == nullptr || font->lfHeight < -kMaxFontHeight || font->lfHeight > kMaxFontHeight) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<FontObject>();
  object->logFont = *font;
  return static_cast<HFONT>(addObject(object));
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  DcCall call(dc);
  if (!call) return FALSE;
  if (metrics == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto font = fontOf(call.state());
  const LOGFONTW* log = call.state().font ? &call.state().font->logFont : nullptr;
  *metrics = TEXTMETRICW{};
  metrics->tmHeight = font->height();
  metrics->tmAscent = font->ascent;
  metrics->tmDescent = font->descent;
  // A cell of 15 rows with an em of 12 has a leading of 3; a cell smaller than the em gives 0, not
  // a negative value.
  metrics->tmInternalLeading = std::max(0, font->height() - font->emPixels);
  metrics->tmAveCharWidth = font->averageWidth;
  metrics->tmMaxCharWidth = font->maxWidth;
  // Weight and character set come from the requested LOGFONTW, not from the font that was found
  // for it. A requested weight of 0 is reported as FW_NORMAL.
  metrics->tmWeight = log != nullptr && log->lfWeight != 0 ? log->lfWeight : FW_NORMAL;
  metrics->tmDigitizedAspectX = metrics->tmDigitizedAspectY = 96;
  metrics->tmFirstChar = 0x20;
  metrics->tmLastChar = 0xFFFC;
  metrics->tmDefaultChar = u'?';
  metrics->tmBreakChar = u' ';
  // As on the platform, the low bit set means a variable pitch.
  metrics->tmPitchAndFamily = font->fixedPitch ? FF_MODERN : 0x21;
  metrics->tmCharSet = log != nullptr ? log->lfCharSet : DEFAULT_CHARSET;
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, LPSIZE size) {
  // The maximum extent of 0 has no effect here: it only governs the fit count, which is not asked
  // for, and the size covers the whole text.
  return GetTextExtentExPointW(dc, text, length, 0, nullptr, nullptr, size);
}

// Measures the running width after each unit. Advances of 6, 6 and 8 with a maxExtent of 13 give
// the extents 6, 12 and 20 and a fit of 2, while size->cx is still the full 20. The extents array
// needs room for every unit, not only for those that fit.
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int length, int maxExtent, int* fit, int* extents,
                           LPSIZE size) {
  if (length < 0 || (text == nullptr && length > 0) || size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DcCall call(dc);
  if (!call) return FALSE;
  auto font = fontOf(call.state());
  auto glyphs = glyphsOf(*font, textOf(text, length));
  std::int64_t x = 0;
  int fitting = 0;
  bool stillFits = true;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    x += glyphs[i]->advance;
    // The first unit of a pair carries its glyph; both units get its extent.
    std::int64_t after = x;
    if (extents != nullptr) extents[i] = static_cast<int>(std::min<std::int64_t>(after, INT32_MAX));
    if (stillFits && after <= maxExtent) {
      fitting = static_cast<int>(i) + 1;
    } else {
      stillFits = false;
    }
  }
  if (fit != nullptr) *fit = fitting;
  size->cx = static_cast<LONG>(std::min<std::int64_t>(x, INT32_MAX));
  size->cy = font->height();
  return TRUE;
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length,
                 const int* advances) {
  if (text == nullptr && length > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DcCall call(dc);
  if (!call) return FALSE;
  DcState& s = call.state();
  Target& t = call.target();
  // The fill comes before the return for empty text, so a call with length 0 can be used just to
  // paint a rectangle.
  if (rect != nullptr && (options & ETO_OPAQUE)) {
    fillSolid(t, rect->left, rect->top, rect->right, rect->bottom, s.bkColor);
  }
  if (rect != nullptr && (options & ETO_CLIPPED)) {
    // The clip is kept in the target's coordinates, so the DC rectangle is shifted by dx and dy: a
    // left of 10 with dx = 100 becomes 110. Clamping keeps the shifted edges within LONG. An empty
    // or reversed rectangle makes an empty region, and then no glyph pixel is drawn.
    t.clip.intersect(Region(RECT{
        static_cast<LONG>(std::clamp<std::int64_t>(rect->left + t.dx, INT32_MIN, INT32_MAX)),
        static_cast<LONG>(std::clamp<std::int64_t>(rect->top + t.dy, INT32_MIN, INT32_MAX)),
        static_cast<LONG>(std::clamp<std::int64_t>(rect->right + t.dx, INT32_MIN, INT32_MAX)),
        static_cast<LONG>(std::clamp<std::int64_t>(rect->bottom + t.dy, INT32_MIN, INT32_MAX))}));
  }
  auto font = fontOf(s);
  auto glyphs = glyphsOf(*font, textOf(text, length));
  if (glyphs.empty()) return TRUE;
  // The background is as wide as the advances really used, so given advances of 10, 10 and 12 fill
  // 32 pixels. It must be painted before the glyphs or it would cover them.
  if (s.bkMode == OPAQUE) {
    std::int64_t width = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      width += advances != nullptr ? advances[i] : glyphs[i]->advance;
    }
    fillSolid(t, x, y, x + width, std::int64_t{y} + font->height(), s.bkColor);
  }
  drawGlyphs(t, *font, x, y, glyphs, advances, s.textColor);
  return TRUE;
}

// ---- DrawTextW --------------------------------------------------------------

namespace {

// One output line of DrawTextW. The width is filled in only after wrapping and any ellipsis have
// settled the text.
struct Line {
  std::u16string text;
  int underline = -1;  // index in text of the prefixed character
  int width = 0;
};

// "&x" shows x underlined, "&&" one "&", a lone trailing "&" nothing. Returns
// the text and the index of the (last) underlined character in it.
std::u16string stripPrefixes(std::u16string_view in, int& underline) {
  std::u16string out;
  underline = -1;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != u'&') {
      out += in[i];
      continue;
    }
    if (i + 1 >= in.size()) break;
    ++i;
    // The position is taken from the output before the character is added, so it already allows
    // for removed prefixes: "&A&B" gives "AB" with index 1, and "A&&B" gives "A&B" with no
    // underline.
    if (in[i] != u'&') underline = static_cast<int>(out.size());
    out += in[i];
  }
  return out;
}

std::u16string trimTrailingSpaces(std::u16string s) {
  while (!s.empty() && s.back() == u' ') s.pop_back();
  return s;
}

// Breaks one line at spaces so each part fits `width`; a word wider than
// the line stands alone. Spaces where a line breaks are dropped.
void breakWords(const SizedFont& font, std::u16string_view line, int width,
                std::vector<std::u16string>& out) {
  const std::size_t n = line.size();
  std::size_t pos = 0;
  // An empty line still yields one empty part, so blank lines keep their height in the wrapped
  // text.
  if (n == 0) {
    out.emplace_back();
    return;
  }
  // Each pass adds whole words while the part from pos still fits. If five characters fit, "aa bb
  // cc" becomes "aa bb" and "cc". The first word is accepted whatever its width, so best always
  // ends beyond pos and the loop advances.
  while (pos < n) {
    std::size_t best = std::u16string_view::npos, e = pos;
    while (e < n) {
      std::size_t wordEnd = e;
      while (wordEnd < n && line[wordEnd] == u' ') ++wordEnd;
      while (wordEnd < n && line[wordEnd] != u' ') ++wordEnd;
      std::u16string part = trimTrailingSpaces(std::u16string(line.substr(pos, wordEnd - pos)));
      if (best != std::u16string_view::npos && widthOf(font, part) > width) break;
      best = wordEnd;
      if (widthOf(font, part) > width) break;  // a word alone, too wide
      e = wordEnd;
    }
    out.push_back(trimTrailingSpaces(std::u16string(line.substr(pos, best - pos))));
    pos = best;
    while (pos < n && line[pos] == u' ') ++pos;
  }
}

// The longest start of the text that fits `width` with "..." after it.
std::u16string withEllipsis(const SizedFont& font, const std::u16string& text, int width) {
  std::u16string dots = u"...";
  int dotsWidth = widthOf(font, dots);
  auto glyphs = glyphsOf(font, text);
  std::int64_t x = 0;
  std::size_t keep = 0;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    x += glyphs[i]->advance;
    // With advances of 6 the dots take 18; in a width of 40 three characters fit (18 + 18) and a
    // fourth would need 42. If not even the dots fit, they are returned alone and are wider than
    // the width.
    if (x + dotsWidth > width) break;
    keep = i + 1;
  }
  // Drops the first half of a surrogate pair when the cut would separate it from the second.
  if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
  return text.substr(0, keep) + dots;
}

}  // namespace

// Works in passes: strip the prefixes, cut at line breaks, expand tabs, wrap, shorten with dots,
// measure, then draw. The underline position is first an index into the whole stripped text and is
// carried into the line that holds the character. The result is the distance from the rectangle's
// top to the end of the text, or 0 on failure.
int DrawTextW(HDC dc, LPCWSTR text, int length, LPRECT rect, UINT format) {
  if (rect == nullptr || (text == nullptr && length != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DcCall call(dc);
  if (!call) return 0;
  DcState& s = call.state();
  auto font = fontOf(s);
  const int lineHeight = font->height();
  std::u16string source(textOf(text, length));

  // Tabs: spaces, or stops every eight average widths.
  const bool expandTabs = format & DT_EXPANDTABS;
  if (!expandTabs) std::replace(source.begin(), source.end(), u'\t', u' ');

  int underline = -1;
  std::u16string shown = (format & DT_NOPREFIX) ? source : stripPrefixes(source, underline);

  // Lines.
  std::vector<std::u16string> raw;
  std::vector<int> rawUnderline;
  if (format & DT_SINGLELINE) {
    std::u16string one;
    int u = -1;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      // Line breaks are removed, not replaced by spaces, so "a\r\nb" becomes "ab". The underline
      // index is taken again from the shortened text.
      if (shown[i] == u'\r' || shown[i] == u'\n') continue;
      if (static_cast<int>(i) == underline) u = static_cast<int>(one.size());
      one += shown[i];
    }
    raw.push_back(one);
    rawUnderline.push_back(u);
  } else {
    std::u16string current;
    int u = -1;
    // Runs one step past the end so that the last line is stored too. Empty text therefore gives
    // one empty line, and text ending in a line break gives an empty line after it.
    for (std::size_t i = 0; i <= shown.size(); ++i) {
      if (i == shown.size() || shown[i] == u'\r' || shown[i] == u'\n') {
        raw.push_back(current);
        rawUnderline.push_back(u);
        current.clear();
        u = -1;
        // A carriage return followed by a line feed is one break, so the second character is
        // skipped.
        if (i < shown.size() && shown[i] == u'\r' && i + 1 < shown.size() &&
            shown[i + 1] == u'\n') {
          ++i;
        }
        continue;
      }
      if (static_cast<int>(i) == underline) u = static_cast<int>(current.size());
      current += shown[i];
    }
  }

  const std::int64_t rectWidth = std::int64_t{rect->right} - rect->left;
  // A reversed rectangle counts as width 0, which puts each word on its own line when wrapping.
  const int width = static_cast<int>(std::clamp<std::int64_t>(rectWidth, 0, INT32_MAX));
  auto expand = [&](const std::u16string& line) {
    if (!expandTabs) return line;
    // The lower limit of 1 avoids a division by zero for a font whose average width is 0.
    int stop = std::max(1, 8 * font->averageWidth);
    std::u16string out;
    for (char16_t c : line) {
      if (c != u'\t') {
        out += c;
        continue;
      }
      int x = widthOf(*font, out);
      // The next stop lies strictly beyond x: with stops every 48 pixels, x = 50 and x = 48 both
      // lead to 96. Spaces are then added until that stop is reached or passed.
      int target = (x / stop + 1) * stop;
      do out += u' ';
      while (widthOf(*font, out) < target);
    }
    return out;
  };

  std::vector<Line> lines;
  for (std::size_t k = 0; k < raw.size(); ++k) {
    std::u16string line = expand(raw[k]);
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
      std::vector<std::u16string> parts;
      breakWords(*font, line, width, parts);
      // The underline follows its character into the part that holds it.
      std::size_t offset = 0;
      for (const std::u16string& part : parts) {
        // The search starts where the previous part ended, so a repeated word is found at its own
        // place and not at an earlier copy.
        std::size_t at = line.find(part, offset);
        Line l{part, -1, 0};
        if (rawUnderline[k] >= 0 && at != std::u16string::npos &&
            static_cast<std::size_t>(rawUnderline[k]) >= at &&
            static_cast<std::size_t>(rawUnderline[k]) < at + part.size()) {
          l.underline = rawUnderline[k] - static_cast<int>(at);
        }
        if (at != std::u16string::npos) offset = at + part.size();
        lines.push_back(l);
      }
    } else {
      lines.push_back(Line{line, rawUnderline[k], 0});
    }
  }
  for (std::size_t k = 0; k < lines.size(); ++k) {
    Line& l = lines[k];
    if (format & DT_WORDBREAK) l.text = trimTrailingSpaces(l.text);
    l.width = widthOf(*font, l.text);
    bool last = k + 1 == lines.size();
    bool ellipsis = (format & DT_WORD_ELLIPSIS) || (last && (format & DT_END_ELLIPSIS));
    if (ellipsis && l.width > width) {
      l.text = withEllipsis(*font, l.text, width);
      // The last three characters are now the dots. An underline at or beyond them belonged to a
      // character that was cut off: in "abc..." index 2 stays and index 3 is dropped.
      if (l.underline >= static_cast<int>(l.text.size()) - 3) l.underline = -1;
      l.width = widthOf(*font, l.text);
    }
  }

  int widest = 0;
  for (const Line& l : lines) widest = std::max(widest, l.width);
  const std::int64_t textHeight =
      std::int64_t{lineHeight} * static_cast<std::int64_t>(lines.size());
  std::int64_t top = rect->top;
  std::int64_t yOffset = 0;
  const bool single = format & DT_SINGLELINE;
  const std::int64_t rectHeight = std::int64_t{rect->bottom} - rect->top;
  // Vertical placement applies to DT_SINGLELINE only. A text 14 high in a rectangle 30 high starts
  // 8 rows down; in one 10 high it starts 2 rows above the top. DT_BOTTOM is tested last and so
  // wins over DT_VCENTER.
  if (single && (format & DT_VCENTER)) yOffset = (rectHeight - textHeight) / 2;
  if (single && (format & DT_BOTTOM)) yOffset = rectHeight - textHeight;

  // Measuring ends here, before the target is touched, so nothing is drawn. Left and top stay as
  // given, and the incoming width has already decided where the lines break.
  if (format & DT_CALCRECT) {
    rect->right =
        static_cast<LONG>(std::min<std::int64_t>(std::int64_t{rect->left} + widest, INT32_MAX));
    rect->bottom = static_cast<LONG>(std::min<std::int64_t>(top + textHeight, INT32_MAX));
    return static_cast<int>(std::min<std::int64_t>(textHeight, INT32_MAX));
  }

  Target& t = call.target();
  if (!(format & DT_NOCLIP)) {
    RECT clip{
        static_cast<LONG>(std::clamp<std::int64_t>(rect->left + t.dx, INT32_MIN, INT32_MAX)),
        static_cast<LONG>(std::clamp<std::int64_t>(rect->top + t.dy, INT32_MIN, INT32_MAX)),
        static_cast<LONG>(std::clamp<std::int64_t>(rect->right + t.dx, INT32_MIN, INT32_MAX)),
        static_cast<LONG>(std::clamp<std::int64_t>(rect->bottom + t.dy, INT32_MIN, INT32_MAX))};
    t.clip.intersect(Region(clip));
  }
  std::int64_t y = top + yOffset;
  for (const Line& l : lines) {
    std::int64_t x = rect->left;
    // DT_CENTER wins over DT_RIGHT. A line wider than the rectangle gets a negative shift: 50
    // pixels centred in 40 start 5 to the left.
    if (format & DT_CENTER)
      x += (rectWidth - l.width) / 2;
    else if (format & DT_RIGHT)
      x += rectWidth - l.width;
    auto glyphs = glyphsOf(*font, l.text);
    if (s.bkMode == OPAQUE && l.width > 0)
      fillSolid(t, x, y, x + l.width, y + lineHeight, s.bkColor);
    drawGlyphs(t, *font, x, y, glyphs, nullptr, s.textColor);
    // Trailing spaces may have been trimmed after the index was set, so it is checked against the
    // glyphs that remain.
    if (l.underline >= 0 && static_cast<std::size_t>(l.underline) < glyphs.size()) {
      std::int64_t ux = x + widthOf(*font, std::u16string_view(l.text).substr(
                                               0, static_cast<std::size_t>(l.underline)));
      // The underline is one row high and lies one row below the baseline: y = 20 with an ascent
      // of 12 puts it in row 33.
      std::int64_t uy = y + font->ascent + 1;
      fillSolid(t, ux, uy, ux + glyphs[static_cast<std::size_t>(l.underline)]->advance, uy + 1,
                s.textColor);
    }
    y += lineHeight;
  }
  return static_cast<int>(std::clamp<std::int64_t>(yOffset + textHeight, INT32_MIN, INT32_MAX));
}

// ---- GetFontData -------------------------------------------------------------

namespace {

// The caller must make sure that four bytes exist at the position; nothing is checked here.
std::uint32_t readBigEndian32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

}  // namespace

// Copies raw bytes of the font file, either from the whole file (table 0) or from one table found
// in the directory after the 12-byte header. Each directory record takes 16 bytes: the tag, then
// the table's offset at byte 8 and its length at byte 12.
DWORD GetFontData(HDC dc, DWORD table, DWORD offset, LPVOID buffer, DWORD size) {
  DcCall call(dc);
  if (!call) return GDI_ERROR;
  LOGFONTW log = call.state().font ? call.state().font->logFont : LOGFONTW{};
  auto bytes = fontFileBytes(log);
  const std::vector<std::uint8_t>& file = *bytes;
  std::uint64_t start = 0, length = file.size();
  if (file.size() < 12) return GDI_ERROR;
  if (table != 0) {
    std::size_t count = std::size_t{file[4]} << 8 | file[5];
    // Ensures that every record read in the loop lies within the file: 12 tables need 12 + 192 =
    // 204 bytes.
    if (12 + 16 * count > file.size()) return GDI_ERROR;
    bool found = false;
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t record = 12 + 16 * i;
      // The tag's first letter goes into the lowest byte, so "cmap" is compared as 0x70616D63,
      // although the numbers in the file are big-endian.
      DWORD tag = DWORD{file[record]} | DWORD{file[record + 1]} << 8 |
                  DWORD{file[record + 2]} << 16 | DWORD{file[record + 3]} << 24;
      std::uint64_t tableOffset = readBigEndian32(file, record + 8);
      std::uint64_t tableLength = readBigEndian32(file, record + 12);
      // The 64-bit sum of two 32-bit values cannot wrap. Records are checked before their tag is
      // compared, so a bad record ahead of the wanted one also fails the call.
      if (tableOffset + tableLength > file.size()) return GDI_ERROR;
      if (tag == table) {
        start = tableOffset;
        length = tableLength;
        found = true;
        break;
      }
    }
    if (!found) return GDI_ERROR;
  }
  // Without a buffer the answer is the full length of the table or file; the offset is not
  // subtracted.
  if (buffer == nullptr || size == 0) return static_cast<DWORD>(length);
  if (offset >= length) return GDI_ERROR;
  // Near the end fewer bytes are copied than asked for: a length of 100, offset 90 and size 64
  // give 10. The test above keeps the subtraction from wrapping.
  std::uint64_t count = std::min<std::uint64_t>(size, length - offset);
  std::memcpy(buffer, file.data() + start + offset, static_cast<std::size_t>(count));
  return static_cast<DWORD>(count);
}
