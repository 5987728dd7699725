// The fixture of the toolkit's tests: the window stand-in's (a fresh device,
// 320 x 240 at 96 dpi, fake clock) with the toolkit's process-wide values as
// in a fresh process, the product variant 0, and an images folder of the
// test's device. Also small helpers: BMP files and a window that records the
// messages it gets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "shim/gdi/GdiTypes.h"
#include "shim/kernel/Types.h"
#include "testsupport/UiTest.h"
#include "zelutils/zeltext/CowString.h"

namespace kfUiUtils::tests {

class ToolkitTest : public testsupport::UiTest {
 protected:
  ToolkitTest();
  ~ToolkitTest() override;

  // The device path of the images folder and its host folder.
  static const char16_t* imagesFolder() { return u"\\images"; }
  std::filesystem::path hostImagesFolder() const { return deviceFsRoot() / "images"; }

  // Writes a 24-bit BMP of the size into the images folder: the four corner
  // pixels top-left, top-right, bottom-left, bottom-right in the colours given,
  // everything else `fill`.
  void writeBackground(const char* name, int width, int height, COLORREF fill,
                       const COLORREF (&corners)[4]) const;
  // Writes a 24-bit BMP whose pixel (x, y) (from the top) is pixel(x, y).
  void writeBitmapFile(const char* name, int width, int height,
                       const std::function<COLORREF(int x, int y)>& pixel) const;
};

// The colour of a pixel of a window DC or a memory DC.
COLORREF pixelOf(HDC dc, int x, int y);

// A top-level window that counts what it gets.
struct RecordedMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// Creates a visible top-level window titled `title` whose messages (in the
// 0x400 to 0xFFFF range and WM_SYSCOLORCHANGE) are appended to `log`.
HWND createRecordingWindow(const char16_t* title, std::vector<RecordedMessage>* log);

}  // namespace kfUiUtils::tests
