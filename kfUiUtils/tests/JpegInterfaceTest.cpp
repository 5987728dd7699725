/*
 * Checks CJpegInterface against pictures whose colours the tests know beforehand. compress turns
 * the colour table into JPEG bytes, put stores them in the device's folder, and after open and
 * loadImage the bitmap is read back through pixelOf and compared with blockColour within a
 * tolerance, as JPEG is lossy. Each loadImage needs its own open before it, because a load closes
 * the file. Further tests cover crops, scaling, cut or refused files and who owns the bitmap, and
 * the last compares the result with an independent decoder where one is installed.
 */
#include "kfUiUtils/images/JpegInterface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/ImageFiles.h"
#include "testsupport/UiTest.h"

namespace kfUiUtils {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The channels are signed ints so that differences between two colours can go below zero.
struct Rgb {
  int r, g, b;
};

// 32 x 16 pixels in eight 8 x 8 blocks of distinct colours.
constexpr int kWidth = 32;
// Both sides are multiples of 8, so the colour blocks coincide with the 8 x 8 blocks JPEG
// transforms. Each transformed block then holds a single flat colour, which is why small
// tolerances are enough.
constexpr int kHeight = 16;
const Rgb kBlocks[2][4] = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}},
    {{0, 0, 0}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}},
};

// Valid only for x from 0 to 31 and y from 0 to 15. Pixel (20, 9) lies in row 1, column 2 of the
// table, {0, 255, 255}.
Rgb blockColour(int x, int y) { return kBlocks[y / 8][x / 8]; }

// A JPEG of the blocks at quality 100 without chroma subsampling; gray gives
// one component (the red channel).
Bytes compress(bool gray, bool progressive, int width = kWidth, int height = kHeight) {
  return testsupport::jpegFileBytes(width, height,
                                    [](int x, int y) {
                                      // The remainders repeat the pattern for pictures larger than
                                      // the table and keep the lookup inside it.
                                      const Rgb c = blockColour(x % kWidth, y % kHeight);
                                      return RGB(c.r, c.g, c.b);
                                    },
                                    {gray, progressive});
}

