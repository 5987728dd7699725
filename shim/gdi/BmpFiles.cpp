// Bitmap files and packed DIBs, read field by field (little-endian, never by
// casting) with every size checked against the bytes really there.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "shim/gdi/Gdi.h"
#include "shim/gdi/GdiObjects.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"

namespace shim::gdi {
namespace {

constexpr std::size_t kFileHeaderSize = 14;

// Each byte is widened before its shift, so a top byte of 0x80 or more never lands in the sign bit
// of an int. The span's [] does no bounds check: callers must have proved that at + 3 is inside.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

HBITMAP badFormat() {
  SetLastError(ERROR_BAD_FORMAT);
  return nullptr;
}

// One channel of a bitfield: where it starts and its largest value.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;
  // The lowest set bit gives the shift and the rest gives the maximum: mask 0x03E0 yields shift 5
  // and max 31. A zero mask must skip countr_zero, which would return 32, too far to shift a
  // 32-bit value.
  explicit Channel(std::uint32_t m) : mask(m) {
    if (m != 0) {
      shift = std::countr_zero(m);
      max = m >> shift;
    }
  }
  // Scales a channel to 0..255, rounded to nearest. With max 31, a value of 16 gives (4080 + 15) /
  // 31 = 132, and 31 gives 255. The product is 64-bit because a mask may be wide enough to
  // overflow 32 bits.
  std::uint8_t operator()(std::uint32_t value) const {
    if (max == 0) return 0;
    std::uint64_t v = (value & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

// Decodes the info header at `dib[0]`. `pixels` is where the pixel rows
// start, when a file header gave it; otherwise they follow the palette.
HBITMAP decode(std::span<const std::uint8_t> dib, std::optional<std::uint64_t> pixels) {
  // Every fixed field read below lies in the first 40 bytes, so this one check covers them all.
  if (dib.size() < 40) return badFormat();
  const std::uint32_t headerSize = le32(dib, 0);
  if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
      headerSize != 124) {
    return badFormat();
  }
  if (dib.size() < headerSize) return badFormat();
  const std::int32_t width = static_cast<std::int32_t>(le32(dib, 4));
  const std::int32_t rawHeight = static_cast<std::int32_t>(le32(dib, 8));
  const std::uint16_t planes = le16(dib, 12);
  const std::uint16_t bits = le16(dib, 14);
  const std::uint32_t compression = le32(dib, 16);
  const std::uint32_t colorsUsed = le32(dib, 32);
  if (planes != 1 || width < 1 || width > Surface::kMaxSide || rawHeight == 0 ||
      rawHeight == std::numeric_limits<std::int32_t>::min()) {
    return badFormat();
  }
  const bool topDown = rawHeight < 0;
  // A negative height means that the first stored row is the top one. The value is widened before
  // it is negated.
  const std::int64_t height = topDown ? -std::int64_t{rawHeight} : rawHeight;
  if (height > Surface::kMaxSide) return badFormat();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return badFormat();
  }
  const bool bitfields = compression == BI_BITFIELDS;
  if (!(compression == BI_RGB || (bitfields && (bits == 16 || bits == 32)))) return badFormat();

  // Masks: in the header from 52 bytes on, else right after a 40-byte one.
  std::uint64_t cursor = headerSize;
  std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
  if (bitfields) {
    // Both choices come to 40. What differs is whether the masks belong to the header or follow
    // it; in the second case the cursor must step over 12 more bytes to reach the palette or
    // pixels.
    std::uint64_t at = headerSize >= 52 ? 40 : headerSize;
    if (at + 12 > dib.size()) return badFormat();
    red = le32(dib, at);
    green = le32(dib, at + 4);
    blue = le32(dib, at + 8);
    if (headerSize >= 56) alpha = le32(dib, 52);
    if (headerSize < 52) cursor += 12;
    if (red == 0 || green == 0 || blue == 0) return badFormat();
  } else if (bits == 16) {
    // Without masks, 16-bit pixels are 5-5-5 and the top bit is ignored.
    red = 0x7C00;
    green = 0x03E0;
    blue = 0x001F;
  }

  // Palette.
  std::vector<Pixel> palette;
  if (bits <= 8) {
    // Zero means a full palette, such as 16 entries at 4 bits. A larger count than the depth can
    // index is refused, which also keeps the sum below small.
    std::uint64_t entries = colorsUsed == 0 ? (1u << bits) : colorsUsed;
    if (entries > (1u << bits)) return badFormat();
    if (cursor + entries * 4 > dib.size()) return badFormat();
    for (std::uint64_t i = 0; i < entries; ++i) {
      std::size_t at = static_cast<std::size_t>(cursor + i * 4);
      // Entries are stored blue, green, red and a fourth byte that is dropped, which matches Pixel
      // with blue in the low byte.
      palette.push_back(Pixel{dib[at]} | Pixel{dib[at + 1]} << 8 | Pixel{dib[at + 2]} << 16);
    }
    cursor += entries * 4;
  }
  const std::uint64_t start = pixels ? *pixels : cursor;
  // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, and (120 + 31) / 32 * 4 = 16
  // bytes.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  // The start is compared first so that the subtraction cannot wrap. The pixel loop relies on this
  // check and does none of its own.
  if (start > dib.size() || stride * static_cast<std::uint64_t>(height) > dib.size() - start) {
    return badFormat();
  }
  if (!Surface::validSize(width, height)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const int outBits = bits == 32 ? 32 : 24;
  HBITMAP bitmap = makeBitmap(width, height, outBits, outBits, true, true);
  if (bitmap == nullptr) return nullptr;
  Surface& out = *bitmapSurface(bitmap);

  const Channel r(red), g(green), b(blue), a(alpha);
  for (std::int64_t row = 0; row < height; ++row) {
    // Bottom-up files store the lowest row first: with height 3, stored row 0 goes to y = 2.
    const std::int64_t y = topDown ? row : height - 1 - row;
    const std::uint8_t* in = dib.data() + start + stride * static_cast<std::uint64_t>(row);
    for (int x = 0; x < width; ++x) {
      Pixel p = 0;
      switch (bits) {
        case 1:
        case 4:
        case 8: {
          unsigned perByte = 8 / bits;
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 reads byte 1 shifted by
          // 4, and x = 3 reads byte 1 unshifted.
          unsigned index = in[x / perByte] >> ((perByte - 1 - x % perByte) * bits);
          index &= (1u << bits) - 1;
          p = index < palette.size() ? palette[index] : 0;  // past the palette: black
          break;
        }
        case 16: {
          std::uint32_t v = in[2 * x] | in[2 * x + 1] << 8;
          p = Pixel{b(v)} | Pixel{g(v)} << 8 | Pixel{r(v)} << 16;
          break;
        }
        case 24:
          p = Pixel{in[3 * x]} | Pixel{in[3 * x + 1]} << 8 | Pixel{in[3 * x + 2]} << 16;
          break;
        case 32: {
          const std::uint8_t* q = in + 4 * x;
          std::uint32_t v = q[0] | q[1] << 8 | q[2] << 16 | std::uint32_t{q[3]} << 24;
          if (bitfields) {
            // With no alpha mask the pixel is made opaque, as a zero here would read as fully
            // transparent.
            std::uint8_t av = alpha != 0 ? a(v) : 255;
            p = Pixel{b(v)} | Pixel{g(v)} << 8 | Pixel{r(v)} << 16 | Pixel{av} << 24;
          } else {
            p = v;  // the fourth byte is kept as alpha
          }
          break;
        }
      }
      out.set(x, static_cast<int>(y), p);
    }
  }
  return bitmap;
}

}  // namespace

HBITMAP decodeBmp(std::span<const std::uint8_t> file) {
  if (file.size() < kFileHeaderSize || file[0] != 'B' || file[1] != 'M') return badFormat();
  // The stored offset counts from the start of the file, while decode counts from the info header.
  // An offset of 54 becomes 40; one below 14 would wrap and is refused first.
  std::uint64_t pixelOffset = le32(file, 10);
  if (pixelOffset < kFileHeaderSize) return badFormat();
  return decode(file.subspan(kFileHeaderSize), pixelOffset - kFileHeaderSize);
}

HBITMAP decodePackedDib(std::span<const std::uint8_t> dib) { return decode(dib, std::nullopt); }

}  // namespace shim::gdi

HBITMAP SHLoadDIBitmap(LPCWSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  // No bitmap the reader accepts comes near this size.
  constexpr DWORD kMaxFile = 512u * 1024 * 1024;
  // In Win32 a failed GetFileSize returns 0xFFFFFFFF, which is over the limit and so ends here
  // too.
  if (high != 0 || size > kMaxFile) {
    CloseHandle(file);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::vector<std::uint8_t> bytes(size);
  DWORD read = 0;
  BOOL ok = size == 0 || ReadFile(file, bytes.data(), size, &read, nullptr);
  CloseHandle(file);
  if (!ok) return nullptr;
  // After a short read only the bytes that arrived are kept, so decode's size checks measure real
  // data. An empty file reaches decodeBmp as an empty span and fails as a bad format.
  bytes.resize(read);
  return shim::gdi::decodeBmp(bytes);
}
