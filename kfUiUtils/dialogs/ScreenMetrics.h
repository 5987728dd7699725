// The screen's one scale and the title bar's metrics, from the screen's size
// and pixel density alone: no window is needed to know them. The toolkit's
// text, controls, marks, signs, icons and title bar, the installer's banner
// and the application's dpi setting all take their size from here.
#pragma once

#include "shim/gdi/GdiTypes.h"

namespace kfUiUtils {

// ---- The scale

// The size in pixels of a screen class's dialog templates at 96 dpi: the
// landscape ones of QVGA and PPC Wide (183 x 137 dialog units) are 320 x
// 240, the portrait ones of PPC (137 x 183) 240 x 320; at another density
// they are dpi / 96 times as large.
SIZE templateScreenSize(int screenClass);

// Whether a template of that size in pixels fits a place as it is: not
// larger in either direction, and not smaller than three quarters of it (a
// template drawn for a smaller screen, or for a lower resolution). An empty
// size fits.
bool templateFits(SIZE templatePixels, SIZE place);

// The scale, in percent, at which a screen of width x height pixels and dpi
// dots per inch shows text, controls, marks, signs and the title bar against
// the QVGA screen (320 x 240 at 96 dpi). Its class's templates at its
// density fit it as they are: the density's own, dpi / 96 (240 x 320 and
// 320 x 240 at 96 dpi 100, 480 x 640 and 640 x 480 at 192 dpi 200).
// Otherwise they are laid out on it, and everything grows or shrinks with
// them: the smaller of the two stretches of the templates at 96 dpi onto the
// screen, whatever its density (640 x 480 at 96 dpi 200, 800 x 600 250).
int screenScalePercentOf(int width, int height, int dpi);

// Of the device's screen (its size and the density of a screen DC) at the
// first call, kept for the process as the dialog font made at it is.
int screenScalePercent();
// A size in the QVGA screen's pixels on this screen.
int scaledToScreen(int qvgaPixels);

// ---- The title bar

// The bar's height on the QVGA screen, for which the QVGA bitmaps are drawn.
inline constexpr int kQvgaBarHeight = 25;

struct TitlebarMetrics {
  int gap = 0;
  int height = 0;
  int buttonWidth = 0;
  int buttonHeight = 0;
};

// The QVGA bar's metrics (height 25, gap 2, buttons 13/10 of the height and
// 2 pixels lower than the bar) at the scale: the bar keeps the share of the
// screen it has on QVGA, so that a narrow screen leaves its caption room and
// a large one gets buttons as large as its other controls.
TitlebarMetrics titlebarMetricsAt(int scalePercent);
// At the screen's scale (Titlebar::getTitleBarHeight is its height).
TitlebarMetrics titlebarMetrics();

namespace detail {
// Forgets the kept scale (the toolkit's test reset).
void forgetScreenScale();
}  // namespace detail

}  // namespace kfUiUtils
