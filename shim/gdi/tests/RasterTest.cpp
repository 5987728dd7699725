/*
 * Draws on small in-memory canvases through the GDI calls and compares the resulting pixels with
 * exact colours or with pictures made of letters. A Canvas supplies the DC, at() reads one pixel,
 * pixels() exposes the raw 32-bit values, and picture() turns the surface into rows of text
 * through a legend of letters and colours. The tests share nothing but the colour constants and
 * grey(); each builds its own canvases, which start out white. Brushes and bitmaps made here are
 * deleted by the test that made them, after they have been selected out of any DC that held them.
 */
#include <gtest/gtest.h>

#include "shim/gdi/Gdi.h"
#include "shim/gdi/tests/GdiTestSupport.h"
#include "shim/kernel/Errors.h"

namespace {

using gditest::Canvas;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Equal channels make the byte order of a pixel irrelevant, so a test can reason about a single
// byte value.
COLORREF grey(int v) { return RGB(v, v, v); }

TEST(FillRect, IsInclusiveExclusiveAndEmptyRectsDrawNothing) {
  Canvas c(8, 8);
  HBRUSH red = CreateSolidBrush(kRed);
  // Right and bottom are exclusive: the rectangle covers x = 1 to 3 in row 2 only, so (4, 2) and
  // (1, 3) just beyond it must stay white.
  RECT r{1, 2, 4, 3};
  ASSERT_EQ(FillRect(c.dc(), &r, red), 1);
  EXPECT_EQ(c.at(1, 2), kRed);
  EXPECT_EQ(c.at(3, 2), kRed);
  EXPECT_EQ(c.at(4, 2), kWhite);
  EXPECT_EQ(c.at(1, 3), kWhite);
  // Three shapes of empty: no width, right before left, and no height.
  for (RECT empty : {RECT{5, 5, 5, 7}, RECT{6, 6, 4, 7}, RECT{0, 5, 8, 5}}) {
    FillRect(c.dc(), &empty, red);
  }
  EXPECT_EQ(c.at(5, 5), kWhite);
  // A system colour index + 1 stands for its brush.
  RECT one{0, 0, 1, 1};
  // The 1 is added because index 0 would otherwise give a null handle; the brush is a number in
  // disguise, so there is nothing to delete.
  FillRect(c.dc(), &one, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1)));
  EXPECT_EQ(c.at(0, 0), GetSysColor(COLOR_BTNFACE));
  DeleteObject(red);
}

TEST(BitBlt, EveryNamedRasterOperationCombinesPatternSourceAndDestination) {
  // Bits 0 to 7 of these three bytes run through all eight combinations of pattern, source and
  // destination, so one pixel checks the whole truth table of an operation. For the unnamed code,
  // p & ~s is 0x0C and s & d is 0x11, which gives 0x1D.
  const int p = 0x0F, s = 0x33, d = 0x55;
  struct Case {
    DWORD rop;
    int expected;
  };
  // ~ works on int and sets the high bits too, so the inverted cases are masked back to one byte
  // before grey() takes them.
  const Case cases[] = {
      {SRCCOPY, s},
      {SRCPAINT, s | d},
      {SRCAND, s & d},
      {SRCINVERT, s ^ d},
      {NOTSRCCOPY, ~s & 0xFF},
      {PATCOPY, p},
      {PATINVERT, p ^ d},
      {DSTINVERT, ~d & 0xFF},
      {BLACKNESS, 0},
      {WHITENESS, 0xFF},
      {0x00B8074A, (p & ~s) | (s & d)},  // PSDPxax, a code without a name
  };
  Canvas source(1, 1);
  SetPixel(source.dc(), 0, 0, grey(s));
  for (const Case& k : cases) {
    // The operations read the destination, so each case needs a fresh one holding d; reusing it
    // would feed one result into the next case.
    Canvas dest(1, 1);
    SetPixel(dest.dc(), 0, 0, grey(d));
    HBRUSH brush = CreateSolidBrush(grey(p));
    HGDIOBJ old = SelectObject(dest.dc(), brush);
    ASSERT_TRUE(BitBlt(dest.dc(), 0, 0, 1, 1, source.dc(), 0, 0, k.rop));
    EXPECT_EQ(dest.at(0, 0), grey(k.expected)) << std::hex << k.rop;
    // The fourth byte of a 32-bit destination becomes 0 outside a plain copy.
    if (k.rop != SRCCOPY) {
      EXPECT_EQ(dest.pixels()[0] >> 24, 0u) << std::hex << k.rop;
    }
    // GDI does not delete a brush that is selected into a DC, so the old one goes back first.
    SelectObject(dest.dc(), old);
    DeleteObject(brush);
  }
}

