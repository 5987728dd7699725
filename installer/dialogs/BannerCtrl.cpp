#include "installer/dialogs/BannerCtrl.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "core/model/BannerElement.h"
#include "instlogic/engine/EngineLog.h"
#include "kfUiUtils/dialogs/DlgPainter.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/dialogs/ScreenMetrics.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/MulDiv.h"
#include "shim/shell/ShellExecute.h"
#include "zelutils/zeltext/TextUtils.h"

namespace installer {

using zelutils::CowString;

namespace {

// The extension from the path's last "." is ".bmp", in any case.
bool isBitmapFile(const CowString& path) {
  // Scanning from the end finds the last dot. A dot in a folder name does no harm: "a.bmp\pic"
  // yields ".bmp\pic", which is not equal to ".bmp".
  int dot = -1;
  for (int i = path.length() - 1; i >= 0; --i) {
    if (path[i] == u'.') {
      dot = i;
      break;
    }
  }
  return dot >= 0 && zelutils::compareNoCase(path.midFrom(dot), CowString(u".bmp")) == 0;
}

// The images whose QVGA stand-in was reported.
std::mutex reportedStandInsLock;
std::set<CowString> reportedStandIns;

}  // namespace

// An unknown screen class gets the QVGA kind, the one that also stands in for missing images.
std::int32_t bannerScreenKind(std::int32_t screenClass) {
  switch (screenClass) {
    case kfUiUtils::ScreenClassPpc:
      return core::ScreenPpcPortrait;
    case kfUiUtils::ScreenClassQvga:
      return core::ScreenQvga;
    case kfUiUtils::ScreenClassIc:
      return core::ScreenPc;
    case kfUiUtils::ScreenClassPpcWide:
      return core::ScreenPpcLandscape;
    default:
      return core::ScreenQvga;
  }
}

void reportQvgaStandIn(const CowString& baseName, std::int32_t screenKind) {
  // The key includes the suffix, so the same base name is reported once for each screen kind that
  // lacks it.
  const CowString missing = baseName + core::screenKindSuffix(screenKind);
  {
    std::lock_guard lock(reportedStandInsLock);
    // insert tells whether the name was new. The lock covers only the set and is released before
    // the log is written.
    if (!reportedStandIns.insert(missing).second) return;
  }
  instlogic::logInfo(missing + u" is missing; " + baseName +
                     core::screenKindSuffix(core::ScreenQvga) + u" is shown in its place");
}

void forgetReportedStandInsForTesting() {
  std::lock_guard lock(reportedStandInsLock);
  reportedStandIns.clear();
}

// The smallest of three percentages wins. An image of 200 x 100 in a client area of 150 x 200 at
// screen scale 200 gives min(200, 75, 200) = 75, so 150 x 75. The divisions round down, which
// keeps the result inside the client area.
SIZE standInSize(SIZE image, SIZE client) {
  // An image without a size is returned as it is; this also keeps the divisions below from
  // dividing by zero.
  if (image.cx <= 0 || image.cy <= 0) return image;
  int percent = kfUiUtils::screenScalePercent();
  // A control not laid out yet holds no size to keep to.
  if (client.cx > 0 && client.cy > 0) {
    percent = std::min({percent, client.cx * 100 / image.cx, client.cy * 100 / image.cy});
  }
  return SIZE{std::max(1, MulDiv(image.cx, percent, 100)),
              std::max(1, MulDiv(image.cy, percent, 100))};
}

BannerCtrl::~BannerCtrl() { deleteBitmap(); }

// The timer is not killed: stopped_ makes its ticks idle. current_ keeps its old value, so code
// that uses it as an index must check it against the entry count first.
void BannerCtrl::clear() {
  stopped_ = true;
  entries_.clear();
  hasLinks_ = false;
}

void BannerCtrl::add(const CowString& path, const CowString& link, bool qvgaStandIn) {
  entries_.push_back(Entry{path, link, qvgaStandIn});
  current_ = entries_.size();
  if (!link.isEmpty()) hasLinks_ = true;
}

void BannerCtrl::start(UINT intervalMs) {
  if (entries_.empty()) return;
  SetTimer(kTimerId, intervalMs);
  stopped_ = false;
  // After an add the index is at the entry count, so this shows the first entry without waiting
  // for the first tick.
  advance();
}

void BannerCtrl::advance() {
  deleteBitmap();
  if (entries_.empty()) return;
  // add leaves the index at the entry count: "at or past the end" wraps.
  current_ = current_ + 1 >= entries_.size() ? 0 : current_ + 1;
  const CowString& path = entries_[current_].path;
  bitmap_ = loadImage(entries_[current_]);
  CowString line(u"File ");
  line += path;
  line += bitmap_ != nullptr ? u" loaded" : u" not found!";
  instlogic::logInfo(line);
  Invalidate(true);
  if (CWnd* parent = GetParent()) parent->Invalidate(true);
}

HBITMAP BannerCtrl::loadImage(const Entry& entry) {
  RECT client{};
  GetClientRect(&client);
  HBITMAP image = nullptr;
  if (isBitmapFile(entry.path)) {
    image = kfUiUtils::loadBitmapFile(entry.path);
  } else if (jpeg_.open(entry.path)) {
    // Larger than the output on every side: the loader keeps the whole
    // image. A stand-in is decoded whole: it is scaled below.
    const RECT crop{-5, -5, client.right + 5, client.bottom + 5};
    if (jpeg_.loadImage(1, entry.qvgaStandIn ? nullptr : &crop) == 1) {
      image = jpeg_.detachBitmap();
    }
  }
  if (image == nullptr || !entry.qvgaStandIn) return image;
  const SIZE size = kfUiUtils::detail::bitmapSize(image);
  const SIZE scaled = standInSize(size, SIZE{client.right, client.bottom});
  // At an unchanged size the loaded bitmap is used directly and no copy is made.
  if (scaled.cx == size.cx && scaled.cy == size.cy) return image;
  HBITMAP made =
      kfUiUtils::detail::copyOf(image, RECT{0, 0, size.cx, size.cy}, scaled.cx, scaled.cy);
  // If the scaled copy cannot be made, the unscaled image is shown rather than none.
  if (made == nullptr) return image;
  // The caller receives only the copy, so the original must be deleted here or its handle would
  // leak.
  DeleteObject(image);
  return made;
}

void BannerCtrl::deleteBitmap() {
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
  // advance, WM_DESTROY and the destructor all come through here; the null keeps a handle from
  // being deleted twice.
  bitmap_ = nullptr;
}

void BannerCtrl::paint() {
  PAINTSTRUCT paintStruct;
  // BeginPaint and EndPaint run even without a bitmap: they validate the update region, and
  // without them WM_PAINT would keep coming.
  HDC dc = BeginPaint(m_hWnd, &paintStruct);
  if (bitmap_ != nullptr) {
    RECT client{};
    GetClientRect(&client);
    const SIZE size = kfUiUtils::detail::bitmapSize(bitmap_);
    // Centred on each axis where the image is smaller than the control,
    // otherwise from the origin and clipped.
    const int x = size.cx < client.right ? client.right / 2 - size.cx / 2 : 0;
    // A client height of 240 and an image height of 100 give 120 - 50 = 70.
    const int y = size.cy < client.bottom ? client.bottom / 2 - size.cy / 2 : 0;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(source, bitmap_);
    BitBlt(dc, x, y, size.cx, size.cy, source, 0, 0, SRCCOPY);
    // The bitmap must leave the device context again, because DeleteObject fails on a bitmap that
    // is still selected into one.
    SelectObject(source, previous);
    DeleteDC(source);
  }
  EndPaint(m_hWnd, &paintStruct);
}

void BannerCtrl::openLink() {
  // The index is past the end between add and the next advance, and can be after clear.
  if (current_ >= entries_.size()) return;
  // The copy keeps the text behind lpFile alive for the whole call, whatever happens to the
  // entries meanwhile.
  const CowString link = entries_[current_].link;
  if (link.isEmpty()) return;
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  if (owner == nullptr) owner = ::GetParent(m_hWnd);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.hwnd = owner;
  info.lpVerb = u"Open";
  info.lpFile = link.c_str();
  info.nShow = SW_SHOW;
  ShellExecuteExW(&info);
}

void BannerCtrl::PreSubclassWindow() {
  ModifyStyle(0, SS_NOTIFY);
  CStatic::PreSubclassWindow();
}

bool BannerCtrl::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_PAINT:
      paint();
      result = 0;
      return true;
    case WM_TIMER:
      // A single image that loaded is left alone; a single one that failed is tried again at each
      // tick.
      if (wParam == kTimerId && !stopped_ && (bitmap_ == nullptr || entries_.size() >= 2)) {
        advance();
      }
      break;
    case WM_LBUTTONDOWN:
      openLink();
      break;
    case WM_DESTROY:
      deleteBitmap();
      break;
    default:
      break;
  }
  return CStatic::onMessage(message, wParam, lParam, result);
}

}  // namespace installer
