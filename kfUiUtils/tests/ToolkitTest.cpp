#include "kfUiUtils/tests/ToolkitTest.h"

#include <cstdlib>
#include <fstream>

#include "kfUiUtils/ToolkitTesting.h"
#include "kfutils/ProductIdentity.h"
#include "shim/gdi/Gdi.h"
#include "shim/user/Harness.h"
#include "shim/user/Messages.h"
#include "shim/user/Windows.h"
#include "testsupport/ImageFiles.h"

namespace kfUiUtils::tests {
namespace {

LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* log =
      reinterpret_cast<std::vector<RecordedMessage>*>(GetWindowLongPtrW(window, GWL_USERDATA));
  if (log != nullptr && (message >= WM_USER || message == WM_SYSCOLORCHANGE)) {
    log->push_back(RecordedMessage{message, wParam, lParam});
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

ToolkitTest::ToolkitTest() {
  resetToolkitStateForTesting();
  kfutils::setProductVariant(0);
  std::filesystem::create_directories(hostImagesFolder());
  kfutils::setImagesFolder(imagesFolder());
}

ToolkitTest::~ToolkitTest() {
  resetToolkitStateForTesting();
  kfutils::setImagesFolder(zelutils::CowString());
}

void ToolkitTest::writeBackground(const char* name, int width, int height, COLORREF fill,
                                  const COLORREF (&corners)[4]) const {
  writeBitmapFile(name, width, height, [&](int x, int row) {
    if (row == 0 && x == 0) return corners[0];
    if (row == 0 && x == width - 1) return corners[1];
    if (row == height - 1 && x == 0) return corners[2];
    if (row == height - 1 && x == width - 1) return corners[3];
    return fill;
  });
}

void ToolkitTest::writeBitmapFile(const char* name, int width, int height,
                                  const std::function<COLORREF(int x, int y)>& pixel) const {
  const std::vector<std::uint8_t> bytes = testsupport::bmpFileBytes(width, height, pixel);
  std::ofstream out(hostImagesFolder() / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

COLORREF pixelOf(HDC dc, int x, int y) { return GetPixel(dc, x, y) & 0xFFFFFF; }

HWND createRecordingWindow(const char16_t* title, std::vector<RecordedMessage>* log) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = recordingProcedure;
  windowClass.lpszClassName = u"ToolkitTestRecorder";
  RegisterClassW(&windowClass);  // the stand-in's reset removes classes
  HWND window = CreateWindowExW(0, u"ToolkitTestRecorder", title, WS_POPUP | WS_VISIBLE, 0, 0, 100,
                                100, nullptr, nullptr, nullptr, nullptr);
  SetWindowLongPtrW(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(log));
  return window;
}

}  // namespace kfUiUtils::tests
