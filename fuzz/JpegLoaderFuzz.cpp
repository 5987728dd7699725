// The JPEG loader on arbitrary files. The first five bytes choose the load:
// byte 0 the scale denominator (its low two bits: 1, 2, 4 or 8) and whether a
// crop is given (bit 2), bytes 1 to 4 the crop's left, top, right and bottom
// (signed, in output pixels); the rest is the file. A load must either fail
// or give a 24-bit bitmap of the reported output size, with nothing read or
// written outside it; a header declaring more pixels than the loader's bound
// (the seed of 65,500 x 65,500) must be refused.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/ScratchDevice.h"
#include "kfUiUtils/images/JpegInterface.h"
#include "shim/kernel/Device.h"
#include "zelutils/AssertionHook.h"

namespace {

constexpr const char16_t* kImagePath = u"\\image.jpg";

struct Fixture {
  Fixture() {
    zelutils::setAssertionHook([](const char*, int, const char*) {});
    imageFile = shim::hostPathOf(kImagePath);
  }
  std::filesystem::path imageFile;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  if (size < 5) return 0;
  fuzz::writeHostFile(fixture.imageFile, data + 5, size - 5);
  const int scale = 1 << (data[0] & 3);
  const RECT crop{static_cast<std::int8_t>(data[1]), static_cast<std::int8_t>(data[2]),
                  static_cast<std::int8_t>(data[3]), static_cast<std::int8_t>(data[4])};

  kfUiUtils::CJpegInterface jpeg;
  if (!jpeg.open(kImagePath)) return 0;
  // A header beyond the pixel bound is refused whatever the scale, before
  // the decoder allocates for the image.
  const bool tooLarge = std::uint64_t(jpeg.getImageWidth()) * std::uint64_t(jpeg.getImageHeight()) >
                        kfUiUtils::CJpegInterface::kMaxPixels;
  const int loaded = jpeg.loadImage(scale, (data[0] & 4) ? &crop : nullptr);
  if (tooLarge && loaded != 0) std::abort();
  if (loaded != 1) return 0;
  BITMAP record{};
  if (GetObjectW(jpeg.getBitmap(), sizeof record, &record) == 0 || record.bmBitsPixel != 24 ||
      record.bmWidth != jpeg.getOutputWidth() || record.bmHeight != jpeg.getOutputHeight() ||
      record.bmWidth < 1 || record.bmHeight < 1) {
    std::abort();
  }
  return 0;
}
