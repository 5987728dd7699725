/*
 * Turns a JPEG file into a bottom-up 24-bit DIB section in two stages: the header is read when the
 * file is opened, and the pixels are decoded by a later load. Both stages share one Decoder
 * record, which the JPEG library's callbacks reach through client_data. Each step that calls the
 * library sets its own setjmp point, so a fatal library error comes back as a false return. The
 * load first plans the scaled and cropped output, then creates the bitmap, then copies line by
 * line. Success and failure both end in endDecoding, so decoding another image needs a new open.
 */
#include "kfUiUtils/images/JpegInterface.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "shim/kernel/Memory.h"
#include "shim/user/Painting.h"
#include "zelutils/DbgChk.h"
#include "zelutils/Logger.h"
#include "zelutils/MessageDisplay.h"

namespace kfUiUtils {

namespace {

constexpr std::uint32_t kReadBufferBytes = 4096;

// Bytes in a 24-bit DIB row, rounded up to a multiple of four as DIB rows must be. A width of 5
// gives (120 + 31) / 32 = 4 words, so 16 bytes for 15 bytes of pixels.
std::uint32_t strideOf(std::uint32_t width) { return (width * 24 + 31) / 32 * 4; }

}  // namespace

// The library's records and what its callbacks need. Everything here is
// plain data: the library leaves a failed call through longjmp, which must
// not skip a destructor.
struct CJpegInterface::Decoder {
  jpeg_error_mgr error;
  jpeg_decompress_struct info;
  jpeg_source_mgr source;
  // Set anew by each step that calls the library. A jump is valid only while the function that
  // called setjmp is still running, so a new step needs its own setjmp before its first library
  // call.
  std::jmp_buf exit;
  // Text of the last failure, written by leaveOnError or by the steps' own checks, and logged by
  // fail.
  char message[JMSG_LENGTH_MAX];
  // True while info holds a created decompressor, which endDecoding must then destroy.
  bool created;
  // A copy of the raw handle in file_, which remains the owner; the read callback uses it and does
  // not close it.
  HANDLE file;
  bool startOfFile;
  JOCTET buffer[kReadBufferBytes];
  // One decoded line at full output width. loadImage allocates and frees it around readScanlines.
  std::uint8_t* row;
};

// The output of one load: the crop in output pixels and the DIB's row size.
struct CJpegInterface::Layout {
  std::uint32_t left, top, right, bottom;
  // Row size of the uncropped output, used for the line buffer; stride is that of the cropped
  // bitmap.
  std::uint32_t fullStride;
  std::uint32_t stride;
};

namespace {

// The library's fatal errors: the message is kept and control returns to
// the setjmp of the step that called the library.
[[noreturn]] void leaveOnError(j_common_ptr info) {
  auto* decoder = static_cast<CJpegInterface::Decoder*>(info->client_data);
  (*info->err->format_message)(info, decoder->message);
  // The library requires its error_exit not to return, so control jumps to the setjmp of the
  // running step, which then returns false.
  std::longjmp(decoder->exit, 1);
}

// Warnings (a premature end of the file among them) go to the log, not to
// the standard error stream.
void logMessage(j_common_ptr info) {
  // A local buffer, so that a warning does not overwrite the failure text kept in the decoder.
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  zelutils::logW(u"CJpegInterface: %hs", text);
}

void initSource(j_decompress_ptr info) {
  static_cast<CJpegInterface::Decoder*>(info->client_data)->startOfFile = true;
}

// Refills the library's buffer from the file. It reports failures through the library's error exit
// and otherwise returns TRUE, so the decoder is never suspended waiting for input.
boolean fillInput(j_decompress_ptr info) {
  auto* decoder = static_cast<CJpegInterface::Decoder*>(info->client_data);
  std::int32_t count = -1;
  // An exception must not travel through the library's C frames. It is turned into a count of -1
  // here, and the error is raised after the handler has ended, so the longjmp does not leave a
  // catch block.
  try {
    count = zelutils::PlatformFile::readOrThrow(decoder->file, decoder->buffer, kReadBufferBytes);
  } catch (const std::exception&) {
    count = -1;
  }
  if (count < 0) ERREXIT(info, JERR_FILE_READ);
  if (count == 0) {
    // No bytes at the very first read means an empty file, which is fatal; the same result later
    // is only a warning.
    if (decoder->startOfFile) ERREXIT(info, JERR_INPUT_EMPTY);
    // A truncated file: the decoder fills what is missing up to a fake end
    // of the image.
    WARNMS(info, JWRN_JPEG_EOF);
    decoder->buffer[0] = 0xFF;
    decoder->buffer[1] = JPEG_EOI;
    count = 2;
  }
  decoder->source.next_input_byte = decoder->buffer;
  decoder->source.bytes_in_buffer = static_cast<std::size_t>(count);
  decoder->startOfFile = false;
  return TRUE;
}

// Skips data the decoder does not want, refilling as often as needed. With 1000 bytes buffered and
// 5000 to skip, the loop leaves 4000, a full refill brings 4096, and 96 stay in the buffer. Past
// the end of the file each refill supplies the two marker bytes, so the count still goes down.
void skipInput(j_decompress_ptr info, long count) {
  jpeg_source_mgr& source = static_cast<CJpegInterface::Decoder*>(info->client_data)->source;
  if (count <= 0) return;
  while (static_cast<std::size_t>(count) > source.bytes_in_buffer) {
    count -= static_cast<long>(source.bytes_in_buffer);
    fillInput(info);
  }
  source.next_input_byte += count;
  source.bytes_in_buffer -= static_cast<std::size_t>(count);
}

// Nothing to release: the buffer is part of the Decoder and the file belongs to file_. The library
// still needs a function to call.
void termSource(j_decompress_ptr) {}

}  // namespace

CJpegInterface::CJpegInterface() : decoder_(std::make_unique<Decoder>()) {
  Decoder& d = *decoder_;
  // Fills in the library's default handlers first; the two replacements must come after it or they
  // would be overwritten.
  jpeg_std_error(&d.error);
  d.error.error_exit = leaveOnError;
  d.error.output_message = logMessage;
  d.created = false;
  d.file = INVALID_HANDLE_VALUE;
  d.row = nullptr;
}

CJpegInterface::~CJpegInterface() { close(); }

// Starts from a clean state, so after a failure the sizes are zero and an earlier bitmap is gone.
// The sizes are set only once the header has been accepted.
bool CJpegInterface::open(const CowString& path) {
  close();
  if (!file_.openRead(path)) return false;
  decoder_->file = file_.raw();
  if (!readHeader()) {
    fail(u"open");
    return false;
  }
  imageWidth_ = static_cast<int>(decoder_->info.image_width);
  imageHeight_ = static_cast<int>(decoder_->info.image_height);
  return true;
}

bool CJpegInterface::readHeader() {
  Decoder& d = *decoder_;
  if (setjmp(d.exit) != 0) return false;
  // Creating keeps both fields, and its own errors need them.
  d.info.err = &d.error;
  d.info.client_data = &d;
  jpeg_create_decompress(&d.info);
  // Set only after creation has returned, because endDecoding decides by this flag alone whether
  // there is a decompressor to destroy.
  d.created = true;
  d.info.mem->max_memory_to_use = kMaxLibraryMemory;
  d.source.init_source = initSource;
  d.source.fill_input_buffer = fillInput;
  d.source.skip_input_data = skipInput;
  d.source.resync_to_restart = jpeg_resync_to_restart;
  d.source.term_source = termSource;
  // An empty buffer makes the library call fillInput for its first byte.
  d.source.bytes_in_buffer = 0;
  d.source.next_input_byte = nullptr;
  d.info.src = &d.source;
  // TRUE makes a file that holds only tables and no image an error rather than a special return
  // value.
  jpeg_read_header(&d.info, TRUE);
  return true;
}

// Runs the plan, creates the bitmap, allocates the line buffer and decodes, undoing on failure
// what was made so far. A refused plan or a failed decode goes through fail and keeps the image
// sizes from open; a failed allocation goes through close, which resets them too.
int CJpegInterface::loadImage(int scaleDenominator, const RECT* crop) {
  if (!file_.isOpen() || !decoder_->created) return 0;
  Layout layout{};
  if (!planOutput(scaleDenominator, crop, layout)) {
    fail(u"loadImage");
    return 0;
  }
  const std::uint32_t width = layout.right - layout.left;
  const std::uint32_t height = layout.bottom - layout.top;

  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header.bmiHeader.biWidth = static_cast<LONG>(width);
  // A positive height makes the DIB bottom-up, which readScanlines relies on when it places the
  // rows.
  header.bmiHeader.biHeight = static_cast<LONG>(height);
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 24;
  header.bmiHeader.biCompression = BI_RGB;
  header.bmiHeader.biSizeImage = layout.stride * height;
  // A low-memory answer is only reported; the attempt goes on, and its own result decides.
  if (!zelutils::checkFreeMemory(std::uint64_t{width} * height * 4)) {
    DBGCHK("CJpegInterface::loadImage pre CreateDIBSection failed");
  }
  void* bits = nullptr;
  const HDC screen = GetDC(nullptr);
  const HBITMAP bitmap = CreateDIBSection(screen, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (bitmap == nullptr || bits == nullptr) {
    zelutils::logW(u"CJpegInterface::loadImage - CreateDIBSection failed to create bitmap %d x %d",
                   static_cast<int>(width), static_cast<int>(height));
    if (bitmap != nullptr) DeleteObject(bitmap);
    close();
    return 0;
  }

  if (!zelutils::checkFreeMemory(layout.fullStride)) {
    DBGCHK("CJpegInterface::loadImage pre zel_malloc");
  }
  decoder_->row = static_cast<std::uint8_t*>(std::malloc(layout.fullStride));
  if (decoder_->row == nullptr) {
    zelutils::logW(u"CJpegInterface::loadImage: zel_malloc failed to alloc %d",
                   static_cast<int>(layout.fullStride));
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    zelutils::logW(u"dwAvailPhys=%u KB, dwAvailVirtual=%u KB\n",
                   static_cast<unsigned>(status.dwAvailPhys / 1024),
                   static_cast<unsigned>(status.dwAvailVirtual / 1024));
    DeleteObject(bitmap);
    close();
    return 0;
  }
  // The line buffer hangs on the decoder and is freed here, after the step has returned either
  // way, so an error jump inside the step does not leak it.
  const bool decoded = readScanlines(layout, static_cast<std::uint8_t*>(bits));
  std::free(decoder_->row);
  decoder_->row = nullptr;
  if (!decoded) {
    DeleteObject(bitmap);
    fail(u"loadImage");
    return 0;
  }
  // No earlier bitmap is lost here: open deleted it, and a second load without a new open stops at
  // the first check because the file is closed.
  bitmap_ = bitmap;
  outputWidth_ = static_cast<int>(width);
  outputHeight_ = static_cast<int>(height);
  scaleDenominator_ = scaleDenominator;
  endDecoding();
  return 1;
}

// Fixes the decoding settings, works out the crop and starts the decompressor. The limits are
// checked before jpeg_start_decompress, which is where the library sets up its working memory for
// the image.
bool CJpegInterface::planOutput(int scaleDenominator, const RECT* crop, Layout& layout) {
  Decoder& d = *decoder_;
  jpeg_decompress_struct& info = d.info;
  if (setjmp(d.exit) != 0) return false;
  if (scaleDenominator < 1) {
    std::snprintf(d.message, sizeof d.message, "scale denominator %d", scaleDenominator);
    return false;
  }
  // This limit applies to the stored image before scaling, so 9000 x 8000 (72,000,000 pixels
  // against 67,108,864) is refused even at a small scale. The product is taken in 64 bits so that
  // it cannot wrap.
  if (std::uint64_t{info.image_width} * info.image_height > kMaxPixels) {
    std::snprintf(d.message, sizeof d.message, "image of %u x %u pixels is too large",
                  info.image_width, info.image_height);
    return false;
  }
  // The library supports only certain ratios and picks one near the request, so the output size is
  // read back from it and not calculated here.
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned>(scaleDenominator);
  info.dct_method = JDCT_IFAST;
  // The DIB's byte order is blue, green, red; the library gives it for
  // colour images when asked. Other images keep their component count.
  if (info.num_components == 3) info.out_color_space = JCS_EXT_BGR;
  jpeg_calc_output_dimensions(&info);
  // The row copy assumes three bytes a pixel. Greyscale images come out with one component and
  // CMYK images with four, and both are refused here.
  if (info.output_components != 3) {
    std::snprintf(d.message, sizeof d.message, "%d colour components", info.output_components);
    return false;
  }
  const std::uint32_t outWidth = info.output_width;
  const std::uint32_t outHeight = info.output_height;
  layout = Layout{0, 0, outWidth, outHeight, 0, 0};
  if (crop != nullptr) {
    // A side is taken only inside the output; a crop that ends before it
    // starts is no crop.
    Layout cut = layout;
    // For an output of 400 x 300, a crop of {100, 50, 900, 200} keeps left 100, top 50 and bottom
    // 200; the right side is out of range and stays 400, which gives 300 x 150.
    if (crop->left > 0 && static_cast<std::uint32_t>(crop->left) < outWidth) cut.left = crop->left;
    if (crop->top > 0 && static_cast<std::uint32_t>(crop->top) < outHeight) cut.top = crop->top;
    if (crop->right > 0 && static_cast<std::uint32_t>(crop->right) < outWidth) {
      cut.right = crop->right;
    }
    if (crop->bottom > 0 && static_cast<std::uint32_t>(crop->bottom) < outHeight) {
      cut.bottom = crop->bottom;
    }
    if (cut.left < cut.right && cut.top < cut.bottom) layout = cut;
  }
  const std::uint64_t width = layout.right - layout.left;
  const std::uint64_t height = layout.bottom - layout.top;
  // These limits apply to the cropped size, since that is what the DIB section has to hold.
  if (width == 0 || height == 0 || width > kMaxOutputSide || height > kMaxOutputSide ||
      width * height > kMaxPixels) {
    std::snprintf(d.message, sizeof d.message, "output of %u x %u pixels",
                  static_cast<unsigned>(width), static_cast<unsigned>(height));
    return false;
  }
  // Taken from the uncropped width, because the library delivers whole lines whatever the crop.
  layout.fullStride = strideOf(outWidth);
  layout.stride = strideOf(static_cast<std::uint32_t>(width));
  jpeg_start_decompress(&info);
  // The header's own output size, checked above, holds unless the library
  // disagrees with itself; the copy below relies on it.
  if (info.output_width != outWidth || info.output_height != outHeight ||
      info.output_components != 3) {
    std::snprintf(d.message, sizeof d.message, "output size changed while starting");
    return false;
  }
  return true;
}

// Decodes line by line into the line buffer and copies the crop's part of each wanted line into
// the bitmap. After an error jump it uses none of its locals and just returns false.
bool CJpegInterface::readScanlines(const Layout& layout, std::uint8_t* bits) {
  Decoder& d = *decoder_;
  jpeg_decompress_struct& info = d.info;
  if (setjmp(d.exit) != 0) return false;
  const std::uint32_t height = layout.bottom - layout.top;
  const std::size_t bytes = std::size_t{layout.right - layout.left} * 3;
  while (info.output_scanline < info.output_height) {
    // Noted before the read, which moves output_scanline on to the next line.
    const std::uint32_t line = info.output_scanline;
    JSAMPROW rows[1] = {d.row};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
    if (line < layout.top || line >= layout.bottom) continue;
    // Bottom-up: the first line of the crop is the DIB's last row.
    std::uint8_t* target = bits + std::size_t{height - 1 - (line - layout.top)} * layout.stride;
    std::memcpy(target, d.row + std::size_t{layout.left} * 3, bytes);
  }
  jpeg_finish_decompress(&info);
  return true;
}

// The message is logged first because endDecoding clears it.
void CJpegInterface::fail(const char16_t* step) {
  zelutils::logW(u"CJpegInterface::%s: jpeg load failure: %hs", step, decoder_->message);
  endDecoding();
}

// May be called in any state and repeatedly: the flag guards the library's record. It leaves the
// bitmap and the sizes alone, which is why a successful load can end with it.
void CJpegInterface::endDecoding() {
  if (decoder_->created) {
    jpeg_destroy_decompress(&decoder_->info);
    decoder_->created = false;
  }
  decoder_->message[0] = '\0';
  decoder_->file = INVALID_HANDLE_VALUE;
  file_.close();
}

void CJpegInterface::close() {
  endDecoding();
  deleteBitmap();
  imageWidth_ = imageHeight_ = 0;
  outputWidth_ = outputHeight_ = 0;
  scaleDenominator_ = 1;
}

// Only the ownership moves; the recorded sizes stay until the next open or close.
HBITMAP CJpegInterface::detachBitmap() {
  const HBITMAP bitmap = bitmap_;
  bitmap_ = nullptr;
  return bitmap;
}

void CJpegInterface::deleteBitmap() {
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
  bitmap_ = nullptr;
}

}  // namespace kfUiUtils