TEST(Lines, LineToLeavesOutTheEndPointAndRectangleUsesPenAndBrush) {
  Canvas c(8, 8);
  MoveToEx(c.dc(), 1, 1, nullptr);
  // Four steps across and two down from (1, 1): the pixels are (1, 1), (2, 1), (3, 2) and (4, 2).
  // At x = 2 the exact height is 1.5 and the line stays on the upper row. The end point (5, 3) is
  // not drawn, so row 3 stays blank.
  LineTo(c.dc(), 5, 3);
  auto pic = c.picture({{'.', kWhite}, {'#', kBlack}});
  EXPECT_EQ(pic[1], ".##.....");
  EXPECT_EQ(pic[2], "...##...");
  EXPECT_EQ(pic[3], "........");

  Canvas r(6, 5);
  HBRUSH red = CreateSolidBrush(kRed);
  SelectObject(r.dc(), red);
  // The border lies inside the exclusive right and bottom edges, in column 4 and row 3, which
  // leaves a 3 x 2 interior for the brush.
  Rectangle(r.dc(), 0, 0, 5, 4);
  EXPECT_EQ(r.picture({{'.', kWhite}, {'#', kBlack}, {'r', kRed}}),
            (std::vector<std::string>{"#####.", "#rrr#.", "#rrr#.", "#####.", "......"}));
  // Without a pen the brush fills [l, r - 1) x [t, b - 1).
  Canvas n(6, 5);
  SelectObject(n.dc(), red);
  SelectObject(n.dc(), GetStockObject(NULL_PEN));
  // For 1, 1, 5, 4 that means columns 1 to 3 and rows 1 to 2: the strip the pen would have taken
  // at the right and bottom stays unpainted.
  Rectangle(n.dc(), 1, 1, 5, 4);
  EXPECT_EQ(n.picture({{'.', kWhite}, {'r', kRed}}),
            (std::vector<std::string>{"......", ".rrr..", ".rrr..", "......", "......"}));
  // Without a brush only the border.
  Canvas b(4, 4);
  SelectObject(b.dc(), GetStockObject(NULL_BRUSH));
  Rectangle(b.dc(), 0, 0, 4, 4);
  EXPECT_EQ(b.at(1, 1), kWhite);
  EXPECT_EQ(b.at(3, 3), kBlack);
  // The red brush is still selected into both DCs; stock brushes take its place so that it can be
  // deleted.
  SelectObject(r.dc(), GetStockObject(WHITE_BRUSH));
  SelectObject(n.dc(), GetStockObject(WHITE_BRUSH));
  DeleteObject(red);
}

