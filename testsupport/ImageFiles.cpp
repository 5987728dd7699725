/*
 * Encodes small pictures in memory, as BMP by writing the headers and rows byte by byte, or as
 * JPEG through libjpeg. Both ask the pixel function for one pixel at a time with y counted from
 * the top, and split its COLORREF with the same helpers, which find red in the lowest byte.
 */
#include "testsupport/ImageFiles.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace testsupport {
namespace {

// Low byte first, as BMP needs: 0x1234 is appended as 34 12.
void put16(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  put16(bytes, value & 0xFFFF);
  put16(bytes, value >> 16);
}

std::uint8_t red(COLORREF colour) { return static_cast<std::uint8_t>(colour); }
std::uint8_t green(COLORREF colour) { return static_cast<std::uint8_t>(colour >> 8); }
std::uint8_t blue(COLORREF colour) { return static_cast<std::uint8_t>(colour >> 16); }

}  // namespace

std::vector<std::uint8_t> bmpFileBytes(int width, int height, const PixelFunction& pixel) {
  // BMP rows are padded to a multiple of four bytes: width 3 needs 9 bytes and takes 12, width 4
  // needs exactly 12.
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  std::vector<std::uint8_t> bytes;
  bytes.push_back('B');
  bytes.push_back('M');
  // The pixels start at 54, after a 14-byte file header and a 40-byte info header, with no palette
  // between.
  put32(bytes, 54 + stride * height);
  put32(bytes, 0);
  put32(bytes, 54);
  put32(bytes, 40);
  put32(bytes, static_cast<std::uint32_t>(width));
  put32(bytes, static_cast<std::uint32_t>(height));  // bottom-up
  put16(bytes, 1);
  put16(bytes, 24);
  put32(bytes, 0);
  put32(bytes, stride * height);
  put32(bytes, 2835);
  put32(bytes, 2835);
  put32(bytes, 0);
  put32(bytes, 0);
  // A positive height means the bottom row is stored first, so the rows are written from the last
  // to the first.
  for (int row = height - 1; row >= 0; --row) {
    for (int x = 0; x < width; ++x) {
      const COLORREF colour = pixel(x, row);
      bytes.push_back(blue(colour));
      bytes.push_back(green(colour));
      bytes.push_back(red(colour));
    }
    for (std::uint32_t pad = static_cast<std::uint32_t>(width) * 3; pad < stride; ++pad) {
      bytes.push_back(0);
    }
  }
  return bytes;
}

std::vector<std::uint8_t> jpegFileBytes(int width, int height, const PixelFunction& pixel,
                                        JpegShape shape) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  // The standard handler ends the process on a fatal libjpeg error, so there is no failure result
  // to check here.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory itself, which is why it is released with
  // std::free below.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = shape.gray ? 1 : 3;
  info.in_color_space = shape.gray ? JCS_GRAYSCALE : JCS_RGB;
  // Needs the input colour space set above, and overwrites the other settings, so quality,
  // sampling and progression come after it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  // The defaults would halve the colour resolution in both directions; factors of 1 keep
  // neighbouring pixels' colours from being mixed that way.
  for (int i = 0; i < info.num_components; ++i) {
    info.comp_info[i].h_samp_factor = 1;
    info.comp_info[i].v_samp_factor = 1;
  }
  if (shape.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  // Sized for three components; a gray picture uses just the first width bytes.
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x) {
      const COLORREF colour = pixel(x, y);
      if (shape.gray) {
        row[x] = red(colour);
      } else {
        row[3 * x] = red(colour);
        row[3 * x + 1] = green(colour);
        row[3 * x + 2] = blue(colour);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  // The buffer pointer and size are final only after jpeg_finish_compress.
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return bytes;
}

}  // namespace testsupport
