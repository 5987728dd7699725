/*
 * Checks that BMP bytes decode to the right pixels and that PNG snapshots hold what was drawn. A
 * BmpSpec becomes bytes in packedDib, bmpFile puts a file header in front, and decoded hands the
 * result to the decoder and reads it back through GDI, so tests compare plain lists of COLORREFs.
 * The builders validate nothing, which lets the refusal test derive broken files from one good
 * spec. The last two tests write real files to the device folder and compare against ImageMagick's
 * reading of them; they are skipped where its convert command is not found.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "shim/gdi/Gdi.h"
#include "shim/gdi/tests/GdiTestSupport.h"
#include "shim/kernel/Errors.h"
#include "testsupport/DeviceFixture.h"

namespace {

// A bitmap file made field by field.
struct BmpSpec {
  std::int32_t width = 2;
  std::int32_t height = 2;  // negative: top-down
  std::uint16_t bits = 24;
  std::uint32_t compression = BI_RGB;
  std::uint32_t headerSize = 40;
  std::vector<std::uint32_t> palette;  // RGBQUADs as 0x00RRGGBB
  std::uint32_t colorsUsed = 0;
  std::vector<std::uint32_t> masks;  // R, G, B (and A) for bitfields
  std::vector<std::uint8_t> pixels;  // rows as stored, padded
};

// Appends the low 16 bits with the low byte first, as BMP fields are stored, whatever the host's
// byte order; higher bits of v are dropped.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Builds header, masks, palette and pixels with no file header. Fields are written as the spec
// gives them, even when they contradict each other, and a negative height goes out as its two's
// complement bits.
std::vector<std::uint8_t> packedDib(const BmpSpec& s) {
  std::vector<std::uint8_t> out;
  put32(out, s.headerSize);
  put32(out, static_cast<std::uint32_t>(s.width));
  put32(out, static_cast<std::uint32_t>(s.height));
  put16(out, 1);
  put16(out, s.bits);
  put32(out, s.compression);
  put32(out, static_cast<std::uint32_t>(s.pixels.size()));
  put32(out, 2835);
  put32(out, 2835);
  put32(out, s.colorsUsed);
  put32(out, 0);
  std::vector<std::uint8_t> extra;
  for (std::uint32_t m : s.masks) put32(extra, m);
  // Headers longer than 40 bytes hold the masks inside themselves, and zeros fill the rest: 124
  // leaves 84 bytes, 16 for four masks and 68 of zeros. With a 40-byte header the masks follow it
  // instead, ahead of the palette.
  if (s.headerSize > 40) {
    extra.resize(s.headerSize - 40, 0);
    out.insert(out.end(), extra.begin(), extra.end());
  } else {
    out.insert(out.end(), extra.begin(), extra.end());
  }
  // Written low byte first, 0x00RRGGBB comes out as blue, green, red, zero, which is the byte
  // order of an RGBQUAD.
  for (std::uint32_t c : s.palette) put32(out, c);
  out.insert(out.end(), s.pixels.begin(), s.pixels.end());
  return out;
}

std::vector<std::uint8_t> bmpFile(const BmpSpec& s) {
  std::vector<std::uint8_t> dib = packedDib(s);
  std::vector<std::uint8_t> out = {'B', 'M'};
  put32(out, static_cast<std::uint32_t>(14 + dib.size()));
  put32(out, 0);
  // The pixel offset counts from the start of the file. A 2 x 2 image of 24 bits has 40 header and
  // 16 pixel bytes, so the file is 70 bytes long and the offset is 54.
  put32(out, static_cast<std::uint32_t>(14 + dib.size() - s.pixels.size()));
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

// Reads one pixel through a temporary memory DC. The bitmap must not be selected into another DC
// at the time, and it is deselected before returning so that the caller can delete it.
COLORREF pixelAt(HBITMAP bitmap, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

struct Decoded {
  std::vector<COLORREF> pixels;  // row by row from the top
  int bits = 0;
};

Decoded decoded(const std::vector<std::uint8_t>& file) {
  Decoded d;
  HBITMAP bitmap = shim::gdi::decodeBmp(file);
  // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
  // After a failed decode the empty result makes the caller's pixel comparison fail too.
  EXPECT_NE(bitmap, nullptr) << GetLastError();
  if (bitmap == nullptr) return d;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  d.bits = info.bmBitsPixel;
  for (int y = 0; y < info.bmHeight; ++y) {
    for (int x = 0; x < info.bmWidth; ++x) d.pixels.push_back(pixelAt(bitmap, x, y));
  }
  DeleteObject(bitmap);
  return d;
}

// COLORREF keeps red in its low byte, the reverse of the 0x00RRGGBB used for palettes, so the two
// kinds of constant can't be exchanged.
constexpr COLORREF kR = RGB(255, 0, 0), kG = RGB(0, 255, 0), kB = RGB(0, 0, 255),
                   kW = RGB(255, 255, 255), kK = RGB(0, 0, 0);

TEST(BmpReader, ReadsEveryDepth) {
  struct Case {
    const char* name;
    BmpSpec spec;
    std::vector<COLORREF> expected;
    int bits;
  };
  const std::vector<std::uint32_t> rgbw = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  // Expected pixels run from the top row down. In the 1 bpp case 0xA0 is 101, the bottom row
  // white, black, white, and 0x40 is 010, the top row. In the short palette case index 7 lies
  // beyond the two entries and reads as black. In the 565 case the second pixel is 0x0010, blue 16
  // of 31, which must widen to 132 and not to a plain shift's 128. Depths below 32 are reported as
  // 24 after decoding.
  const Case cases[] = {
      // Bottom-up rows: the first stored row is the bottom one.
      {"1 bpp, odd width",
       {3, 2, 1, BI_RGB, 40, {0x000000, 0xFFFFFF}, 0, {}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}},
       {kK, kW, kK, kW, kK, kW},
       24},
      {"4 bpp",
       {2, 2, 4, BI_RGB, 40, rgbw, 4, {}, {0x01, 0, 0, 0, 0x23, 0, 0, 0}},
       {kB, kW, kR, kG},
       24},
      {"8 bpp, short palette",
       {2, 1, 8, BI_RGB, 40, {0x00FF00, 0xFF0000}, 2, {}, {1, 7, 0, 0}},
       {kR, kK},
       24},
      {"24 bpp top-down",
       {1, -2, 24, BI_RGB, 40, {}, 0, {}, {0, 0, 255, 0, 0, 255, 0, 0}},
       {kR, kG},
       24},
      {"16 bpp 555", {2, 1, 16, BI_RGB, 40, {}, 0, {}, {0x00, 0x7C, 0x1F, 0x00}}, {kR, kB}, 24},
      {"16 bpp 565",
       {2, 1, 16, BI_BITFIELDS, 40, {}, 0, {0xF800, 0x07E0, 0x001F}, {0xE0, 0x07, 0x10, 0x00}},
       {kG, RGB(0, 0, 132)},
       24},
      {"32 bpp bitfields, v5 header",
       {1,
        1,
        32,
        BI_BITFIELDS,
        124,
        {},
        0,
        {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        {0x10, 0x20, 0x30, 0x80}},
       {RGB(0x30, 0x20, 0x10)},
       32},
      {"32 bpp",
       {1, 1, 32, BI_RGB, 40, {}, 0, {}, {0x10, 0x20, 0x30, 0x00}},
       {RGB(0x30, 0x20, 0x10)},
       32},
  };
  for (const Case& k : cases) {
    Decoded d = decoded(bmpFile(k.spec));
    EXPECT_EQ(d.pixels, k.expected) << k.name;
    EXPECT_EQ(d.bits, k.bits) << k.name;
  }
  // The packed form (as resource modules keep it) reads the same.
  BmpSpec s{1, 1, 24, BI_RGB, 40, {}, 0, {}, {255, 0, 0, 0}};
  // Without a file header there is no stored pixel offset, so the position of the pixels has to
  // follow from the header, masks and palette.
  HBITMAP packed = shim::gdi::decodePackedDib(packedDib(s));
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(pixelAt(packed, 0, 0), kB);
  DeleteObject(packed);
}

TEST(BmpReader, ThirtyTwoBitFilesKeepTheirAlpha) {
  BmpSpec s{1,
            1,
            32,
            BI_BITFIELDS,
            56,
            {},
            0,
            {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
            {1, 2, 3, 0x80}};
  HBITMAP bitmap = shim::gdi::decodeBmp(bmpFile(s));
  ASSERT_NE(bitmap, nullptr);
  auto surface = shim::gdi::bitmapSurface(bitmap);
  // The bytes 1, 2, 3, 0x80 form the value 0x80030201, from which the fourth mask takes 0x80. The
  // surface is read directly because a COLORREF carries no alpha.
  EXPECT_EQ(surface->get(0, 0) >> 24, 0x80u);
  DeleteObject(bitmap);
  s.masks.pop_back();  // no alpha mask: opaque
  // 52 is 40 plus three masks, so the header has no room for an alpha mask. The pixel's top byte
  // is still 0x80 but must now be ignored.
  s.headerSize = 52;
  bitmap = shim::gdi::decodeBmp(bmpFile(s));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(shim::gdi::bitmapSurface(bitmap)->get(0, 0) >> 24, 0xFFu);
  DeleteObject(bitmap);
}

TEST(BmpReader, RefusesDamagedFilesWithoutReadingPastThem) {
  // Each row is 6 bytes padded to 8, so 16 pixel bytes are exactly enough.
  const BmpSpec good{2, 2, 24, BI_RGB, 40, {}, 0, {}, std::vector<std::uint8_t>(16, 0x55)};
  // Applies one change to a fresh copy of the good spec, so the cases do not affect each other.
  auto with = [&](auto change) {
    BmpSpec s = good;
    change(s);
    return bmpFile(s);
  };
  std::vector<std::uint8_t> goodFile = bmpFile(good);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    DWORD error;
  };
  std::vector<std::uint8_t> badMagic = goodFile;
  badMagic[1] = 'X';
  std::vector<std::uint8_t> badOffset = goodFile;
  // Byte 10 is the low byte of the pixel offset: 54 becomes 240 in a file of 70 bytes.
  badOffset[10] = 0xF0;
  // The byte cut off is padding of the last stored row, so this also requires that padding be
  // present.
  std::vector<std::uint8_t> truncated(goodFile.begin(), goodFile.end() - 1);
  const Case cases[] = {
      {"short header", std::vector<std::uint8_t>(goodFile.begin(), goodFile.begin() + 20),
       ERROR_BAD_FORMAT},
      {"magic", badMagic, ERROR_BAD_FORMAT},
      {"pixel offset past the end", badOffset, ERROR_BAD_FORMAT},
      {"pixels past the end", truncated, ERROR_BAD_FORMAT},
      {"palette past the end", with([](BmpSpec& s) {
         s.bits = 8;
         // 200 entries claim 800 bytes, while the file ends right after its header.
         s.colorsUsed = 200;
         s.pixels.clear();
       }),
       ERROR_BAD_FORMAT},
      {"width 0", with([](BmpSpec& s) { s.width = 0; }), ERROR_BAD_FORMAT},
      {"height INT_MIN", with([](BmpSpec& s) { s.height = INT_MIN; }), ERROR_BAD_FORMAT},
      {"depth 7", with([](BmpSpec& s) { s.bits = 7; }), ERROR_BAD_FORMAT},
      {"RLE", with([](BmpSpec& s) {
         s.bits = 8;
         s.compression = BI_RLE8;
       }),
       ERROR_BAD_FORMAT},
      {"zero mask", with([](BmpSpec& s) {
         s.bits = 32;
         s.compression = BI_BITFIELDS;
         // At 32 bits the 16 pixel bytes are still exactly 2 x 2 x 4, which leaves the empty green
         // mask as the reason for refusal.
         s.masks = {0xFF0000, 0, 0xFF};
       }),
       ERROR_BAD_FORMAT},
      {"oversize claimed", with([](BmpSpec& s) {
         // 30000 rows of 90000 bytes are 2,700,000,000 bytes, more than a signed 32-bit size can
         // hold, and 16 are present.
         s.width = 30000;
         s.height = 30000;
       }),
       ERROR_BAD_FORMAT},
      {"header size 41", with([](BmpSpec& s) { s.headerSize = 41; }), ERROR_BAD_FORMAT},
  };
  for (const Case& k : cases) {
    // Cleared for each case so that an error left by the one before can't satisfy the check.
    SetLastError(0);
    EXPECT_EQ(shim::gdi::decodeBmp(k.file), nullptr) << k.name;
    EXPECT_EQ(GetLastError(), k.error) << k.name;
  }
}

class BmpFileTest : public testsupport::DeviceTest {};

TEST_F(BmpFileTest, LoadsADeviceFile) {
  BmpSpec s{1, 1, 24, BI_RGB, 40, {}, 0, {}, {0, 255, 0, 0}};
  std::vector<std::uint8_t> file = bmpFile(s);
  std::filesystem::create_directories(deviceFsRoot());
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // load.
  std::ofstream(deviceFsRoot() / "banner.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // The name differs in case from the file on disk, so the lookup must ignore case as well as map
  // the leading backslash to the device root.
  HBITMAP bitmap = SHLoadDIBitmap(u"\\Banner.BMP");
  ASSERT_NE(bitmap, nullptr) << GetLastError();
  EXPECT_EQ(pixelAt(bitmap, 0, 0), kG);
  DeleteObject(bitmap);
  EXPECT_EQ(SHLoadDIBitmap(u"\\missing.bmp"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// ImageMagick reads our fixtures and snapshots to the same pixels.
class ExternalCheck : public testsupport::DeviceTest {
 protected:
  void SetUp() override {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) {
      // A skip in SetUp also keeps the test body from running.
      GTEST_SKIP() << "ImageMagick's convert is not installed (scripts/install-deps.sh)";
    }
  }

  // The image's pixels through `convert ... -compress none ppm:`, row by row.
  std::vector<COLORREF> throughConvert(const std::filesystem::path& image) {
    const std::filesystem::path ppm = deviceFolder() / "out.ppm";
    // With -compress none the PPM is plain text, type P3, which stream extraction can parse. The
    // single quotes keep a path with spaces one shell word.
    std::string command =
        "convert '" + image.string() + "' -compress none 'ppm:" + ppm.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(ppm);
    std::string magic;
    int width = 0, height = 0, max = 0;
    in >> magic >> width >> height >> max;
    EXPECT_EQ(magic, "P3");
    std::vector<COLORREF> pixels;
    for (int i = 0; i < width * height; ++i) {
      int r = 0, g = 0, b = 0;
      in >> r >> g >> b;
      // Scales samples to 0..255 whatever maximum the file declares: with 65535, a sample of 3084
      // gives 3084 * 255 / 65535 = 12.
      pixels.push_back(RGB(r * 255 / max, g * 255 / max, b * 255 / max));
    }
    return pixels;
  }

  void writeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
};

TEST_F(ExternalCheck, BitmapFixturesReadTheSameInImageMagick) {
  // In the 24-bit fixture the neighbouring bytes differ, so swapped channels, swapped rows or
  // misread padding would show up.
  const BmpSpec fixtures[] = {
      {3, 2, 1, BI_RGB, 40, {0x000000, 0xFFFFFF}, 0, {}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}},
      {2,
       2,
       4,
       BI_RGB,
       40,
       {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
       4,
       {},
       {0x01, 0, 0, 0, 0x23, 0, 0, 0}},
      {3, -2, 24, BI_RGB, 40, {}, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,
                                          9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}},
      {2, 1, 16, BI_BITFIELDS, 40, {}, 0, {0xF800, 0x07E0, 0x001F}, {0xE0, 0x07, 0x10, 0x00}},
  };
  int n = 0;
  for (const BmpSpec& spec : fixtures) {
    const auto file = deviceFolder() / ("fixture" + std::to_string(n++) + ".bmp");
    writeFile(file, bmpFile(spec));
    Decoded ours = decoded(bmpFile(spec));
    EXPECT_EQ(throughConvert(file), ours.pixels) << file;
  }
}

TEST_F(ExternalCheck, PngSnapshotsReadTheSameInImageMagick) {
  gditest::Canvas c(9, 7);
  HBRUSH brush = CreateSolidBrush(RGB(12, 34, 56));
  RECT r{2, 1, 6, 5};
  FillRect(c.dc(), &r, brush);
  DeleteObject(brush);
  SetPixel(c.dc(), 8, 6, RGB(200, 100, 0));
  int n = 0;
  // Right and bottom are exclusive. The second area is 8 x 5 and starts away from the origin, so a
  // writer that ignored left and top would fail; it also leaves out the pixel at (8, 6).
  for (RECT area : {RECT{0, 0, 9, 7}, RECT{1, 1, 9, 6}}) {
    const auto file = deviceFolder() / ("snapshot" + std::to_string(n++) + ".png");
    ASSERT_TRUE(shim::gdi::writePng(c.bitmap(), area, file));
    std::vector<COLORREF> ours;
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) ours.push_back(c.at(x, y));
    }
    EXPECT_EQ(throughConvert(file), ours);
  }
}

}  // namespace