// The B, G, R bytes of output pixel (x, y), counted from the top.
Rgb pixelOf(HBITMAP bitmap, int x, int y) {
  BITMAP record{};
  EXPECT_EQ(GetObjectW(bitmap, sizeof record, &record), static_cast<int>(sizeof record));
  EXPECT_EQ(record.bmBitsPixel, 24);
  const auto* bits = static_cast<const std::uint8_t*>(record.bmBits);
  // Rows are stored from the bottom up, and bmWidthBytes is used because rows are padded to whole
  // DWORDs. In the 32 x 16 picture a row takes 96 bytes, so pixel (4, 0) starts at 15 * 96 + 12 =
  // 1452.
  const std::uint8_t* p =
      bits + static_cast<std::size_t>(record.bmHeight - 1 - y) * record.bmWidthBytes + 3 * x;
  return {p[2], p[1], p[0]};
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string describe(const Rgb& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

class JpegInterfaceTest : public testsupport::UiTest {
 protected:
  // Writes the bytes as a device file and answers its device path.
  CowString put(const char* name, const Bytes& bytes) {
    std::filesystem::create_directories(deviceFsRoot());
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is handed out.
    std::ofstream(deviceFsRoot() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return CowString((std::string("\\") + name).c_str());
  }

  // Every block's centre, offset by the crop's corner, within tolerance.
  void expectBlocks(HBITMAP bitmap, int left, int top, int width, int height, int tolerance) {
    // Starting at 4 and stepping by 8 visits one pixel near the middle of each block. This fits
    // full-scale pictures, and crops whose corner keeps the samples within the intended blocks.
    for (int y = 4; y < height; y += 8) {
      for (int x = 4; x < width; x += 8) {
        const Rgb got = pixelOf(bitmap, x, y);
        const Rgb want = blockColour(x + left, y + top);
        EXPECT_TRUE(near(got, want, tolerance))
            << "pixel " << x << "," << y << ": " << describe(got) << " for " << describe(want);
      }
    }
  }
};

TEST_F(JpegInterfaceTest, ColourBlocksLandAsBottomUpBgrBytes) {
  // A progressive file spreads each block over several scans, yet has to give the same pixels as a
  // baseline one.
  for (bool progressive : {false, true}) {
    CJpegInterface jpeg;
    ASSERT_TRUE(jpeg.open(put("blocks.jpg", compress(false, progressive))));
    EXPECT_EQ(jpeg.getImageWidth(), kWidth);
    EXPECT_EQ(jpeg.getImageHeight(), kHeight);
    ASSERT_EQ(jpeg.loadImage(1, nullptr), 1);
    EXPECT_EQ(jpeg.getOutputWidth(), kWidth);
    EXPECT_EQ(jpeg.getOutputHeight(), kHeight);
    expectBlocks(jpeg.getBitmap(), 0, 0, kWidth, kHeight, 6);
    // The file was closed by the load: a second load needs a new open.
    EXPECT_EQ(jpeg.loadImage(1, nullptr), 0);
  }
}

TEST_F(JpegInterfaceTest, CropTakesOnlySidesInsideTheOutput) {
  const CowString path = put("blocks.jpg", compress(false, false));
  // Right and bottom are exclusive, so the cut {4, 2, 12, 6} gives 8 x 4 pixels. In the last case,
  // 40 lies beyond the width of 32 and only that side is dropped, which leaves 24 x 8.
  struct Case {
    RECT crop;
    RECT expected;
  };
  const Case cases[] = {
      {{-5, -5, kWidth + 5, kHeight + 5}, {0, 0, kWidth, kHeight}},  // larger: whole
      {{0, 0, kWidth, kHeight}, {0, 0, kWidth, kHeight}},            // right = width ignored
      {{4, 2, 12, 6}, {4, 2, 12, 6}},                                // a cut
      {{12, 6, 4, 2}, {0, 0, kWidth, kHeight}},                      // inverted: whole
      {{8, 0, 8, 16}, {0, 0, kWidth, kHeight}},                      // empty: whole
      {{8, 4, 40, 12}, {8, 4, kWidth, 12}},                          // right past: to the edge
  };
  for (const Case& c : cases) {
    CJpegInterface jpeg;
    ASSERT_TRUE(jpeg.open(path));
    ASSERT_EQ(jpeg.loadImage(1, &c.crop), 1);
    const int width = c.expected.right - c.expected.left;
    const int height = c.expected.bottom - c.expected.top;
    EXPECT_EQ(jpeg.getOutputWidth(), width) << c.crop.left << "," << c.crop.top;
    EXPECT_EQ(jpeg.getOutputHeight(), height) << c.crop.left << "," << c.crop.top;
    for (int y = 0; y < height; y += 3) {
      for (int x = 0; x < width; x += 3) {
        // Away from block edges, where the DCT blurs.
        const int sx = x + c.expected.left, sy = y + c.expected.top;
        // The position is taken in the uncropped picture, where the block edges are. With the crop
        // starting at 4, output column 0 is source column 4 and is compared, while column 3 is
        // source column 7 and is skipped.
        if (sx % 8 == 0 || sx % 8 == 7 || sy % 8 == 0 || sy % 8 == 7) continue;
        EXPECT_TRUE(near(pixelOf(jpeg.getBitmap(), x, y), blockColour(sx, sy), 8))
            << "crop " << c.crop.left << "," << c.crop.top << " pixel " << x << "," << y;
      }
    }
  }
}

TEST_F(JpegInterfaceTest, ScaleDenominatorShrinksTheOutput) {
  CJpegInterface jpeg;
  ASSERT_TRUE(jpeg.open(put("blocks.jpg", compress(false, false))));
  ASSERT_EQ(jpeg.loadImage(2, nullptr), 1);
  EXPECT_EQ(jpeg.getOutputWidth(), kWidth / 2);
  EXPECT_EQ(jpeg.getOutputHeight(), kHeight / 2);
  EXPECT_EQ(jpeg.getScaleDenominator(), 2);
  // expectBlocks looks colours up at full scale, so a tolerance of 255 lets each sample pass here;
  // the next two lines compare the colours.
  expectBlocks(jpeg.getBitmap(), 0, 0, kWidth / 2, kHeight / 2, 0xFF);
  // At half scale a block covers 4 x 4 output pixels. (1, 1) is therefore in the first block, and
  // (14, 6) in column 3 of row 1.
  EXPECT_TRUE(near(pixelOf(jpeg.getBitmap(), 1, 1), kBlocks[0][0], 10));
  EXPECT_TRUE(near(pixelOf(jpeg.getBitmap(), 14, 6), kBlocks[1][3], 10));
}

TEST_F(JpegInterfaceTest, TruncatedFileDecodesWithTheRestFilled) {
  // Half of the compressed scan is kept.
  Bytes bytes = compress(false, false);
  // Looks for the marker FF DA, which starts the scan; all the tables before it stay whole. If it
  // were found at byte 600 of 1000, the file would be cut to 800 bytes.
  std::size_t scan = 0;
  while (scan + 1 < bytes.size() && !(bytes[scan] == 0xFF && bytes[scan + 1] == 0xDA)) ++scan;
  ASSERT_LT(scan + 1, bytes.size());
  bytes.resize(scan + (bytes.size() - scan) / 2);
  CJpegInterface jpeg;
  ASSERT_TRUE(jpeg.open(put("cut.jpg", bytes)));
  ASSERT_EQ(jpeg.loadImage(1, nullptr), 1);
  EXPECT_EQ(jpeg.getOutputWidth(), kWidth);
  // What was there decodes as before.
  EXPECT_TRUE(near(pixelOf(jpeg.getBitmap(), 4, 4), kBlocks[0][0], 6));
}

TEST_F(JpegInterfaceTest, RefusedInputFailsCleanly) {
  Bytes damagedHeader = compress(false, false);
  damagedHeader.resize(40);  // inside the quantisation tables
  damagedHeader[2] = 0x12;   // not a marker where one must be
  Bytes huge = compress(false, false);
  // The frame header's height and width (SOF0 at its usual place after the
  // tables): 65500 x 65500.
  for (std::size_t i = 0; i + 8 < huge.size(); ++i) {
    // After the two marker bytes come a two-byte length and one byte of precision, which puts the
    // height at offset 5 and the width at offset 7, high byte first. FF DC is 65500. The loop's
    // bound keeps these writes inside the buffer.
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 0xFF;
      huge[i + 6] = huge[i + 8] = 0xDC;
      break;
    }
  }
  struct Case {
    const char* name;
    Bytes bytes;
    bool opens;
  };
  const Case cases[] = {
      {"empty.jpg", {}, false},
      {"damaged.jpg", damagedHeader, false},
      {"gray.jpg", compress(true, false), true},
      {"huge.jpg", huge, true},
  };
  for (const Case& c : cases) {
    CJpegInterface jpeg;
    const CowString path = put(c.name, c.bytes);
    ASSERT_EQ(jpeg.open(path), c.opens) << c.name;
    if (c.opens) {
      EXPECT_EQ(jpeg.loadImage(1, nullptr), 0) << c.name;
    }
    EXPECT_EQ(jpeg.getBitmap(), nullptr);
    // The file is closed: it can be opened for writing again.
    std::ofstream again(deviceFsRoot() / c.name, std::ios::binary | std::ios::app);
    EXPECT_TRUE(again.good()) << c.name;
  }
  CJpegInterface jpeg;
  EXPECT_FALSE(jpeg.open(u"\\missing.jpg"));
  EXPECT_EQ(jpeg.loadImage(1, nullptr), 0);
}

TEST_F(JpegInterfaceTest, ADetachedBitmapOutlivesTheNextOpen) {
  const CowString path = put("blocks.jpg", compress(false, false));
  CJpegInterface jpeg;
  ASSERT_TRUE(jpeg.open(path));
  ASSERT_EQ(jpeg.loadImage(1, nullptr), 1);
  // Detaching passes ownership to the caller: the object forgets the bitmap, and the test has to
  // delete it at the end.
  const HBITMAP detached = jpeg.detachBitmap();
  EXPECT_EQ(jpeg.getBitmap(), nullptr);
  ASSERT_TRUE(jpeg.open(path));
  ASSERT_EQ(jpeg.loadImage(1, nullptr), 1);
  const HBITMAP kept = jpeg.getBitmap();
  BITMAP record{};
  EXPECT_NE(GetObjectW(detached, sizeof record, &record), 0);
  ASSERT_TRUE(jpeg.open(path));
  // A bitmap that was not detached is destroyed by the next open, so a handle from getBitmap must
  // not be kept beyond that. The check comes before another load, which might give the same handle
  // value to a new bitmap.
  EXPECT_EQ(GetObjectW(kept, sizeof record, &record), 0);
  EXPECT_TRUE(DeleteObject(detached));
}

// External check: ImageMagick's own decoding of a JPEG it wrote.
TEST_F(JpegInterfaceTest, DecodesAsImageMagickDoes) {
  if (std::system("command -v convert > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ImageMagick's convert is not installed";
  }
  const std::filesystem::path folder = deviceFsRoot();
  std::filesystem::create_directories(folder);
  const std::string source = (folder / "blocks.ppm").string();
  const std::string jpegFile = (folder / "magick.jpg").string();
  const std::string decoded = (folder / "magick.rgb").string();
  {
    // The enclosing braces close the stream, so the picture is completely written before convert
    // reads it.
    std::ofstream out(source, std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Rgb c = blockColour(x, y);
        out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
      }
    }
  }
  // Sampling factors of 1x1 keep the colour channels at full resolution, so differences in how
  // decoders enlarge them play no part.
  const std::string write =
      "convert '" + source + "' -quality 100 -sampling-factor 1x1,1x1,1x1 '" + jpegFile + "'";
  ASSERT_EQ(std::system(write.c_str()), 0) << write;
  // The rgb: format has no header, only three bytes a pixel from the top row down. The size must
  // then be 32 * 16 * 3 = 1536.
  const std::string read = "convert '" + jpegFile + "' -depth 8 'rgb:" + decoded + "'";
  ASSERT_EQ(std::system(read.c_str()), 0) << read;
  std::ifstream in(decoded, std::ios::binary);
  const Bytes reference{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(kWidth * kHeight * 3));

  CJpegInterface jpeg;
  ASSERT_TRUE(jpeg.open(u"\\magick.jpg"));
  ASSERT_EQ(jpeg.loadImage(1, nullptr), 1);
  int worst = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The reference runs top-down in R, G, B order, so pixel (4, 1) starts at 3 * (32 + 4) =
      // 108; pixelOf has already turned the bitmap's order round to match.
      const std::uint8_t* want = reference.data() + 3 * (y * kWidth + x);
      const Rgb got = pixelOf(jpeg.getBitmap(), x, y);
      worst = std::max(
          {worst, std::abs(got.r - want[0]), std::abs(got.g - want[1]), std::abs(got.b - want[2])});
    }
  }
  // Decoders may round the transform and the colour conversion differently, so the largest
  // difference in a single channel may reach 4.
  EXPECT_LE(worst, 4);
}

}  // namespace
}  // namespace kfUiUtils
