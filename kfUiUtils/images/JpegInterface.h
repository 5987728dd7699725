// JPEG files as bottom-up 24-bit DIB sections that dialogs can draw, decoded
// by the system's JPEG library through a source that reads with the platform
// file layer.
//
// Usage: open reads the header, loadImage decodes (scaled, optionally
// cropped) and closes the file; the bitmap stays with the object until the
// next open, close or destruction, unless the caller takes it with
// detachBitmap.
#pragma once

#include <cstdint>
#include <memory>

#include "shim/gdi/Gdi.h"
#include "zelutils/fs/PlatformFile.h"
#include "zelutils/zeltext/CowString.h"

namespace kfUiUtils {

using zelutils::CowString;

class CJpegInterface {
 public:
  // The largest image the object decodes, and the largest output: pixels in
  // all, and pixels on one side of the output (what a DIB section takes).
  static constexpr std::uint64_t kMaxPixels = std::uint64_t{64} << 20;
  static constexpr std::uint32_t kMaxOutputSide = 32767;
  // What the library may allocate for one image.
  static constexpr long kMaxLibraryMemory = 512L << 20;

  CJpegInterface();
  ~CJpegInterface();
  CJpegInterface(const CJpegInterface&) = delete;
  CJpegInterface& operator=(const CJpegInterface&) = delete;

  // Closes what is open, opens the file and reads its header; false (and the
  // file closed) when it cannot be opened or the header is refused.
  bool open(const CowString& path);
  // Decodes the opened file at 1 / scaleDenominator of its size, cut to crop
  // (in output pixels) when given: 1 and the bitmap, or 0. A crop side out of
  // range is ignored; an empty or inverted crop gives the whole output. The
  // file is closed afterwards either way.
  int loadImage(int scaleDenominator, const RECT* crop);
  // Ends any decoding, closes the file, deletes a kept bitmap and resets the
  // sizes.
  void close();

  // The bitmap of the last successful load; the object still owns it.
  HBITMAP getBitmap() const { return bitmap_; }
  // Hands the bitmap to the caller, who deletes it; the object forgets it.
  HBITMAP detachBitmap();

  int getImageWidth() const { return imageWidth_; }
  int getImageHeight() const { return imageHeight_; }
  int getOutputWidth() const { return outputWidth_; }
  int getOutputHeight() const { return outputHeight_; }
  int getScaleDenominator() const { return scaleDenominator_; }

  // The library's records, opaque outside the source file, where the
  // library's callbacks reach them.
  struct Decoder;

 private:
  struct Layout;

  // The steps that call the library; each returns false after a library
  // error (its message is in the decoder).
  bool readHeader();
  bool planOutput(int scaleDenominator, const RECT* crop, Layout& layout);
  bool readScanlines(const Layout& layout, std::uint8_t* bits);
  // Logs the failure, destroys the decoding state and closes the file.
  void fail(const char16_t* step);
  void endDecoding();
  void deleteBitmap();

  std::unique_ptr<Decoder> decoder_;
  zelutils::FileHandle file_;
  HBITMAP bitmap_ = nullptr;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  int outputWidth_ = 0;
  int outputHeight_ = 0;
  int scaleDenominator_ = 1;
};

}  // namespace kfUiUtils
