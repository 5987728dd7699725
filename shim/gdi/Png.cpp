// PNG files through libpng. libpng reports errors by longjmp: the two
// functions that call it hold no C++ objects between setjmp and the calls.
#include "shim/gdi/Png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <system_error>
#include <vector>

#include "shim/gdi/GdiObjects.h"
#include "shim/kernel/Errors.h"

namespace shim::gdi {
namespace {

// Largest side readRgbRows accepts. It is given to libpng as a limit and checked again on the size
// libpng reports.
constexpr std::uint32_t kMaxPngSide = 16384;

// Writes rows of 8-bit RGB; false on any libpng error.
bool writeRgbRows(std::FILE* file, std::uint32_t width, std::uint32_t height, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // Any libpng error below jumps back to this setjmp with a nonzero value, so one cleanup serves
  // both a failed info struct and a failed write. Neither pointer changes after this line, so both
  // still hold their values after the jump.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The caller owns this, so an error jump out of readRgbRows skips no vector destructor. The
// entries of rows point into pixels, which must not be resized once they are set.
struct PngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<png_byte> pixels;  // RGB, rows top-down
  std::vector<png_bytep> rows;
};

// Reads the header, then (when `image` accepts the size) every row as 8-bit
// RGB. False on any libpng error or a size over the limit.
bool readRgbRows(std::FILE* file, PngImage* image) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
  png_read_info(png, info);
  // These conversions must be requested before png_read_update_info, which applies them to the
  // reported row size. Palette, low-depth grey and transparency data are expanded first, then
  // everything is cut to three 8-bit channels. Alpha is dropped, not blended: half-transparent red
  // reads as full red.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  image->width = png_get_image_width(png, info);
  image->height = png_get_image_height(png, info);
  // The row size check protects the buffer arithmetic below: a row 5 pixels wide must take exactly
  // 15 bytes, or libpng would write a different amount than each row pointer has room for.
  if (image->width == 0 || image->height == 0 || image->width > kMaxPngSide ||
      image->height > kMaxPngSide || !Surface::validSize(image->width, image->height) ||
      png_get_rowbytes(png, info) != image->width * 3u) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  image->pixels.resize(static_cast<std::size_t>(image->width) * image->height * 3);
  image->rows.resize(image->height);
  for (std::uint32_t y = 0; y < image->height; ++y) {
    image->rows[y] = image->pixels.data() + static_cast<std::size_t>(y) * image->width * 3;
  }
  png_read_image(png, image->rows.data());
  // Reading to the end of the file makes damage after the pixel data fail the call too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool writePng(const Surface& surface, const RECT& rect, const std::filesystem::path& file) {
  RECT r = intersectRects(rect, surface.bounds());
  if (isEmptyRect(r)) return false;
  std::uint32_t width = static_cast<std::uint32_t>(r.right - r.left);
  std::uint32_t height = static_cast<std::uint32_t>(r.bottom - r.top);
  std::vector<png_byte> pixels(static_cast<std::size_t>(width) * height * 3);
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) {
    png_bytep out = pixels.data() + static_cast<std::size_t>(y) * width * 3;
    rows[y] = out;
    for (std::uint32_t x = 0; x < width; ++x) {
      // The clipped rectangle may start away from 0,0, so its corner is added back. Pixel 0x112233
      // is written as bytes 11, 22, 33.
      Pixel p = surface.get(r.left + static_cast<int>(x), r.top + static_cast<int>(y));
      *out++ = static_cast<png_byte>(p >> 16);
      *out++ = static_cast<png_byte>(p >> 8);
      *out++ = static_cast<png_byte>(p);
    }
  }
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = writeRgbRows(out, width, height, rows.data());
  // fclose stands first so that it runs even after a failed write; it also reports errors that
  // appear only when buffered data is flushed.
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  return ok;
}

bool writePng(HBITMAP bitmap, const RECT& rect, const std::filesystem::path& file) {
  auto object = findObjectAs<BitmapObject>(bitmap);
  if (!object) return false;
  // Held until return, so it covers both the pixel copy and the file write.
  auto lock = lockScreen();
  return writePng(*object->surface, rect, file);
}

std::optional<Surface> readPng(const std::filesystem::path& file) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) return std::nullopt;
  PngImage image;
  bool ok = readRgbRows(in, &image);
  std::fclose(in);
  if (!ok) return std::nullopt;
  Surface surface(static_cast<int>(image.width), static_cast<int>(image.height), 32);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const png_byte* p = image.rows[y];
    for (std::uint32_t x = 0; x < image.width; ++x, p += 3) {
      // Rebuilds the pixel layout writePng takes apart, leaving the top byte 0.
      surface.set(static_cast<int>(x), static_cast<int>(y),
                  Pixel{p[2]} | Pixel{p[1]} << 8 | Pixel{p[0]} << 16);
    }
  }
  return surface;
}

}  // namespace shim::gdi
