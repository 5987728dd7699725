// Measures of what a person reads on a dialog, taken from the windows and
// the pixels they draw: the height of a control's text against the QVGA
// screen's, controls as tall as their text needs and their captions whole,
// and whether letters keep their shapes at a font's size. No test framework:
// the tests (ScreenChecks.h) and the screenshot tool report what they find.
#pragma once

#include <string>
#include <vector>

#include "shim/gdi/GdiTypes.h"
#include "shim/kernel/Types.h"

namespace testsupport {

// The height of the text a control draws (its font's cell height), and what
// the dialog font's text is tall on the QVGA screen (Tahoma 9 at 96 dpi).
int textHeightOf(HWND control);
int qvgaTextHeight();

// How much taller than its line of text a one-line control may be (a push
// button, a one-line edit, a check box, a combo box's field): the QVGA
// templates' buttons are under twice their text, a keyboard's keys a little
// more.
inline constexpr double kMostLinesPerControl = 2.5;

// Every visible control below `top` (its descendants) that a person cannot
// read whole: one that reaches out of its window, a text cut by its control
// (one line wider than its room, or more lines than its height holds), a
// one-line control lower than its text or more than kMostLinesPerControl
// times as tall. One line per finding, naming the control; empty when every
// control fits its text.
std::vector<std::string> controlsUnfitForTheirText(HWND top);

// The pixels in which the two letters, each drawn alone in the font, differ
// (black on white, from the same origin): a "Q" whose tail a too small font
// loses differs from an "O" by next to nothing.
int glyphDifference(HFONT font, char16_t a, char16_t b);

// The least glyphDifference of "Q" and "O" at which a reader still tells
// them apart.
inline constexpr int kLeastLetterDifference = 4;

}  // namespace testsupport
