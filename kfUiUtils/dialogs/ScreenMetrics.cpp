/*
 * Works out one scale in percent for the whole screen and derives pixel sizes and title-bar
 * measures from it. The scale is computed on first use and kept behind a mutex until
 * forgetScreenScale drops it.
 */
#include "kfUiUtils/dialogs/ScreenMetrics.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "kfUiUtils/images/ScreenClass.h"
#include "shim/kernel/MulDiv.h"

namespace kfUiUtils {
namespace {

constexpr int kBaseDpi = 96;

struct KeptScale {
  std::mutex mutex;
  std::optional<int> percent;
};

KeptScale& keptScale() {
  static KeptScale kept;
  return kept;
}

}  // namespace

SIZE templateScreenSize(int screenClass) {
  return screenClass == ScreenClassPpc ? SIZE{240, 320} : SIZE{320, 240};
}

bool templateFits(SIZE templatePixels, SIZE place) {
  if (templatePixels.cx <= 0 || templatePixels.cy <= 0) return true;
  // Fits means no larger than the room and at least three quarters of it: for a room of 320, 240
  // to 320 passes.
  const auto within = [](LONG drawn, LONG room) { return drawn <= room && drawn * 4 >= room * 3; };
  return within(templatePixels.cx, place.cx) && within(templatePixels.cy, place.cy);
}

int screenScalePercentOf(int width, int height, int dpi) {
  if (dpi <= 0) dpi = kBaseDpi;
  const SIZE base = templateScreenSize(screenClassOfWidth(width));
  const SIZE atDensity{MulDiv(base.cx, dpi, kBaseDpi), MulDiv(base.cy, dpi, kBaseDpi)};
  if (templateFits(atDensity, SIZE{width, height})) return MulDiv(100, dpi, kBaseDpi);
  // The smaller ratio keeps both directions on the screen. With a 240 by 320 base at 96 dpi, a 480
  // by 800 screen gives 200 and 250, so 200.
  return std::max(1, std::min(MulDiv(width, 100, base.cx), MulDiv(height, 100, base.cy)));
}

int screenScalePercent() {
  KeptScale& kept = keptScale();
  {
    std::lock_guard lock(kept.mutex);
    if (kept.percent) return *kept.percent;
  }
  const RECT screen = getScreenRect();
  const int percent = screenScalePercentOf(screen.right, screen.bottom, getScreenDpi().cy);
  std::lock_guard lock(kept.mutex);
  // The lock was released while computing, so another thread may have stored a value; the first
  // one stays and all callers agree.
  if (!kept.percent) kept.percent = percent;
  return *kept.percent;
}

int scaledToScreen(int qvgaPixels) { return MulDiv(qvgaPixels, screenScalePercent(), 100); }

TitlebarMetrics titlebarMetricsAt(int scalePercent) {
  TitlebarMetrics m;
  m.gap = std::max(1, MulDiv(2, scalePercent, 100));
  m.height = MulDiv(kQvgaBarHeight, scalePercent, 100);
  // Integer arithmetic rounds down: a height of 26 gives a button 33 wide and 24 high.
  m.buttonWidth = m.height * 13 / 10;
  m.buttonHeight = m.height - 2;
  return m;
}

TitlebarMetrics titlebarMetrics() { return titlebarMetricsAt(screenScalePercent()); }

namespace detail {

void forgetScreenScale() {
  KeptScale& kept = keptScale();
  std::lock_guard lock(kept.mutex);
  kept.percent.reset();
}

}  // namespace detail

}  // namespace kfUiUtils