TEST(StretchBlt, TargetColumnsTakeTheNearestSourceColumn) {
  Canvas src(2, 2);
  const COLORREF a = RGB(1, 0, 0), b = RGB(2, 0, 0), c = RGB(3, 0, 0), d = RGB(4, 0, 0);
  SetPixel(src.dc(), 0, 0, a);
  SetPixel(src.dc(), 1, 0, b);
  SetPixel(src.dc(), 0, 1, c);
  SetPixel(src.dc(), 1, 1, d);
  Canvas dest(5, 3);
  // The expected picture follows from x * 2 / 5 rounded down, which gives columns 0, 0, 0, 1, 1,
  // and from y * 2 / 3, which gives rows 0, 0, 1.
  ASSERT_TRUE(StretchBlt(dest.dc(), 0, 0, 5, 3, src.dc(), 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(dest.picture({{'a', a}, {'b', b}, {'c', c}, {'d', d}}),
            (std::vector<std::string>{"aaabb", "aaabb", "cccdd"}));
  // A negative width, which would ask for a mirrored copy, is refused.
  EXPECT_FALSE(StretchBlt(dest.dc(), 0, 0, -5, 3, src.dc(), 0, 0, 2, 2, SRCCOPY));

  // A background of 160 x 120 on 320 x 240 reaches the last pixel.
  Canvas small(160, 120);
  SetPixel(small.dc(), 159, 119, kRed);
  Canvas big(320, 240);
  ASSERT_TRUE(StretchBlt(big.dc(), 0, 0, 320, 240, small.dc(), 0, 0, 160, 120, SRCCOPY));
  // Each source pixel covers a 2 x 2 block: 319 / 2 and 318 / 2 both give column 159, and 239 / 2
  // and 238 / 2 both give row 119. Column 317 comes from 158 and stays white.
  EXPECT_EQ(big.at(319, 239), kRed);
  EXPECT_EQ(big.at(318, 238), kRed);
  EXPECT_EQ(big.at(317, 239), kWhite);
}

TEST(BitBlt, SourcePixelsOutsideTheSourceLeaveTheDestination) {
  Canvas src(4, 1);
  HBRUSH red = CreateSolidBrush(kRed);
  RECT all{0, 0, 4, 1};
  FillRect(src.dc(), &all, red);
  Canvas dest(4, 1);
  // Destination columns 0 and 1 read source columns 2 and 3; columns 2 and 3 would read 4 and 5,
  // which do not exist, so they keep their white.
  ASSERT_TRUE(BitBlt(dest.dc(), 0, 0, 4, 1, src.dc(), 2, 0, SRCCOPY));
  EXPECT_EQ(dest.picture({{'.', kWhite}, {'r', kRed}}), (std::vector<std::string>{"rr.."}));
  // Sizes below 1 draw nothing; huge coordinates are clipped safely.
  EXPECT_TRUE(BitBlt(dest.dc(), 0, 0, 0, 1, src.dc(), 0, 0, BLACKNESS));
  // The right edge, INT_MAX - 1 + INT_MAX, does not fit in an int, so a clip computed in plain int
  // would overflow. BLACKNESS needs no source, hence the null DC.
  EXPECT_TRUE(
      BitBlt(dest.dc(), INT_MAX - 1, INT_MIN + 1, INT_MAX, INT_MAX, nullptr, 0, 0, BLACKNESS));
  EXPECT_EQ(dest.at(3, 0), kWhite);
  DeleteObject(red);
}

TEST(TransparentBlt, SkipsTheKeyColourAndRefusesASourceOutsideItsBitmap) {
  Canvas src(3, 1);
  const COLORREF key = RGB(255, 0, 255);
  SetPixel(src.dc(), 0, 0, key);
  SetPixel(src.dc(), 1, 0, kBlack);
  SetPixel(src.dc(), 2, 0, key);
  Canvas dest(3, 1);
  // The key is read back from the source with GetPixel, so the value that call returns must match
  // when it is used as a key.
  ASSERT_TRUE(
      TransparentBlt(dest.dc(), 0, 0, 3, 1, src.dc(), 0, 0, 3, 1, GetPixel(src.dc(), 0, 0)));
  EXPECT_EQ(dest.picture({{'.', kWhite}, {'#', kBlack}}), (std::vector<std::string>{".#."}));
  // Starting at column 1, three columns would end at 4 in a bitmap 3 wide; the call fails as a
  // whole instead of copying the part that exists.
  EXPECT_FALSE(TransparentBlt(dest.dc(), 0, 0, 3, 1, src.dc(), 1, 0, 3, 1, key));

  // TransparentImage takes the bitmap itself.
  Canvas dest2(6, 2);
  // Doubling both sizes turns the single black pixel into a 2 x 2 block in columns 2 and 3.
  ASSERT_TRUE(TransparentImage(dest2.dc(), 0, 0, 6, 2, src.bitmap(), 0, 0, 3, 1, key));
  EXPECT_EQ(dest2.picture({{'.', kWhite}, {'#', kBlack}}),
            (std::vector<std::string>{"..##..", "..##.."}));
}

TEST(AlphaBlend, ConstantAndPerPixelAlpha) {
  Canvas src(1, 1);
  SetPixel(src.dc(), 0, 0, grey(200));
  Canvas dest(1, 1);
  SetPixel(dest.dc(), 0, 0, grey(100));
  ASSERT_TRUE(AlphaBlend(dest.dc(), 0, 0, 1, 1, src.dc(), 0, 0, 1, 1,
                         BLENDFUNCTION{AC_SRC_OVER, 0, 128, 0}));
  EXPECT_EQ(dest.at(0, 0), grey(150));  // (200 x 128 + 100 x 127 + 127) / 255

  // Premultiplied 32-bit source: alpha 0 keeps, 128 mixes, 255 replaces.
  struct Case {
    std::uint8_t colour, alpha;
    int expected;
  };
  // The destination is weighted by 255 - alpha and the source colour is added as it stands. For
  // alpha 128: (200 x 127 + 127) / 255 is 100, plus the stored 100 makes 200.
  for (Case k : {Case{0, 0, 200}, Case{100, 128, 200}, Case{50, 255, 50}}) {
    Canvas s(1, 1), d(1, 1);
    // Alpha sits in the top byte. It is widened to unsigned before the shift, because 128 << 24
    // does not fit in a signed int.
    s.pixels()[0] = k.colour | k.colour << 8 | k.colour << 16 | std::uint32_t{k.alpha} << 24;
    SetPixel(d.dc(), 0, 0, grey(200));
    ASSERT_TRUE(AlphaBlend(d.dc(), 0, 0, 1, 1, s.dc(), 0, 0, 1, 1,
                           BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}));
    EXPECT_EQ(d.at(0, 0), grey(k.expected)) << int(k.alpha);
  }
  // The source rectangle is two pixels wide on a bitmap of one, so the blend is refused, as in
  // TransparentBlt.
  EXPECT_FALSE(AlphaBlend(dest.dc(), 0, 0, 1, 1, src.dc(), 0, 0, 2, 1,
                          BLENDFUNCTION{AC_SRC_OVER, 0, 255, 0}));
}

TEST(BitBlt, MonochromeAndColourConvertThroughTheDcColours) {
  // The leftmost pixel is the highest bit. The second byte is padding, since CreateBitmap takes
  // rows aligned to 16 bits.
  const BYTE bits[2] = {0x80, 0};  // pixel 0 set, pixel 1 clear
  HBITMAP mono = CreateBitmap(2, 1, 1, 1, bits);
  HDC monoDc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(monoDc, mono);
  Canvas dest(2, 1);
  SetTextColor(dest.dc(), kRed);
  SetBkColor(dest.dc(), RGB(0, 0, 255));
  ASSERT_TRUE(BitBlt(dest.dc(), 0, 0, 2, 1, monoDc, 0, 0, SRCCOPY));
  EXPECT_EQ(dest.at(0, 0), RGB(0, 0, 255));  // 1 bits: background colour
  EXPECT_EQ(dest.at(1, 0), kRed);            // 0 bits: text colour

  // Colour to 1 bit: 1 where the pixel equals the source DC's background.
  SetBkColor(dest.dc(), kRed);
  // The canvas is now the source, so its background colour decides: the blue pixel 0 becomes a 0
  // bit and reads back black, the red pixel 1 becomes a 1 bit and reads back white.
  ASSERT_TRUE(BitBlt(monoDc, 0, 0, 2, 1, dest.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(monoDc, 0, 0), kBlack);
  EXPECT_EQ(GetPixel(monoDc, 1, 0), kWhite);
  SelectObject(monoDc, old);
  DeleteObject(mono);
  DeleteDC(monoDc);
}

TEST(DrawEdge, RaisedAndSunkenEdgesPaintEveryPixelAsExpected) {
  const std::vector<std::pair<char, COLORREF>> legend = {{'L', GetSysColor(COLOR_3DLIGHT)},
                                                         {'K', GetSysColor(COLOR_3DDKSHADOW)},
                                                         {'H', GetSysColor(COLOR_BTNHIGHLIGHT)},
                                                         {'S', GetSysColor(COLOR_BTNSHADOW)},
                                                         {'r', kRed}};
  struct Case {
    UINT edge;
    std::vector<std::string> expected;
  };
  // Each edge is two rings, one pixel each. The bottom and right colour also takes the top right
  // and bottom left corners of its ring, as the ends of the first and last rows show.
  const Case cases[] = {
      {EDGE_RAISED, {"LLLLLK", "LHHHSK", "LHrrSK", "LSSSSK", "KKKKKK"}},
      {EDGE_SUNKEN, {"SSSSSH", "SKKKLH", "SKrrLH", "SLLLLH", "HHHHHH"}},
  };
  for (const Case& k : cases) {
    Canvas c(6, 5);
    HBRUSH red = CreateSolidBrush(kRed);
    RECT all{0, 0, 6, 5};
    FillRect(c.dc(), &all, red);
    // BF_ADJUST makes DrawEdge shrink the rectangle it is given by the two rings, so it gets a
    // copy: left goes from 0 to 2 and bottom from 5 to 3.
    RECT r = all;
    ASSERT_TRUE(DrawEdge(c.dc(), &r, k.edge, BF_RECT | BF_ADJUST));
    EXPECT_EQ(c.picture(legend), k.expected) << k.edge;
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.bottom, 3);
    DeleteObject(red);
  }
}

TEST(DrawFocusRect, InvertsEveryOtherBorderPixelAndASecondCallRestores) {
  Canvas c(5, 4);
  RECT r{0, 0, 5, 4};
  // Border pixels with an even x + y are inverted: (0, 0) and (4, 2) turn black, (0, 1) and (4, 1)
  // do not. Inverting twice gives the old colour back, which is how the second call erases the
  // rectangle.
  ASSERT_TRUE(DrawFocusRect(c.dc(), &r));
  EXPECT_EQ(c.picture({{'.', kWhite}, {'#', kBlack}}),
            (std::vector<std::string>{"#.#.#", ".....", "#...#", ".#.#."}));
  DrawFocusRect(c.dc(), &r);
  EXPECT_EQ(c.picture({{'.', kWhite}}), (std::vector<std::string>(4, ".....")));
}

TEST(DrawFrameControl, CheckBoxLooks) {
  const std::vector<std::pair<char, COLORREF>> legend = {{'S', GetSysColor(COLOR_BTNSHADOW)},
                                                         {'H', GetSysColor(COLOR_BTNHIGHLIGHT)},
                                                         {'K', GetSysColor(COLOR_3DDKSHADOW)},
                                                         {'L', GetSysColor(COLOR_3DLIGHT)},
                                                         {'F', GetSysColor(COLOR_BTNFACE)}};
  // Inside: W window, F face; the tick: B window text, S grey text.
  auto box = [](char inside, char tick, bool checked) {
    const char* rows[7] = {"......#", ".....##", "#...###", "##.###.",
                           "#####..", ".###...", "..#...."};
    std::vector<std::string> out{"SSSSSSSSSSSSH", "SKKKKKKKKKKLH"};
    std::string plain = std::string("SK") + std::string(9, inside) + "LH";
    out.push_back(plain);
    for (const char* row : rows) {
      std::string line = std::string("SK") + inside;
      for (const char* p = row; *p; ++p) line += (checked && *p == '#') ? tick : inside;
      out.push_back(line + inside + "LH");
    }
    out.push_back(plain);
    out.push_back("SLLLLLLLLLLLH");
    out.push_back("HHHHHHHHHHHHH");
    return out;
  };
  struct Case {
    UINT state;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {DFCS_BUTTONCHECK | DFCS_CHECKED, box('H', 'K', true)},
      {DFCS_BUTTONCHECK, box('H', 'K', false)},
      {DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_INACTIVE, box('F', 'S', true)},
  };
  for (const Case& k : cases) {
    Canvas c(13, 13);
    RECT r{0, 0, 13, 13};
    ASSERT_TRUE(DrawFrameControl(c.dc(), &r, DFC_BUTTON, k.state));
    EXPECT_EQ(c.picture(legend), k.expected) << std::hex << k.state;
  }
}

TEST(DrawFrameControl, RadioPushAndScrollLooks) {
  const std::vector<std::pair<char, COLORREF>> legend = {{'S', GetSysColor(COLOR_BTNSHADOW)},
                                                         {'H', GetSysColor(COLOR_BTNHIGHLIGHT)},
                                                         {'K', GetSysColor(COLOR_3DDKSHADOW)},
                                                         {'L', GetSysColor(COLOR_3DLIGHT)},
                                                         {'F', GetSysColor(COLOR_BTNFACE)}};
  struct Case {
    UINT type, state;
    std::vector<std::string> expected;
  };
  // Distances are measured to pixel centres. In the radio button, column 2 of row 1 lies at (2.5,
  // 1.5), about 3.6 from the centre, and belongs to the outline; column 4 of that row is exactly 3
  // away and stays inside. The left arrow is the down arrow turned: three pixels in column 5 and
  // the tip in column 4.
  const Case cases[] = {
      // r = 4 around (4.5, 4.5): the outline beyond 3, the dot within 1.
      {DFC_BUTTON,
       DFCS_BUTTONRADIO | DFCS_CHECKED,
       {"HHHHSHHHH", "HHSSHSSHH", "HSHHHHHSH", "HSHHKHHSH", "SHHKKKHHS", "HSHHKHHSH", "HSHHHHHSH",
        "HHSSHSSHH", "HHHHSHHHH"}},
      {DFC_BUTTON,
       DFCS_BUTTONPUSH | DFCS_PUSHED,
       {"SSSSSH", "SKKKLH", "SKFFLH", "SLLLLH", "HHHHHH"}},
      {DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_FLAT, {"SSSSSS", "SFFFFS", "SFFFFS", "SFFFFS", "SSSSSS"}},
      // (11 - 4) / 3 = 2 rows: 3 pixels, then the tip.
      {DFC_SCROLL,
       DFCS_SCROLLDOWN,
       {"LLLLLLLLLLK", "LHHHHHHHHSK", "LHFFFFFFFSK", "LHFFFFFFFSK", "LHFFFFFFFSK", "LHFFKKKFFSK",
        "LHFFFKFFFSK", "LHFFFFFFFSK", "LHFFFFFFFSK", "LSSSSSSSSSK", "KKKKKKKKKKK"}},
      {DFC_SCROLL,
       DFCS_SCROLLLEFT | DFCS_INACTIVE,
       {"LLLLLLLLLLK", "LHHHHHHHHSK", "LHFFFFFFFSK", "LHFFFFFFFSK", "LHFFFSFFFSK", "LHFFSSFFFSK",
        "LHFFFSFFFSK", "LHFFFFFFFSK", "LHFFFFFFFSK", "LSSSSSSSSSK", "KKKKKKKKKKK"}},
  };
  for (const Case& k : cases) {
    // The picture sets the size of the canvas and of the control, so a new case needs no separate
    // dimensions.
    const int height = static_cast<int>(k.expected.size());
    const int width = static_cast<int>(k.expected[0].size());
    Canvas c(width, height);
    RECT r{0, 0, width, height};
    ASSERT_TRUE(DrawFrameControl(c.dc(), &r, k.type, k.state));
    EXPECT_EQ(c.picture(legend), k.expected) << std::hex << k.state;
  }
}

TEST(Pixels, OutsideTheSurfaceOrClipIsInvalid) {
  Canvas c(4, 4);
  EXPECT_EQ(GetPixel(c.dc(), 4, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(c.dc(), -1, 0), CLR_INVALID);
  // Pixel (3, 3) exists on the surface but lies outside the clip, and is refused for reading and
  // writing alike. Inside the clip, SetPixel returns the colour it stored.
  IntersectClipRect(c.dc(), 0, 0, 2, 2);
  EXPECT_EQ(GetPixel(c.dc(), 3, 3), CLR_INVALID);
  EXPECT_EQ(SetPixel(c.dc(), 3, 3, kRed), CLR_INVALID);
  EXPECT_EQ(SetPixel(c.dc(), 1, 1, kRed), kRed);
}

}  // namespace
