// Checks of what a person sees of a dialog on a screen: every control inside
// the screen, the caption read whole, text and pictures at the screen's scale
// (the program's resources hold templates of the QVGA and the portrait PPC
// classes and the QVGA bitmaps, laid out and scaled on screens of the other
// classes), controls as tall as their text and letters that keep their
// shapes, and the contrast of a drawn sign against the face it stands on.
#pragma once

#include <string>
#include <vector>

#include "shim/gdi/GdiTypes.h"
#include "shim/kernel/Types.h"
#include "testsupport/ScreenMeasures.h"

namespace kfUiUtils {
class CDlgBase;
}

namespace testsupport {

struct ScreenSize {
  int width;
  int height;
  int dpi;
  const char* name;
  // The scale text, controls, marks and the title bar have on it, in
  // percent of the QVGA screen's.
  int scalePercent;
};

// The QVGA screen, and screens of the other classes: a portrait one of the
// QVGA screen's density (its portrait templates as they are: text as large
// as on QVGA), a portrait VGA at 192 dpi (its portrait templates at twice the
// size) and a wide VGA at 96 dpi (the QVGA templates laid out on it, twice as
// large).
inline constexpr ScreenSize kQvgaScreen{320, 240, 96, "320x240", 100};
inline constexpr ScreenSize kOtherScreens[] = {
    {240, 320, 96, "240x320", 100},
    {480, 640, 192, "480x640", 200},
    {640, 480, 96, "640x480", 200},
};

// The harness's screen of that size with the toolkit's kept answers
// forgotten, as for a program started on such a device.
void useScreen(const ScreenSize& screen);
// The scale of the screen, in percent (its scalePercent).
int expectedScalePercent(const ScreenSize& screen);

// The window text of a window, in UTF-8 (for messages).
std::string textOf(HWND window);

// Every visible window below `top`, and `top`, lies inside the screen.
void expectInsideTheScreen(HWND top);

// No two visible controls of the dialog (its direct children) overlap by
// more than the rounding of their template's rectangles.
void expectNoOverlaps(HWND dialog);

// The dialog's caption, measured in the title bar's font, fits the room the
// bar leaves it: it reads whole, not cut with an ellipsis.
void expectCaptionReadsWhole(const kfUiUtils::CDlgBase& dialog);

// Every visible control below `top` fits its text (controlsUnfitForTheirText
// finds none).
void expectControlsFitTheirText(HWND top);
// The control's font draws a "Q" that a reader tells from an "O".
void expectLettersKeepTheirShapes(HWND control);
// A size on the screen is the QVGA one at the scale, give or take a pixel.
void expectScaled(int shown, int qvga, int scalePercent, const std::string& what);

// The contrast ratio of two colours (the WCAG 2 relative luminance, 1 to 21).
double contrastRatio(COLORREF a, COLORREF b);

// The sign a button shows, as drawn on the screen: the pixels inside its face
// (3 pixels in from every edge, past its frame) whose colour differs from the
// face's in their row (the row's first pixel inside the face), in screen
// coordinates, and the least contrast of any of them against that face.
struct DrawnSign {
  std::vector<POINT> pixels;
  double leastContrast = 0;
};
DrawnSign drawnSign(HWND button);

// How much two signs differ: the pixels (relative to each sign's top-left
// corner) that only one of them covers, against all that either covers.
double signDifference(const DrawnSign& a, const DrawnSign& b);

}  // namespace testsupport
